/*
 * Gives the widgets their shared look: fonts, icons, small style strings and the application-wide
 * style sheet. Resources, font families and the icon name table are loaded on first use and kept
 * in function-local statics; the fonts need an existing application object. Icons are characters
 * of an icon font, found by name and painted into pixmaps. The style sheet picks widgets by
 * dynamic properties such as variant or textRole, and installTheme() applies it together with the
 * matching palette and font.
 */
#include "components/ui/theme.h"

#include "components/ui/toggle_button.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

// Resources of a static library are only linked in when named.
static void initThemeResources() {
    // The function stays outside the namespace because Q_INIT_RESOURCE declares an external
    // function where it is used, and inside vdr::ui the linker would look for the wrong name. The
    // static makes the lambda run once, however many loaders call in.
    static const bool done = [] {
        Q_INIT_RESOURCE(theme);
        Q_INIT_RESOURCE(vdr_fonts);
        return true;
    }();
    Q_UNUSED(done);
}

namespace vdr::ui {

namespace {

// Skeleton and Spinner read this through animationsEnabled() in their show events, so a change
// reaches them the next time they are shown and does not stop one that is already moving.
bool g_animations = true;

const QHash<QString, char32_t>& iconTable() {
    // Parsed once from the icon font's own name table (embedded at build time).
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> out;
        initThemeResources();
        QFile file(QStringLiteral(":/icons/mdi-names.scss"));
        // The empty table is then kept for the rest of the run, and iconGlyph() returns an empty
        // string for each name.
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QString text = QString::fromUtf8(file.readAll());
        // Takes a quoted name, a colon and a hexadecimal code: an entry "abc": F0001 is stored as
        // abc with the code point U+F0001. Names with capitals or underscores do not match.
        static const QRegularExpression entry(QStringLiteral("\"([a-z0-9-]+)\":\\s*([0-9A-Fa-f]+)"));
        for (auto it = entry.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            out.insert(m.captured(1), char32_t(m.captured(2).toUInt(nullptr, 16)));
        }
        return out;
    }();
    return table;
}

QString iconFamily() {
    static const QString family = [] {
        initThemeResources();
        // addApplicationFont() returns -1 on failure. The family is read from the loaded font,
        // since that is the name QFont has to ask for; the literal is used only when loading gives
        // none.
        const int id =
            QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/materialdesignicons-webfont.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QStringLiteral("Material Design Icons") : families.first();
    }();
    return family;
}

QString uiFamily() {
    static const QString family = [] {
        initThemeResources();
        // The weights are separate files, so each is registered for QFont to find a real face for
        // medium, semibold and bold. The last file that loads decides the name, and Inter remains
        // if none does.
        QString name = QStringLiteral("Inter");
        for (const char* file :
             {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"}) {
            const int id =
                QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + QLatin1String(file));
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                name = QFontDatabase::applicationFontFamilies(id).first();
        }
        return name;
    }();
    return family;
}

} // namespace

// Opaque colours become #rrggbb. Others keep their alpha as a fraction: red 79, green 70, blue 229
// with alpha 128 gives rgba(79,70,229,0.502). arg() formats in the C locale here, so the decimal
// separator stays a point under a Spanish locale too.
QString css(const QColor& c) {
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

QColor withAlpha(QColor color, double opacity) {
    // The colour is a copy, so the caller's own keeps its alpha. The opacity runs from 0 to 1.
    color.setAlphaF(float(opacity));
    return color;
}

// The gradient's points are fractions of the label's box, from the top left to the bottom right
// corner, so the same string fits a label of whatever size.
QString brandBadgeStyle(int radius, int fontPixels) {
    return QStringLiteral("QLabel { background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 %1, stop:1 %2);"
                          " color: white; border-radius: %3px; font-size: %4px; font-weight: 700; }")
        .arg(css(palette::brandLight), css(palette::brand))
        .arg(radius)
        .arg(fontPixels);
}

// Same rules as brandBadgeStyle() with another pair of colours; a change to the shared text look
// has to be made in both.
QString avatarStyle(int radius, int fontPixels) {
    return QStringLiteral("QLabel { background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 %1, stop:1 %2);"
                          " color: white; border-radius: %3px; font-size: %4px; font-weight: 700; }")
        .arg(css(palette::brandGlow), css(palette::brandDeep))
        .arg(radius)
        .arg(fontPixels);
}

QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont f(uiFamily());
    // Pixels rather than points, the unit the style sheet uses for its font sizes, so both scale
    // alike.
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QFont iconFont(int pixelSize) {
    QFont f(iconFamily());
    f.setPixelSize(pixelSize);
    // Without this Qt would take a character the icon font lacks from some other font and show an
    // unrelated sign.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString iconGlyph(const QString& name) {
    const auto it = iconTable().constFind(name);
    if (it == iconTable().constEnd())
        return {};
    const char32_t cp = *it;
    // Code points above U+FFFF do not fit one QChar; the conversion from UCS-4 turns them into a
    // surrogate pair, so the string may have a length of 2 for one glyph.
    return QString::fromUcs4(&cp, 1);
}

namespace {

// The glyph drawn in its colour; a null pixmap for an unknown name.
QPixmap glyphPixmap(const QString& name, const QColor& color, int pixelSize) {
    const QString glyph = iconGlyph(name);
    if (glyph.isEmpty())
        return {};
    // At a ratio of 2 an 18 px icon gets a 36 by 36 pixmap that still counts as 18 wide when
    // painted. The drawing below therefore works in logical pixels.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(pixelSize, pixelSize) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined until it is filled.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(iconFont(pixelSize));
    p.setPen(color);
    p.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph);
    return pm;
}

} // namespace

