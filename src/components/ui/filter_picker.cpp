/*
 * Lets a person pick one option from a searchable pop-over, or create one under the typed name.
 * Picking, clearing and creating only call the owner's functions; the chip changes when the owner
 * answers with setValue or setOptions. The pop-over is built on first opening and then kept, and
 * its rows are made anew whenever the search, options or value change while it is open. One event
 * filter serves the chip's frame, the window and, while open, the whole application, to toggle,
 * reposition and close the pop-over.
 */
#include "components/ui/filter_picker.h"

#include "components/ui/input.h"
#include "components/ui/theme.h"
#include "components/ui/toggle_button.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vdr::ui {

namespace {

QString normalized(const QString& s) {
    return s.trimmed().toLower();
}

} // namespace

std::vector<PickerOption> matchingOptions(const std::vector<PickerOption>& options, const QString& search) {
    const QString term = normalized(search);
    if (term.isEmpty())
        return options;
    std::vector<PickerOption> out;
    // Matches keep their level, so a nested option can appear indented without its parent above
    // it.
    for (const PickerOption& o : options)
        if (o.name.toLower().contains(term))
            out.push_back(o);
    return out;
}

// Compares whole names, not parts: with "Anabel" listed, "ana" still offers creation, but with
// "Ana" listed, "ANA " does not.
bool offersCreation(const std::vector<PickerOption>& options, const QString& search) {
    const QString term = normalized(search);
    if (term.isEmpty())
        return false;
    for (const PickerOption& o : options)
        if (o.name.toLower() == term)
            return false;
    return true;
}

// The text starts at 12 pixels plus 14 for each level, so level 2 starts at 40; a negative level
// counts as 0. The check mark is the button's checked state, given once here, since the list is
// rebuilt rather than updated.
PickerRow::PickerRow(const PickerOption& option, bool chosen, QWidget* parent)
    : QAbstractButton(parent), m_id(option.id), m_indent(12 + 14 * qMax(0, option.level)) {
    setText(option.name);
    setAccessibleName(option.name);
    installButtonAccessibility();
    setCheckable(true);
    setChecked(chosen);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The width is the pop-over's 256 less its 8 pixel margins on both sides. The height of 34 must
// agree with the row height that rebuildList() multiplies by.
QSize PickerRow::sizeHint() const {
    return {FilterPicker::kPopoverWidth - 16, 34};
}

void PickerRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PickerRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PickerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hover || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette::surfaceMuted);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 8, 8);
    }
    const bool chosen = isChecked();
    p.setFont(uiFont(13, chosen ? QFont::DemiBold : QFont::Normal));
    p.setPen(chosen ? palette::accent : palette::ink);
    // The 30 pixels kept free at the right hold the check mark, so names are cut at the same place
    // whether chosen or not. A 240 wide row at level 2 leaves 170 for the name.
    const QRect textRect(m_indent, 0, width() - m_indent - 30, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    if (chosen) {
        p.setFont(iconFont(16));
        p.drawText(QRect(width() - 28, 0, 20, height()), Qt::AlignCenter, iconGlyph(QStringLiteral("check")));
    }
}

FilterPicker::FilterPicker(const QString& label, QWidget* parent) : QWidget(parent), m_label(label) {
    setObjectName(QStringLiteral("filterPicker"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("filterPickerFrame"));
    m_frame->setFixedHeight(34);
    m_frame->setCursor(Qt::PointingHandCursor);
    // The frame's padding belongs to no button, so its clicks are caught in eventFilter().
    m_frame->installEventFilter(this);
    outer->addWidget(m_frame);
    auto* row = new QHBoxLayout(m_frame);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(2);
    m_main = new QPushButton(m_frame);
    m_main->setObjectName(QStringLiteral("filterPickerChip"));
    m_main->setFlat(true);
    m_main->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_main);
    m_chevron = iconLabel(QStringLiteral("chevron-down"), palette::muted, 16, m_frame);
    // Mouse events pass through the chevron to the frame, which toggles the pop-over.
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_chevron);
    m_clear = new QToolButton(m_frame);
    m_clear->setObjectName(QStringLiteral("filterPickerClear"));
    m_clear->setText(iconGlyph(QStringLiteral("close")));
    m_clear->setFont(iconFont(14));
    m_clear->setAccessibleName(QStringLiteral("Quitar filtro %1").arg(label));
    m_clear->setToolTip(QStringLiteral("Quitar filtro"));
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAutoRaise(true);
    row->addWidget(m_clear);
    connect(m_main, &QPushButton::clicked, this, [this] { setOpen(!isOpen()); });
    // m_value is left as it is: the filter stays shown as active until the owner calls setValue.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        if (m_onChange)
            m_onChange(std::nullopt);
    });
    refreshChip();
}

