/*
 * Drives the sign-in screen with real key presses and clicks against a local scripted server, and
 * checks its texts, the requests sent and the resulting authentication state. One reply held by
 * the fixture answers whatever is requested, and tests change it before they act. The biometric
 * tests put a fake host in place of the platform's and prepare the secure store before opening the
 * screen, because the screen reads both as it opens. Last come the hidden server switch, the width
 * at which the brand column disappears, and the mapping from exceptions to texts, which needs no
 * screen.
 */
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "features/auth/login_screen.h"
#include "lib/auth.h"
#include "lib/biometric.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

struct LoginScreenTest : ::testing::Test {
    // Declared before the client, so the server is also destroyed after it.
    ScriptedServer server;
    std::unique_ptr<TestClient> client;
    // Read anew for each request, so assigning to it affects the next request without installing
    // another script. The default is a successful sign-in.
    ScriptedReply loginReply =
        ScriptedReply::json(200, R"({"token":"t1","tenant":"demo","user":{"id":1,"username":"ana"}})");

    void SetUp() override {
        // The request is ignored: a call other than the sign-in gets this same reply too.
        server.setScript([this](const RecordedRequest&) { return loginReply; });
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
    }
    // The order matters: work still under way is settled while the client exists, and only then is
    // the client destroyed.
    void TearDown() override {
        settleClient();
        client.reset();
    }

    // Waits until the window is exposed, since the focus and visibility checks need it on screen.
    // EXPECT is used because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    std::unique_ptr<LoginScreen> open(int width = 1280) {
        auto screen = std::make_unique<LoginScreen>();
        screen->resize(width, 800);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return screen;
    }

    // Collects the texts of labels not hidden within root. isVisibleTo() judges visibility
    // relative to root, so the result does not depend on root itself being shown.
    static QStringList texts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root))
                out.append(label->text());
        return out;
    }
};

} // namespace

TEST_F(LoginScreenTest, ShowsItsTextsAndEnablesSignInOnlyWithBothFields) {
    auto screen = open();
    const QStringList shown = texts(screen.get());
    for (const char* text :
         {"Vandoria", "Tu negocio, claro como nunca.", "Bienvenido", "Inicia sesión para continuar."})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(shown.contains(QStringLiteral("v%1 · Vandoria").arg(client->config().version)));
    EXPECT_EQ(screen->usernameField()->placeholderText(), QStringLiteral("Usuario"));
    EXPECT_EQ(screen->usernameField()->accessibleName(), QStringLiteral("Usuario"));
    EXPECT_EQ(screen->passwordField()->placeholderText(), QStringLiteral("Contraseña"));
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->submitButton()->text(), QStringLiteral("Iniciar sesión"));
    // Focus arrives with window activation, which may come after exposure, so it is awaited.
    VDR_WAIT_TRUE(screen->usernameField()->hasFocus());
    // This host offers no biometric check, so only the password form is there.
    EXPECT_FALSE(screen->biometricButton()->isVisibleTo(screen.get()));

    EXPECT_FALSE(screen->submitButton()->isEnabled());
    // Three blanks alone leave the button disabled because the password is still empty; one
    // character there enables it.
    QTest::keyClicks(screen->usernameField(), "   ");
    EXPECT_FALSE(screen->submitButton()->isEnabled());
    QTest::keyClicks(screen->passwordField(), "x");
    EXPECT_TRUE(screen->submitButton()->isEnabled()); // blanks count as a user name
    screen->passwordField()->clear();
    EXPECT_FALSE(screen->submitButton()->isEnabled());
}

