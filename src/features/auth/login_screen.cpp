/*
 * Builds the sign-in screen and runs password sign-in, biometric unlock and the choice of server.
 * Input, stored settings and finished tasks change a few member fields, and refresh then derives
 * the whole visible state from them. The constructor builds both panels first, since refresh
 * touches widgets from the form side, and then starts three reads whose callbacks each refresh
 * again. A password goes through submit to login, while an unlock passes the biometric check
 * before it hydrates the session. Failures of either path end in setError.
 */
#include "features/auth/login_screen.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/motion.h"
#include "components/ui/theme.h"
#include "components/ui/toggle_button.h"
#include "lib/auth.h"
#include "lib/config.h"
#include "lib/error_text.h"
#include "lib/json_util.h"
#include "lib/secure_store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Its first letter, lower-cased, is the badge's text, so it must not be empty.
constexpr char kProductName[] = "Vandoria";

// The dark panel behind the brand column.
class BrandBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints in layers: the diagonal gradient covers the panel, then the glows blend over it. Each
    // glow ends at alpha 0, and Qt continues the last stop beyond the radius, so filling the full
    // rectangle leaves the rest of the background unchanged. Centres and radii follow the panel's
    // size: at 800 px wide the first glow has a radius of 480 and its centre at x = 680.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient bg(0, 0, width(), height());
        bg.setColorAt(0, ui::palette::sidebar);
        bg.setColorAt(0.55, ui::palette::brandNight);
        bg.setColorAt(1, ui::palette::brandDeep);
        p.fillRect(rect(), bg);
        // Two soft glows give the panel depth without an image.
        QRadialGradient glow(QPointF(width() * 0.85, height() * 0.15), width() * 0.6);
        glow.setColorAt(0, ui::withAlpha(ui::palette::brandGlow, 90 / 255.0));
        glow.setColorAt(1, ui::withAlpha(ui::palette::brandGlow, 0));
        p.fillRect(rect(), glow);
        QRadialGradient low(QPointF(width() * 0.1, height() * 0.95), width() * 0.5);
        low.setColorAt(0, ui::withAlpha(ui::palette::brandMint, 45 / 255.0));
        low.setColorAt(1, ui::withAlpha(ui::palette::brandMint, 0));
        p.fillRect(rect(), low);
    }
};

// Both style values scale with the badge: size 40 passes 10 and 20. The accessible name carries
// the full product name, because the visible text is a single letter.
QLabel* brandBadge(QWidget* parent, int size) {
    auto* badge = new QLabel(QString(QLatin1Char(kProductName[0])).toLower(), parent);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(size, size);
    badge->setStyleSheet(ui::brandBadgeStyle(size / 4, size / 2));
    badge->setAccessibleName(QString::fromLatin1(kProductName));
    return badge;
}

} // namespace