QIcon icon(const QString& name, const QColor& color, int pixelSize) {
    const QPixmap pm = glyphPixmap(name, color, pixelSize);
    if (pm.isNull())
        return {};
    QIcon result;
    result.addPixmap(pm, QIcon::Normal);
    result.addPixmap(pm, QIcon::Active);
    result.addPixmap(pm, QIcon::Disabled); // the owner's disabled look already dims it
    return result;
}

QLabel* iconLabel(const QString& name, const QColor& color, int pixelSize, QWidget* parent,
                  const QString& description) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    // Leaves 2 px around the glyph. The size is fixed, so a later setIcon() changes the picture
    // without moving the layout.
    label->setFixedSize(pixelSize + 4, pixelSize + 4);
    label->setAccessibleName(description);
    // Must be set before the call to setIcon(), which reads it back; otherwise the glyph would be
    // drawn at 18 px.
    label->setProperty("iconSize", pixelSize);
    setIcon(label, name, color);
    return label;
}

void setIcon(QLabel* label, const QString& name, const QColor& color) {
    // An unset property reads as 0, so a label that did not come from iconLabel() gets 18 px.
    const int px = label->property("iconSize").toInt() > 0 ? label->property("iconSize").toInt() : 18;
    // Drawn as a picture rather than shown as text: the icon font's private-use character would
    // otherwise become the label's name for a screen reader. A picture without a description is
    // an unnamed graphic, which readers pass over.
    label->setPixmap(glyphPixmap(name, color, px));
    label->setProperty("iconName", name);
    // A widget's own sheet wins over the application's, so a background or border rule for labels
    // does not show around the icon.
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; }"));
}

// Style sheet rules that test a property are matched when a widget is polished. Call this after
// changing one, such as variant or invalid, on a widget already polished, or it may keep its old
// look.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QLabel* textLabel(const QString& text, const char* role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The role has to be one of the textRole values in styleSheet(), such as title or muted; with
    // another one the label gets only the general label rules.
    label->setProperty("textRole", QLatin1String(role));
    return label;
}

bool animationsEnabled() {
    return g_animations;
}
void setAnimationsEnabled(bool enabled) {
    g_animations = enabled;
}
// Lets a caller pass its usual duration and get 0 while animations are off, so it needs no second
// code path.
int animationMs(int ms) {
    return g_animations ? ms : 0;
}