TEST_F(LoginScreenTest, SignsInWithTheTrimmedUserNameAndShowsBusyMeanwhile) {
    auto screen = open();
    // The 150 ms delay leaves time to check the busy state before the answer ends it.
    loginReply.delayMs = 150;
    QTest::keyClicks(screen->usernameField(), "  ana ");
    QTest::keyClicks(screen->passwordField(), " secreto ");
    QTest::keyClick(screen->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(screen->isBusy());
    EXPECT_TRUE(screen->submitButton()->isLoading());
    EXPECT_FALSE(screen->submitButton()->isEnabled());
    EXPECT_TRUE(screen->submitButton()->text().isEmpty()); // the spinner stands in for the label
    // The visible label is gone while loading, so the accessible name has to keep telling
    // assistive tools what the button is.
    EXPECT_EQ(screen->submitButton()->accessibleName(), QStringLiteral("Iniciar sesión"));
    VDR_WAIT_EQ(useAuth().status(), AuthStatus::Authenticated);
    ASSERT_GE(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/api/pos/auth/login");
    // The user name "  ana " is sent as "ana", but the password keeps its blanks, since they may
    // be part of it.
    EXPECT_EQ(parseJson(server.requests()[0].body.toStdString()).value(),
              (json::value{{"username", "ana"}, {"password", " secreto "}}));
    VDR_WAIT_TRUE(!screen->isBusy());
}

TEST_F(LoginScreenTest, FailedSignInShowsTheTextOfItsErrorAndKeepsTheFields) {
    struct Case {
        ScriptedReply reply;
        QString expected;
        bool wifiIcon;
    };
    // The connection is closed without any HTTP answer, which the screen must report as being
    // offline, not as a server error.
    ScriptedReply unreachable;
    unreachable.closeWithoutAnswer = true;
    // 401 and 422 both read as wrong credentials. Other failures show the server's message, or the
    // bare status when the body has none, as with 503. A 200 with an empty token is a failure as
    // well and gets the general text.
    const std::vector<Case> cases{
        {ScriptedReply::json(401, R"({"message":"Unauthenticated."})"),
         QStringLiteral("Usuario o contraseña incorrectos."), false},
        {ScriptedReply::json(422, R"({"errors":{"username":["x"]}})"),
         QStringLiteral("Usuario o contraseña incorrectos."), false},
        {ScriptedReply::json(500, R"({"message":"Base de datos caída"})"),
         QStringLiteral("Base de datos caída"), false},
        {ScriptedReply::json(503, ""), QStringLiteral("HTTP 503"), false},
        {ScriptedReply::json(200, R"({"token":""})"), QStringLiteral("Ocurrió un error inesperado."), false},
        {unreachable, QStringLiteral("Sin conexión. Verifica tu internet e inténtalo de nuevo."), true},
    };
    // One screen serves all cases, so every attempt after the first starts with the previous error
    // and the same typed fields, as when a user tries again.
    auto screen = open();
    QTest::keyClicks(screen->usernameField(), "ana");
    QTest::keyClicks(screen->passwordField(), "malo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        loginReply = c.reply;
        QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
        VDR_WAIT_EQ(screen->errorText().value_or(QString()), c.expected);
        VDR_WAIT_TRUE(!screen->isBusy());
        auto* box = screen->findChild<QFrame*>(QStringLiteral("loginError"));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("loginErrorText"))->text(), c.expected);
        // The icon is looked for among the visible labels of the error box, so one that is present
        // but hidden counts as absent.
        bool hasIcon = false;
        for (QLabel* label : box->findChildren<QLabel*>())
            hasIcon |= label->property("iconName").toString() == QLatin1String("wifi-off") &&
                       label->isVisibleTo(box);
        EXPECT_EQ(hasIcon, c.wifiIcon);
        EXPECT_EQ(screen->usernameField()->text(), QStringLiteral("ana"));
        EXPECT_EQ(screen->passwordField()->text(), QStringLiteral("malo"));
        EXPECT_EQ(useAuth().status(), AuthStatus::Unknown);
    }
}

// A host that offers the biometric check, answering with `verified`; records the reasons asked.
struct FakeBiometricHost {
    bool available = true;
    bool verified = false;
    QStringList reasons;

    // The platform name decides which product name the button shows.
    void install(const QString& platform) {
        setBiometricHostForTesting(
            {[this](std::string_view name, json::object args) -> QCoro::Task<json::value> {
                 // The availability query is answered apart and leaves no trace in reasons. Any
                 // other command is taken as the check itself and must carry a string "reason".
                 if (name == "biometric_available")
                     co_return json::value(available);
                 reasons.append(QString::fromStdString(std::string(args["reason"].as_string())));
                 co_return json::value(verified);
             },
             platform});
    }
    // Removes the handler before the object it points to is gone.
    ~FakeBiometricHost() { setBiometricHostForTesting({}); }
};