QString loginErrorText(std::exception_ptr error) {
    // A refused sign-in is the person's credentials; any other answer shows the server's own words.
    static const ErrorWording wording = [] {
        // Starts from the common wording, so whatever is not replaced here keeps its usual text.
        // The static is built once, on the first call. The offline sentence must keep the word
        // "conexión", because refresh looks for it to decide whether the disconnected icon is
        // shown.
        ErrorWording w = commonWording();
        w.offline = QStringLiteral("Sin conexión. Verifica tu internet e inténtalo de nuevo.");
        const QString refused = QStringLiteral("Usuario o contraseña incorrectos.");
        w.byStatus = {{401, refused}, {422, refused}};
        w.otherStatus = QStringLiteral("{message}");
        return w;
    }();
    return errorText(error, wording);
}

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent), m_apiBase(APP().defaultApiBase) {
    setObjectName(QStringLiteral("loginScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#loginScreen { background: %1; }").arg(ui::css(ui::palette::surface)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_brand = buildBrandPanel();
    m_form = buildFormPanel();
    // Stretches of 11 and 10 share the width: 1050 px give about 550 to the brand and 500 to the
    // form. When resizeEvent hides the brand panel, the form takes the full width.
    row->addWidget(m_brand, 11);
    row->addWidget(m_form, 10);

    // The hidden environment switch: Control (Command on a Mac) + Shift + H, either case.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_H)}) {
        // Qt exchanges CTRL and META on a Mac, so the two sequences cover both Command and Control
        // there. With the window context the shortcut works while the focus is in either text
        // field.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &LoginScreen::toggleEnvironmentPanel);
    }

    // The three reads of the opening start together.
    ui::runFor<BiometricStatus>(this, biometricStatus(), [this](BiometricStatus status) {
        m_bio = status;
        refresh();
    });
    ui::runFor<std::optional<QString>>(this, secureStore().read(settings::token),
                                       [this](std::optional<QString> token) {
                                           // Only the presence of a token is kept, not its text. A
                                           // missing token and an empty one both count as none,
                                           // which keeps the biometric block hidden.
                                           m_hasStoredToken = token && !token->isEmpty();
                                           refresh();
                                       });
    ui::runFor<QString>(this, secureStore().read(settings::apiBase), [this](QString base) {
        m_apiBase = base;
        refresh();
    });
    // Puts the widgets into a consistent state without waiting for the reads. Until the stored
    // server address arrives, the one shown is the default from the configuration.
    refresh();
}

QWidget* LoginScreen::buildBrandPanel() {
    auto* panel = new BrandBackdrop(this);
    panel->setObjectName(QStringLiteral("loginBrand"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(56, 48, 56, 40);
    column->setSpacing(0);

    auto* brandRow = new QHBoxLayout();
    brandRow->setSpacing(12);
    brandRow->addWidget(brandBadge(panel, 40));
    auto* name = new QLabel(QString::fromLatin1(kProductName), panel);
    name->setObjectName(QStringLiteral("loginBrandName"));
    name->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 700;"));
    brandRow->addWidget(name);
    brandRow->addStretch(1);
    column->addLayout(brandRow);
    // This stretch and the equal one after the pitch centre it between the brand row and the
    // version line.
    column->addStretch(1);

    auto* pitch = new QWidget(panel);
    auto* pitchColumn = new QVBoxLayout(pitch);
    pitchColumn->setContentsMargins(0, 0, 0, 0);
    pitchColumn->setSpacing(16);
    auto* headline = new QLabel(QStringLiteral("Tu negocio, claro como nunca."), pitch);
    headline->setObjectName(QStringLiteral("loginHeadline"));
    headline->setWordWrap(true);
    headline->setStyleSheet(
        QStringLiteral("color: white; font-size: 40px; font-weight: 700; letter-spacing: -0.5px;"));
    pitchColumn->addWidget(headline);
    auto* paragraph = new QLabel(
        QStringLiteral("Reportes, inventario y ventas con la precisión de una herramienta de lujo. "
                       "Funciona incluso sin conexión."),
        pitch);
    paragraph->setObjectName(QStringLiteral("loginPitch"));
    paragraph->setWordWrap(true);
    paragraph->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; line-height: 150%;")
                                 .arg(ui::css(ui::withAlpha(ui::palette::border, 0.85))));
    pitchColumn->addWidget(paragraph);
    pitch->setMaximumWidth(520);
    column->addWidget(pitch);
    // Readable from the first frame: the entrance is only a rise, never a fade from nothing.
    ui::fadeRiseIn(headline, 12, 600, 0, 1.0);
    column->addStretch(1);

    auto* version =
        new QLabel(QStringLiteral("v%1 · %2").arg(APP().version, QString::fromLatin1(kProductName)), panel);
    version->setObjectName(QStringLiteral("loginVersion"));
    version->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(ui::css(ui::withAlpha(ui::palette::faint, 0.9))));
    column->addWidget(version);
    return panel;
}

QWidget* LoginScreen::buildFormPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("loginFormPanel"));
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(40, 40, 40, 40);
    outer->addStretch(1);

    // Created before addWelcome and addCredentialFields, which use it as the parent of their
    // widgets.
    m_formColumn = new QWidget(panel);
    m_formColumn->setMaximumWidth(400);
    m_formColumn->setMinimumWidth(300);
    auto* column = new QVBoxLayout(m_formColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    addWelcome(column);
    m_bioBlock = buildBiometricBlock(m_formColumn);
    column->addWidget(m_bioBlock);
    addCredentialFields(column);
    m_errorBox = buildErrorBox(m_formColumn);
    column->addWidget(m_errorBox);
    column->addSpacing(14);
    m_submit = new ui::Button(QStringLiteral("Iniciar sesión"), QStringLiteral("accent"),
                              QStringLiteral("lg"), m_formColumn);
    m_submit->setObjectName(QStringLiteral("loginSubmit"));
    m_submit->setSpinnerReplacesLabel(true);
    column->addWidget(m_submit);
    // Has to follow the creation of the biometric button, both fields and the submit button, since
    // it connects the signals of all four.
    connectForm();

    auto* centre = new QHBoxLayout();
    centre->addStretch(1);
    centre->addWidget(m_formColumn, 4);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    ui::fadeRiseIn(m_formColumn, 10, 400, 0, 1.0);

    // The environment panel floats in the form panel's top right corner.
    m_envPanel = buildEnvironmentPanel(panel);
    m_envPanel->hide();
    return panel;
}