// The pop-over is a child of the window, not of the picker, so it would outlive the picker if not
// deleted here. The QPointer is null if the window has already destroyed it.
FilterPicker::~FilterPicker() {
    qApp->removeEventFilter(this);
    if (m_popover)
        delete m_popover.data();
}

// The pointer leads into m_options and is valid only until setOptions() replaces them. It is null
// both without a value and when no option has the value's id.
const PickerOption* FilterPicker::chosen() const {
    if (!m_value)
        return nullptr;
    for (const PickerOption& o : m_options)
        if (o.id == *m_value)
            return &o;
    return nullptr;
}

void FilterPicker::setOptions(std::vector<PickerOption> options) {
    m_options = std::move(options);
    refreshChip();
    if (isOpen())
        rebuildList();
}

void FilterPicker::setValue(std::optional<qint64> value) {
    m_value = value;
    refreshChip();
    if (isOpen())
        rebuildList();
}

void FilterPicker::setOnCreate(std::function<void(QString)> onCreate) {
    m_onCreate = std::move(onCreate);
    if (isOpen())
        rebuildList();
}

// Before the first opening there is no creation row yet; the flag is kept and rebuildList()
// applies it later.
void FilterPicker::setCreating(bool creating) {
    m_creating = creating;
    if (m_createRow)
        m_createRow->setEnabled(!creating);
}

// A value whose option is not in the list shows the plain label and no cross, though value() still
// returns it. The name appears once setOptions() brings that option.
void FilterPicker::refreshChip() {
    const PickerOption* option = chosen();
    const bool active = option != nullptr;
    const QString text = active ? option->name : m_label;
    // Only the visible text is cut to kNameMaxWidth; the tooltip and the accessible name carry the
    // full name.
    m_main->setText(active ? m_main->fontMetrics().elidedText(text, Qt::ElideRight, kNameMaxWidth) : text);
    m_main->setAccessibleName(text);
    m_main->setToolTip(active ? option->name : QString());
    m_chevron->setVisible(!active);
    m_clear->setVisible(active);
    const QColor fg = active ? palette::accent : palette::muted;
    m_frame->setStyleSheet(
        QStringLiteral(
            "QFrame#filterPickerFrame { border: 1px solid %1; border-radius: 10px; background: %2; }"
            "QPushButton#filterPickerChip { border: none; background: transparent; color: %3;"
            " font-size: 13px; font-weight: %4; padding: 0 4px 0 12px; text-align: left; }"
            "QToolButton { border: none; background: transparent; color: %3;"
            " font-family: \"%5\"; font-size: 14px; }")
            .arg(active ? QStringLiteral("#A5B4FC") : css(palette::border),
                 active ? css(palette::accentSoft) : QStringLiteral("white"), css(fg),
                 active ? QStringLiteral("600") : QStringLiteral("500"), iconFont(14).family()));
}

bool FilterPicker::isOpen() const {
    return m_popover && m_popover->isVisible();
}

QString FilterPicker::searchText() const {
    return m_search ? m_search->text() : QString();
}