TEST_F(LoginScreenTest, BiometricUnlockIsOfferedOnlyWithAStoredSession) {
    struct Case {
        const char* platform;
        bool available;
        bool storedToken;
        const char* buttonText; // nullptr: not offered
    };
    // Both an available check and a stored token are needed; the last two rows each lack one of
    // them.
    const Case cases[] = {
        {"macos", true, true, "Entrar con Touch ID"},
        {"windows", true, true, "Entrar con Windows Hello"},
        {"windows", true, false, nullptr},
        {"macos", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.available ? " available" : "") +
                     (c.storedToken ? " token" : ""));
        // Declared ahead of the screen, so at the end of each round the screen is destroyed first
        // and never calls a removed host.
        FakeBiometricHost host;
        host.available = c.available;
        host.install(QString::fromLatin1(c.platform));
        // The store outlives a round of the loop, so the token is set or erased explicitly;
        // otherwise the third case would find the token of the second.
        if (c.storedToken)
            awaitTask(secureStore().set(STORE_KEYS.token, json::value("t-stored")));
        else
            awaitTask(secureStore().erase(settings::token));
        auto screen = open();
        // There is no event to wait for when something must not appear, so a short fixed pause
        // gives the button the chance to show up wrongly.
        if (!c.buttonText) {
            QTest::qWait(50); // the opening reads answer at once from local stores
            EXPECT_FALSE(screen->biometricButton()->isVisibleTo(screen.get()));
            EXPECT_FALSE(texts(screen.get()).contains(QStringLiteral("o con tu contraseña")));
            continue;
        }
        VDR_WAIT_TRUE(screen->biometricButton()->isVisibleTo(screen.get()));
        EXPECT_EQ(screen->biometricButton()->accessibleName(), QString::fromUtf8(c.buttonText));
        const QStringList shown = texts(screen.get());
        for (const char* text : {c.buttonText, "Más rápido y seguro", "o con tu contraseña"})
            EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
}

TEST_F(LoginScreenTest, BiometricUnlockRestoresTheStoredSessionOrSaysItFailed) {
    FakeBiometricHost host;
    // The fake starts with verified false, so the first press is refused and the second, after the
    // flag is changed, succeeds.
    host.install(QStringLiteral("windows"));
    awaitTask(secureStore().set(STORE_KEYS.token, json::value("t-stored")));
    auto screen = open();
    VDR_WAIT_TRUE(screen->biometricButton()->isVisibleTo(screen.get()));

    QTest::mouseClick(screen->biometricButton(), Qt::LeftButton);
    VDR_WAIT_EQ(screen->errorText().value_or(QString()),
                QStringLiteral("No se pudo verificar tu identidad."));
    // Exactly one entry: a single press asks once, and looking up availability does not prompt the
    // user.
    EXPECT_EQ(host.reasons, QStringList{QStringLiteral("Desbloquea Vandoria")});
    EXPECT_EQ(useAuth().status(), AuthStatus::Unknown);
    EXPECT_TRUE(screen->usernameField()->isEnabled()); // the password form stays usable

    host.verified = true;
    QTest::mouseClick(screen->biometricButton(), Qt::LeftButton);
    VDR_WAIT_EQ(useAuth().status(), AuthStatus::Authenticated);
    EXPECT_FALSE(screen->errorText().has_value());
    // The scripted reply would also satisfy a normal sign-in, so being authenticated proves little
    // by itself; the absence of the login request shows that the stored token was used.
    for (const RecordedRequest& r : server.requests()) // the stored session: no sign-in request
        EXPECT_NE(r.target, "/api/pos/auth/login");
}