void LoginScreen::addWelcome(QVBoxLayout* column) {
    auto* heading = new QLabel(QStringLiteral("Bienvenido"), m_formColumn);
    heading->setObjectName(QStringLiteral("loginHeading"));
    heading->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 700; letter-spacing: -0.3px;"));
    column->addWidget(heading);
    column->addSpacing(6);
    auto* lead = ui::textLabel(QStringLiteral("Inicia sesión para continuar."), "subtitle", m_formColumn);
    lead->setObjectName(QStringLiteral("loginLead"));
    column->addWidget(lead);
    column->addSpacing(28);
}

// A wide button with an icon, its text and a second line, then the divider to the password form.
QWidget* LoginScreen::buildBiometricBlock(QWidget* parent) {
    using namespace ui;
    // The button, the divider and the bottom margin share one parent, so refresh removes them all
    // with a single setVisible and the password fields move up without leaving a gap.
    auto* block = new QWidget(parent);
    auto* bioColumn = new QVBoxLayout(block);
    bioColumn->setContentsMargins(0, 0, 0, 20);
    bioColumn->setSpacing(16);
    m_bioButton = new QPushButton(block);
    m_bioButton->setObjectName(QStringLiteral("biometricButton"));
    m_bioButton->setCursor(Qt::PointingHandCursor);
    m_bioButton->setFixedHeight(64);
    m_bioButton->setStyleSheet(
        QStringLiteral(
            "QPushButton#biometricButton { background: %1; border: 1px solid %2; border-radius: 14px; }"
            "QPushButton#biometricButton:hover { background: %3; border-color: %4; }"
            "QPushButton#biometricButton:disabled { background: %5; }")
            .arg(css(palette::surfaceRaised), css(palette::borderStrong), css(palette::accentSoft),
                 css(palette::accentBorder), css(withAlpha(palette::surfaceRaised, 0.5))));
    auto* bioRow = new QHBoxLayout(m_bioButton);
    bioRow->setContentsMargins(18, 8, 18, 8);
    bioRow->setSpacing(14);
    m_bioIcon = iconLabel(QStringLiteral("fingerprint"), palette::accent, 28, m_bioButton);
    // The icon and both texts lie on top of the button. Letting the mouse pass through them sends
    // clicks and hovering anywhere on the surface to the button itself.
    m_bioIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    bioRow->addWidget(m_bioIcon);
    auto* bioTexts = new QVBoxLayout();
    bioTexts->setSpacing(2);
    // Starts empty; refresh writes the text once it knows which kind of biometrics to name.
    m_bioText = new QLabel(m_bioButton);
    m_bioText->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    m_bioText->setAttribute(Qt::WA_TransparentForMouseEvents);
    bioTexts->addWidget(m_bioText);
    auto* faster = textLabel(QStringLiteral("Más rápido y seguro"), "muted", m_bioButton);
    faster->setAttribute(Qt::WA_TransparentForMouseEvents);
    bioTexts->addWidget(faster);
    bioRow->addLayout(bioTexts, 1);
    bioColumn->addWidget(m_bioButton);
    auto* divider = new QHBoxLayout();
    divider->setSpacing(12);
    auto lineOf = [block] {
        auto* line = new QFrame(block);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(css(palette::border)));
        return line;
    };
    divider->addWidget(lineOf(), 1);
    divider->addWidget(textLabel(QStringLiteral("o con tu contraseña"), "muted", block));
    divider->addWidget(lineOf(), 1);
    bioColumn->addLayout(divider);
    return block;
}