void FilterPicker::setOpen(bool open) {
    if (open == isOpen())
        return;
    // Hiding keeps the typed search, so the next opening shows the list still filtered by it,
    // unless a choice or creation has cleared it.
    if (!open) {
        m_popover->hide();
        qApp->removeEventFilter(this);
        return;
    }
    if (!m_popover) {
        m_popover = new QFrame(window());
        m_popover->setObjectName(QStringLiteral("filterPickerPopover"));
        m_popover->setAccessibleName(m_label);
        // The pop-over lives on the window, outside the picker's own parents; this names its
        // opener so that a dialog holding the picker lets keyboard focus into it.
        m_popover->setProperty(kPopoverOpenerProperty, QVariant::fromValue<QObject*>(this));
        m_popover->setStyleSheet(
            QStringLiteral("QFrame#filterPickerPopover { background: white; border: 1px solid #E2E8F0;"
                           " border-radius: 12px; }"));
        m_popover->setFixedWidth(kPopoverWidth);
        auto* shadow = new QGraphicsDropShadowEffect(m_popover);
        shadow->setBlurRadius(28);
        shadow->setOffset(0, 8);
        shadow->setColor(QColor(15, 23, 42, 40));
        m_popover->setGraphicsEffect(shadow);
        auto* column = new QVBoxLayout(m_popover);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(6);
        m_search = new Input(QStringLiteral("Buscar %1…").arg(m_label.toLower()), QStringLiteral("magnify"),
                             m_popover);
        m_search->setObjectName(QStringLiteral("filterPickerSearch"));
        m_search->setFixedHeight(38);
        m_search->setStyleSheet(QStringLiteral(
            "QLineEdit { min-height: 36px; max-height: 36px; font-size: 13px; border-radius: 9px; }"));
        column->addWidget(m_search);
        connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildList(); });
        m_scroll = new QScrollArea(m_popover);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list = new QWidget();
        m_listColumn = new QVBoxLayout(m_list);
        m_listColumn->setContentsMargins(0, 0, 0, 0);
        m_listColumn->setSpacing(0);
        m_scroll->setWidget(m_list);
        column->addWidget(m_scroll);
        m_empty = new QLabel(QStringLiteral("Sin resultados."), m_popover);
        m_empty->setObjectName(QStringLiteral("filterPickerEmpty"));
        m_empty->setProperty("textRole", QStringLiteral("muted"));
        m_empty->setContentsMargins(12, 6, 12, 6);
        column->addWidget(m_empty);
        m_createRow = new QPushButton(m_popover);
        m_createRow->setObjectName(QStringLiteral("filterPickerCreate"));
        m_createRow->setCursor(Qt::PointingHandCursor);
        m_createRow->setIcon(icon(QStringLiteral("plus"), palette::accent, 16));
        m_createRow->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: none; border-top: 1px solid #EEF2F6; background: transparent; color: "
                "%1; font-size: 13px;"
                " font-weight: 600; text-align: left; padding: 8px 10px; }"
                "QPushButton:hover { background: %2; } QPushButton:disabled { color: rgba(79,70,229,0.5); }")
                .arg(css(palette::accent), css(palette::accentSoft)));
        connect(m_createRow, &QPushButton::clicked, this, [this] { create(); });
        // Installed once with the pop-over and kept after closing; eventFilter() checks isOpen()
        // before it moves anything.
        window()->installEventFilter(this);
    }
    // The list is filled before placing, because placePopover() sizes the pop-over to its
    // contents. Focus goes to the search field last, once it is visible.
    rebuildList();
    placePopover();
    m_popover->show();
    m_popover->raise();
    m_search->setFocus(Qt::PopupFocusReason);
    // Needed to see presses on other widgets. It is removed on closing, so a closed picker does
    // not look at every event of the application.
    qApp->installEventFilter(this);
}

void FilterPicker::placePopover() {
    if (!m_popover)
        return;
    QWidget* w = window();
    QPoint at = mapTo(w, QPoint(0, height() + 6));
    m_popover->adjustSize();
    // Keeps the right edge 8 pixels inside the window: in one 400 wide, a chip at x 200 gets its
    // pop-over at 136. In a window too narrow for it, the pop-over starts at 0.
    at.setX(qMin(at.x(), qMax(0, w->width() - kPopoverWidth - 8)));
    m_popover->move(at);
}