TEST_F(LoginScreenTest, HiddenSwitchChoosesTheServerAndForgetsTheStoredSession) {
    awaitTask(secureStore().erase(settings::apiBase)); // the production server, as on a new device
    awaitTask(secureStore().set(STORE_KEYS.token, json::value("old-token")));
    auto screen = open();
    // The address is read from the store asynchronously, so it is awaited. With nothing stored,
    // the production address applies.
    VDR_WAIT_EQ(screen->apiBase(), client->config().prodApiBase);
    EXPECT_FALSE(screen->environmentPanel()->isVisible());

    // The shortcut toggles the panel, and it has to work both from a focused field and from the
    // screen itself.
    QTest::keyClick(screen->usernameField(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(screen->environmentPanel()->isVisible());
    QTest::keyClick(screen->usernameField(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(screen->environmentPanel()->isVisible());
    QTest::keyClick(screen.get(), Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(screen->environmentPanel()->isVisible());

    auto* production = screen->environmentPanel()->findChild<QPushButton*>(QStringLiteral("envProduction"));
    auto* testing = screen->environmentPanel()->findChild<QPushButton*>(QStringLiteral("envTesting"));
    EXPECT_EQ(production->text(), QStringLiteral("Producción"));
    EXPECT_EQ(testing->text(), QStringLiteral("Pruebas"));
    EXPECT_TRUE(production->isChecked());
    QTest::mouseClick(testing, Qt::LeftButton);
    EXPECT_TRUE(testing->isChecked());
    // Closed, yet still shown: the device now talks to the testing server.
    EXPECT_TRUE(screen->environmentPanel()->isVisible());
    // Choosing a server writes its address to the store and drops the saved credentials, as a
    // token from one server is of no use on the other.
    VDR_WAIT_EQ(awaitTask(secureStore().read(settings::apiBase)), client->config().devApiBase);
    VDR_WAIT_TRUE(!client->credentials().value().has_value());

    // Reopened later (after a restart), the panel is there at once.
    screen.reset();
    auto again = open();
    VDR_WAIT_TRUE(again->environmentPanel()->isVisible());
    QTest::mouseClick(again->environmentPanel()->findChild<QPushButton*>(QStringLiteral("envProduction")),
                      Qt::LeftButton);
    // Back on production there is no reason to keep the panel visible, so it hides at once,
    // without the shortcut.
    EXPECT_FALSE(again->environmentPanel()->isVisible());
    VDR_WAIT_EQ(awaitTask(secureStore().read(settings::apiBase)), client->config().prodApiBase);
}

TEST_F(LoginScreenTest, BrandColumnOnlyFromAThousandTwentyFourPixels) {
    // The limit is inclusive: at 1024 the column is there, at 1023 it is gone while the form
    // stays. Resizing the open screen is enough to switch.
    auto wide = open(1024);
    EXPECT_TRUE(wide->brandPanel()->isVisible());
    wide->resize(1023, 800);
    EXPECT_FALSE(wide->brandPanel()->isVisible());
    EXPECT_TRUE(wide->submitButton()->isVisible());
}

// The function takes an exception pointer and returns a text, so neither server nor client is
// needed here. The 401 text replaces the server's message, while other statuses pass it through.
TEST(LoginErrors, TextOfEachFailure) {
    EXPECT_EQ(loginErrorText(std::make_exception_ptr(ApiError(401, "x"))),
              QStringLiteral("Usuario o contraseña incorrectos."));
    EXPECT_EQ(loginErrorText(std::make_exception_ptr(ApiError(418, "Soy una tetera"))),
              QStringLiteral("Soy una tetera"));
    // No common line replaces the server's own words at sign-in.
    for (int status : {403, 404})
        EXPECT_EQ(loginErrorText(std::make_exception_ptr(ApiError(status, "Usuario inactivo"))),
                  QStringLiteral("Usuario inactivo"));
    EXPECT_EQ(loginErrorText(std::make_exception_ptr(OfflineError())),
              QStringLiteral("Sin conexión. Verifica tu internet e inténtalo de nuevo."));
    // The text of an exception that is neither an API nor an offline error is internal and must
    // not reach the user.
    EXPECT_EQ(loginErrorText(
                  std::make_exception_ptr(std::runtime_error("Respuesta inválida del servidor (login)."))),
              QStringLiteral("Ocurrió un error inesperado."));
}