void LoginScreen::addCredentialFields(QVBoxLayout* column) {
    m_username = new ui::Input(QStringLiteral("Usuario"), QStringLiteral("account"), m_formColumn);
    m_username->setObjectName(QStringLiteral("loginUsername"));
    // Asks input methods not to capitalise or predict, as either could alter a user name while it
    // is typed.
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    column->addWidget(m_username);
    column->addSpacing(12);
    m_password = new ui::Input(QStringLiteral("Contraseña"), QStringLiteral("key-variant"), m_formColumn);
    m_password->setObjectName(QStringLiteral("loginPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    column->addWidget(m_password);
    column->addSpacing(14);
}

QFrame* LoginScreen::buildErrorBox(QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("loginError"));
    box->setStyleSheet(
        QStringLiteral("QFrame#loginError { background: %1; border: 1px solid %2; border-radius: "
                       "12px; }"
                       "QLabel { color: %3; font-size: 13px; }")
            .arg(ui::css(ui::palette::dangerSurface), ui::css(ui::palette::dangerBorder),
                 ui::css(ui::palette::dangerText)));
    auto* errorRow = new QHBoxLayout(box);
    errorRow->setContentsMargins(14, 10, 14, 10);
    errorRow->setSpacing(10);
    m_errorIcon = ui::iconLabel(QStringLiteral("wifi-off"), ui::palette::dangerText, 18, box);
    // Aligned to the top so that the icon stays beside the first line when a long message wraps.
    errorRow->addWidget(m_errorIcon, 0, Qt::AlignTop);
    m_errorLabel = new QLabel(box);
    m_errorLabel->setObjectName(QStringLiteral("loginErrorText"));
    m_errorLabel->setWordWrap(true);
    errorRow->addWidget(m_errorLabel, 1);
    return box;
}

// Text changes go to refresh, which enables or disables the button. The Return key in either field
// calls submit directly and so bypasses the button's disabled state; that is why submit repeats
// the checks for empty fields and a running sign-in.
void LoginScreen::connectForm() {
    connect(m_bioButton, &QPushButton::clicked, this, &LoginScreen::unlockWithBiometrics);
    connect(m_username, &QLineEdit::textChanged, this, &LoginScreen::refresh);
    connect(m_password, &QLineEdit::textChanged, this, &LoginScreen::refresh);
    connect(m_username, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(m_password, &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(m_submit, &QPushButton::clicked, this, &LoginScreen::submit);
}

QFrame* LoginScreen::buildEnvironmentPanel(QWidget* parent) {
    using namespace ui;
    auto* envPanel = new QFrame(parent);
    envPanel->setObjectName(QStringLiteral("envPanel"));
    envPanel->setAccessibleName(QStringLiteral("Servidor"));
    envPanel->setStyleSheet(
        QStringLiteral("QFrame#envPanel { background: %1; border: 1px solid %2; border-radius: 12px; }"
                       "QPushButton { border: none; border-radius: 8px; padding: 6px 12px; font-size: 12px; "
                       "font-weight: 600; color: %3; background: transparent; }"
                       "QPushButton:hover { background: %4; }"
                       "QPushButton:checked { background: %5; color: white; }")
            .arg(css(palette::surface), css(palette::border), css(palette::slate), css(palette::surfaceMuted),
                 css(palette::primary)));
    auto* envRow = new QHBoxLayout(envPanel);
    envRow->setContentsMargins(4, 4, 4, 4);
    envRow->setSpacing(4);
    m_envProduction = new ToggleButton(QStringLiteral("Producción"), envPanel);
    m_envProduction->setObjectName(QStringLiteral("envProduction"));
    m_envTesting = new ToggleButton(QStringLiteral("Pruebas"), envPanel);
    m_envTesting->setObjectName(QStringLiteral("envTesting"));
    for (QPushButton* b : {m_envProduction, m_envTesting}) {
        b->setCursor(Qt::PointingHandCursor);
        envRow->addWidget(b);
    }
    // A click changes the server through chooseEnvironment. Which button ends up checked is set by
    // refresh from m_apiBase, so the pair follows the address in use and not the last click alone.
    connect(m_envProduction, &QPushButton::clicked, this, [this] { chooseEnvironment(APP().prodApiBase); });
    connect(m_envTesting, &QPushButton::clicked, this, [this] { chooseEnvironment(APP().devApiBase); });
    return envPanel;
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The user name takes the focus on the first show only, so showing the screen again does not
    // pull it away from another field.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_username->setFocus(Qt::OtherFocusReason);
    }
    placeEnvironmentPanel();
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Below the minimum width the brand panel is hidden and the form stands alone. The environment
    // panel is placed again because its position depends on the form's width.
    m_brand->setVisible(width() >= kTwoColumnMinWidth);
    placeEnvironmentPanel();
}

void LoginScreen::placeEnvironmentPanel() {
    // Polished first, so the size counts the style sheet's paddings.
    m_envPanel->ensurePolished();
    for (QPushButton* b : {m_envProduction, m_envTesting})
        b->ensurePolished();
    // The layout is activated before adjustSize so that the size comes from its current contents,
    // and the move needs that final width. With a form 500 px wide and a panel of 180, x is 500 -
    // 180 - 20 = 300. Raising it keeps it above the form column.
    m_envPanel->layout()->activate();
    m_envPanel->adjustSize();
    m_envPanel->move(m_form->width() - m_envPanel->width() - 20, 20);
    m_envPanel->raise();
}

void LoginScreen::refresh() {
    // An empty field disables the button; a user name of blanks counts as filled.
    m_submit->setEnabled(!m_username->text().isEmpty() && !m_password->text().isEmpty());
    m_submit->setLoading(m_busy);

    // Unlocking sends no user name or password, so it needs a stored token as well as working
    // biometrics. The two facts arrive from separate reads, and the block appears after the later
    // one.
    const bool offerBio = m_bio.available && m_hasStoredToken;
    m_bioBlock->setVisible(offerBio);
    // Any kind other than Touch ID gets the Windows Hello text and the face icon.
    const bool touchId = m_bio.kind == BiometricKind::TouchId;
    m_bioText->setText(touchId ? QStringLiteral("Entrar con Touch ID")
                               : QStringLiteral("Entrar con Windows Hello"));
    m_bioButton->setAccessibleName(m_bioText->text());
    m_bioButton->setAccessibleDescription(QStringLiteral("Más rápido y seguro"));
    ui::setIcon(m_bioIcon, touchId ? QStringLiteral("fingerprint") : QStringLiteral("face"),
                ui::palette::accent);
    m_bioButton->setEnabled(!m_bioBusy);

    m_errorBox->setVisible(m_error.has_value());
    if (m_error) {
        m_errorLabel->setText(*m_error);
        m_errorBox->setAccessibleName(*m_error);
        // The choice rests on the displayed text: the offline sentence contains "conexión" and
        // shows the icon, while the refused sign-in text does not and hides it.
        m_errorIcon->setVisible(m_error->contains(QStringLiteral("conexión")));
    }

    m_envProduction->setChecked(m_apiBase == APP().prodApiBase);
    m_envTesting->setChecked(m_apiBase == APP().devApiBase);
    // With a server other than production the panel stays visible even when m_envOpen is false, so
    // the shortcut cannot hide it then.
    m_envPanel->setVisible(m_envOpen || m_apiBase != APP().prodApiBase);
    // isVisible is false while a parent is hidden, so before the screen is shown the placing is
    // left to showEvent.
    if (m_envPanel->isVisible())
        placeEnvironmentPanel();
}

// Passing nullopt hides the box. The refresh redraws the whole form, so a caller that changes
// m_busy or m_bioBusy first needs no refresh of its own.
void LoginScreen::setError(std::optional<QString> error) {
    m_error = std::move(error);
    refresh();
}

void LoginScreen::submit() {
    if (m_busy || m_username->text().isEmpty() || m_password->text().isEmpty())
        return;
    // Set before setError, whose refresh then clears the old message and starts the spinner in one
    // step. From here until a callback resets it, a further Return or click stops at the guard
    // above.
    m_busy = true;
    setError(std::nullopt);
    ui::runFor(
        this, useAuth().login(m_username->text().trimmed(), m_password->text()),
        [this] {
            m_busy = false;
            refresh();
        },
        [this](std::exception_ptr error) {
            // Cleared before setError, because the refresh inside it would otherwise draw the
            // button still loading.
            m_busy = false;
            setError(loginErrorText(error));
        });
}

void LoginScreen::unlockWithBiometrics() {
    setError(std::nullopt);
    m_bioBusy = true;
    refresh();
    ui::runFor<bool>(
        this, biometricAuthenticate(QStringLiteral("Desbloquea Vandoria")),
        [this](bool verified) {
            // Reset before either branch draws, so that the button is enabled again after a
            // refusal as well as after a success.
            m_bioBusy = false;
            if (!verified) {
                setError(QStringLiteral("No se pudo verificar tu identidad."));
                return;
            }
            refresh();
            // The session is hydrated only after the check has succeeded. Success needs no further
            // step here, and a failure shows the same sentence as a refused check.
            ui::runFor(this, useAuth().hydrate(), {}, [this](std::exception_ptr) {
                setError(QStringLiteral("No se pudo verificar tu identidad."));
            });
        },
        [this](std::exception_ptr) {
            // A check that ends in an exception is treated like one that returns false: the button
            // comes back and the same message appears.
            m_bioBusy = false;
            setError(QStringLiteral("No se pudo verificar tu identidad."));
        });
}

// Flips only the wish to see the panel; refresh combines it with the current server to decide
// whether it is shown.
void LoginScreen::toggleEnvironmentPanel() {
    m_envOpen = !m_envOpen;
    refresh();
}

void LoginScreen::chooseEnvironment(const QString& origin) {
    // The fields change and are drawn before the storage tasks start, so the screen reflects the
    // choice without waiting for them. Clearing m_envOpen closes the panel when production is
    // chosen; for a different testing address refresh keeps it in view.
    m_apiBase = origin;
    m_hasStoredToken = false; // the biometric option goes at once
    m_envOpen = false;
    refresh();
    // The next sign-in goes to the chosen server, without the other server's session.
    ui::runFor(this, secureStore().write(settings::apiBase, origin));
    ui::runFor(this, secureStore().erase(settings::token));
}

} // namespace vdr