// Builds the sheet from a template whose %name% marks are replaced by colours. Heights in it
// exclude the border: inputs and selects have 46 px plus 1 px above and below, which gives the 48
// that Select fixes in its constructor. A change to one has to be made in the other.
QString styleSheet() {
    using namespace palette;
    // Between rules of equal weight the later one wins, so their order matters. The btnSize rules
    // follow the shared variant rule: an sm button gets 12 px of side padding and a radius of 8
    // instead of 16 and 10, while md sets neither and keeps the shared values. The link rule comes
    // later still and narrows the padding to 4 px for each size.
    QString s = QStringLiteral(R"(
QWidget { color: %ink%; }
QToolTip { background: %ink%; color: white; border: none; padding: 6px 8px; border-radius: 6px; font-size: 12px; }
QLabel { background: transparent; }
QLabel[textRole="title"] { font-size: 24px; font-weight: 700; }
QLabel[textRole="heading"] { font-size: 16px; font-weight: 600; }
QLabel[textRole="subtitle"] { font-size: 14px; color: %muted%; }
QLabel[textRole="caption"] { font-size: 11px; font-weight: 600; color: %muted%; letter-spacing: 0.6px; }
QLabel[textRole="muted"] { font-size: 13px; color: %muted%; }
QLabel[textRole="body"] { font-size: 14px; }
QLabel[textRole="value"] { font-size: 26px; font-weight: 700; }
QLabel[textRole="error"] { font-size: 13px; color: %dangerText%; }
QWidget[segmented="true"] { background: %surfaceMuted%; border-radius: 10px; }
QPushButton[segment="true"] { background: transparent; color: %inkSoft%; border: none; border-radius: 8px; padding: 0 14px; min-height: 32px; font-size: 13px; font-weight: 600; }
QPushButton[segment="true"]:hover { color: %ink%; }
QPushButton[segment="true"]:checked { background: white; color: %ink%; }

QWidget[surface="app"] { background: %background%; }

QPushButton[variant="primary"], QPushButton[variant="accent"], QPushButton[variant="ghost"], QPushButton[variant="outline"], QPushButton[variant="danger"], QPushButton[variant="link"] { border-radius: 10px; font-weight: 600; border: 1px solid transparent; padding: 0 16px; }
QPushButton[variant="primary"]:focus, QPushButton[variant="accent"]:focus, QPushButton[variant="ghost"]:focus, QPushButton[variant="danger"]:focus { border: 1px solid #818CF8; }
QPushButton[btnSize="sm"] { min-height: 30px; max-height: 30px; padding: 0 12px; font-size: 13px; border-radius: 8px; }
QPushButton[btnSize="md"] { min-height: 38px; max-height: 38px; font-size: 14px; }
QPushButton[btnSize="lg"] { min-height: 46px; max-height: 46px; padding: 0 20px; font-size: 15px; border-radius: 12px; }
QPushButton[variant="primary"] { background: %primary%; color: white; }
QPushButton[variant="primary"]:hover { background: #1E293B; }
QPushButton[variant="primary"]:pressed { background: #020617; }
QPushButton[variant="primary"]:disabled { background: rgba(15,23,42,0.5); color: rgba(255,255,255,0.75); }
QPushButton[variant="accent"] { background: qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 #6366F1, stop:1 #4F46E5); color: white; }
QPushButton[variant="accent"]:hover { background: #4338CA; }
QPushButton[variant="accent"]:pressed { background: #3730A3; }
QPushButton[variant="accent"]:disabled { background: rgba(79,70,229,0.5); color: rgba(255,255,255,0.8); }
QPushButton[variant="ghost"] { background: transparent; color: %inkSoft%; }
QPushButton[variant="ghost"]:hover { background: %surfaceMuted%; }
QPushButton[variant="ghost"]:disabled { color: rgba(51,65,85,0.5); }
QPushButton[variant="outline"] { background: white; color: %ink%; border: 1px solid #CBD5E1; }
QPushButton[variant="outline"]:hover { background: #F8FAFC; border-color: #94A3B8; }
QPushButton[variant="outline"]:focus { border-color: #818CF8; }
QPushButton[variant="outline"]:disabled { color: rgba(15,23,42,0.5); border-color: rgba(203,213,225,0.5); background: rgba(255,255,255,0.5); }
QPushButton[variant="danger"] { background: %danger%; color: white; }
QPushButton[variant="danger"]:hover { background: #B91C1C; }
QPushButton[variant="danger"]:disabled { background: rgba(220,38,38,0.5); color: rgba(255,255,255,0.8); }
QPushButton[variant="link"] { background: transparent; color: %accent%; border: none; padding: 0 4px; font-weight: 600; }
QPushButton[variant="link"]:hover { color: #3730A3; text-decoration: underline; }

QLineEdit[vdrInput="true"] { min-height: 46px; max-height: 46px; border: 1px solid #CBD5E1; border-radius: 12px; padding: 0 14px; background: white; font-size: 15px; selection-background-color: #C7D2FE; selection-color: %ink%; }
QLineEdit[vdrInput="true"][hasIcon="true"] { padding-left: 42px; }
QLineEdit[vdrInput="true"]:focus { border: 1px solid #6366F1; }
QLineEdit[vdrInput="true"]:disabled { background: #F8FAFC; color: %muted%; }
QLineEdit[vdrInput="true"][invalid="true"] { border: 1px solid %danger%; }

QComboBox[vdrSelect="true"] { min-height: 46px; max-height: 46px; border: 1px solid #CBD5E1; border-radius: 12px; padding: 0 40px 0 14px; background: white; font-size: 15px; }
QComboBox[vdrSelect="true"]:focus { border: 1px solid #6366F1; }
QComboBox[vdrSelect="true"]::drop-down { border: none; width: 36px; }
QComboBox[vdrSelect="true"]::down-arrow { image: none; width: 0; height: 0; }
QComboBox QAbstractItemView { border: 1px solid %border%; border-radius: 8px; background: white; selection-background-color: %accentSoft%; selection-color: %ink%; outline: none; padding: 4px; }

QFrame[card="true"] { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #FFFFFF, stop:1 #FAFBFD); border: 1px solid #E6E9F0; border-radius: 16px; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: #CBD5E1; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:vertical:hover { background: #94A3B8; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }

QLabel[pill="green"] { background: %successSoft%; border: 1px solid %successSoft%; color: %successText%; border-radius: 11px; padding: 3px 10px; font-size: 12px; font-weight: 600; }
QLabel[pill="amber"] { background: %warningSoft%; border: 1px solid %warningSoft%; color: %warningText%; border-radius: 11px; padding: 3px 10px; font-size: 12px; font-weight: 600; }
QLabel[pill="red"] { background: %dangerSoft%; border: 1px solid %dangerSoft%; color: %dangerText%; border-radius: 11px; padding: 3px 10px; font-size: 12px; font-weight: 600; }
QLabel[pill="muted"] { background: %surfaceMuted%; border: 1px solid %surfaceMuted%; color: %muted%; border-radius: 11px; padding: 3px 10px; font-size: 12px; font-weight: 600; }
)");
    // A new colour mark in the template needs an entry here, or the raw %name% stays in the text
    // handed to Qt's style sheet parser.
    const QList<QPair<QString, QColor>> vars{
        {QStringLiteral("ink"), ink},
        {QStringLiteral("inkSoft"), inkSoft},
        {QStringLiteral("muted"), muted},
        {QStringLiteral("border"), border},
        {QStringLiteral("background"), background},
        {QStringLiteral("surfaceMuted"), surfaceMuted},
        {QStringLiteral("primary"), primary},
        {QStringLiteral("accent"), accent},
        {QStringLiteral("accentSoft"), accentSoft},
        {QStringLiteral("danger"), danger},
        {QStringLiteral("successSoft"), successSoft},
        {QStringLiteral("successText"), successText},
        {QStringLiteral("warningSoft"), warningSoft},
        {QStringLiteral("warningText"), warningText},
        {QStringLiteral("dangerSoft"), dangerSoft},
        {QStringLiteral("dangerText"), dangerText},
    };
    // The closing percent sign makes each match exact: %ink% does not touch %inkSoft%, so the
    // order of the list is free. The inserted colours contain no percent sign and cannot be
    // matched again.
    for (const auto& [name, color] : vars)
        s.replace(QLatin1Char('%') + name + QLatin1Char('%'), css(color));
    s.replace(QStringLiteral("%FAMILY%"), uiFamily());
    return s;
}

void installTheme(QApplication& app) {
    installButtonAccessibility(); // before any button exists, so none gets Qt's interface first
    // The style sheet sets sizes and weights but no family, so the family reaches the widgets
    // through this font. 14 px is the size where no rule gives another.
    app.setFont(uiFont(14));
    // Starting from the current palette keeps the roles not set below. It serves what the sheet
    // has no rule for, such as placeholder text. setColor() without a group sets the active,
    // inactive and disabled colours alike.
    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, palette::background);
    pal.setColor(QPalette::WindowText, palette::ink);
    pal.setColor(QPalette::Base, palette::surface);
    pal.setColor(QPalette::Text, palette::ink);
    pal.setColor(QPalette::Button, palette::surface);
    pal.setColor(QPalette::ButtonText, palette::ink);
    pal.setColor(QPalette::Highlight, QColor(0xC7, 0xD2, 0xFE));
    pal.setColor(QPalette::HighlightedText, palette::ink);
    pal.setColor(QPalette::PlaceholderText, palette::faint);
    pal.setColor(QPalette::ToolTipBase, palette::ink);
    pal.setColor(QPalette::ToolTipText, Qt::white);
    app.setPalette(pal);
    // Set on the application, so it also reaches widgets created later.
    app.setStyleSheet(styleSheet());
}

} // namespace vdr::ui