std::vector<PickerRow*> FilterPicker::rows() const {
    std::vector<PickerRow*> out;
    if (!m_list)
        return out;
    // Rows replaced by rebuildList() remain children until the event loop deletes them, so they
    // are left out by their mark.
    for (PickerRow* row : m_list->findChildren<PickerRow*>(Qt::FindDirectChildrenOnly))
        if (!row->property("discarded").toBool())
            out.push_back(row);
    return out;
}

void FilterPicker::rebuildList() {
    if (!m_list)
        return;
    // Old rows are deleted later, not at once, because choose() can lead here from within a row's
    // own clicked signal. Hiding them takes them out of the layout until then.
    for (PickerRow* row : m_list->findChildren<PickerRow*>(Qt::FindDirectChildrenOnly)) {
        row->setProperty("discarded", true);
        row->hide();
        row->deleteLater();
    }
    const QString search = m_search->text();
    const auto matches = matchingOptions(m_options, search);
    const PickerOption* current = chosen();
    for (const PickerOption& option : matches) {
        // The matches are copies, so the chosen one is recognised by id and not by address.
        auto* row = new PickerRow(option, current && current->id == option.id, m_list);
        row->setObjectName(QStringLiteral("filterPickerOption"));
        // The id is captured by value, since the option belongs to a local list that is gone when
        // the click comes.
        connect(row, &QAbstractButton::clicked, this, [this, id = option.id] { choose(id); });
        m_listColumn->addWidget(row);
    }
    const int listHeight = int(matches.size()) * 34;
    // Three matches give a height of 102; seven would need 238, so the area stops at 224 and
    // scrolls.
    m_scroll->setFixedHeight(qMin(listHeight, kListMaxHeight));
    m_scroll->setVisible(!matches.empty());
    const bool canCreate = bool(m_onCreate) && offersCreation(m_options, search);
    m_createRow->setVisible(canCreate);
    m_createRow->setText(QStringLiteral("Crear \"%1\"").arg(search.trimmed()));
    m_createRow->setAccessibleName(m_createRow->text());
    m_createRow->setEnabled(!m_creating);
    // The empty line appears only in pickers without creation; the others rely on the creation row
    // when nothing matches.
    m_empty->setVisible(matches.empty() && !m_onCreate);
    // While hidden there is no need to resize, as setOpen() places and sizes the pop-over before
    // showing it.
    if (m_popover->isVisible())
        m_popover->adjustSize();
}

// Closes before reporting, so the owner's setValue() in reply only refreshes the chip and does not
// rebuild a visible list.
void FilterPicker::choose(qint64 id) {
    setOpen(false);
    m_search->clear();
    if (m_onChange)
        m_onChange(id);
}

// Leaves the pop-over open, so the new option shows up in it when the owner passes it through
// setOptions(). A creation still in progress blocks a second one.
void FilterPicker::create() {
    const QString name = m_search->text().trimmed();
    if (name.isEmpty() || m_creating || !m_onCreate)
        return;
    // The name was copied above because clearing the field empties it and at once rebuilds the
    // list, now unfiltered.
    m_search->clear();
    m_onCreate(name);
}

bool FilterPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frame && event->type() == QEvent::MouseButtonRelease) {
        // A click on the chip's padding or chevron toggles like a click on its text.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            setOpen(!isOpen());
        // Consuming the release makes it count once. While open, the application filter sees it
        // before the frame's own filter does; passed on, it would toggle again and reopen what was
        // just closed.
        return true;
    }
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && isOpen())
        placePopover();
    // Presses also pass through window objects that are not widgets; the type check skips those.
    if (event->type() == QEvent::MouseButtonPress && isOpen() && watched->isWidgetType()) {
        // A press anywhere outside the chip and the pop-over closes the pop-over; the press itself
        // still reaches what it was aimed at.
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // A press on the chip is left alone because its release toggles the pop-over: closing here
        // would make that release open it again.
        const bool inChip = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(global);
        const bool inPopover =
            QRect(m_popover->mapToGlobal(QPoint(0, 0)), m_popover->size()).contains(global);
        if (!inChip && !inPopover)
            setOpen(false);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vdr::ui

namespace vdr::ui {
QWidget* FilterPicker::popover() const {
    return m_popover.data();
}
} // namespace vdr::ui
