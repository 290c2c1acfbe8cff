// The point of sale's entry: the cash register gate's form, its opening against a scripted
// server (answers, failures, the catalog warm-up, a settings store that cannot be written) and the
// point-of-sale screen's switching between spinner, gate and sale screen.

#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/pos/cash_register_gate.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_screen.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/pos_store.h"
#include "lib/query/query_client.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/full_disk.h"
#include "support/pos_fixture.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Generous: the sale screen loads a good deal, and the tests also run under valgrind.
constexpr int kWait = 15000;

// The handler reads the reply fields at each request, so a test can change them between steps.
// They are declared before the server so that they exist when it starts to answer.
struct PosGateTest : ::testing::Test {
    // What the server answers to the opening and to the catalog; `down` closes every connection.
    ScriptedReply openReply = ScriptedReply::json(200, R"({"data":{"id":41,"status":"open"}})");
    // A catalog of exactly one product; the warm-up check counts on that size.
    ScriptedReply catalogReply = ScriptedReply::json(200, R"({"data":[{"id":5,"name":"Café"}]})");
    bool down = false;
    ScriptedServer server{[this](const RecordedRequest& r) {
        ScriptedReply reply = ScriptedReply::json(404, "{}");
        if (r.target.startsWith("/connector/api/cash-register"))
            reply = openReply;
        else if (r.target.startsWith("/connector/api/product"))
            reply = catalogReply;
        // Applied after the reply is chosen, so it overrides both paths and the 404 alike.
        reply.closeWithoutAnswer = down;
        return reply;
    }};
    std::unique_ptr<TestClient> client;

    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        // Retries follow each other after 1 ms, so a failing reply reaches its final error
        // quickly. The timings are shared by the whole process, and TearDown puts the defaults
        // back.
        timings().retryBackoffMs = 1;
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
        session(json::array{json::object{{"id", 3}, {"name", "Centro"}},
                            json::object{{"id", 4}, {"name", "Zona 10"}}});
    }
    void TearDown() override {
        // Settled before the client goes and before the timings are restored, so work still
        // retrying ends with the short pause.
        settleProgram();
        client.reset();
        timings() = Timings{};
        ui::setAnimationsEnabled(true);
    }

    // Stores a signed-in session and hydrates it. A test may call it again while a gate is open:
    // the new branch list replaces the old one, as a refreshed session would.
    void session(json::array locations, const char* tenant = "demo") {
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value(tenant)));
        awaitTask(
            secureStore().set(STORE_KEYS.user, json::value{{"id", 4}, {"name", "Ana"}, {"role", "Cajero"}}));
        awaitTask(secureStore().write(settings::locations, json::value(std::move(locations))));
        awaitTask(secureStore().write(settings::permissions, json::value(json::array{})));
        awaitTask(useAuth().hydrate());
    }

    // The program started again on the same device, still signed in.
    void restart() {
        settleProgram();
        // Made from the old client, which must therefore still exist here; only then is the old
        // one destroyed and replaced.
        auto next = std::make_unique<TestClient>(*client, true);
        client.reset();
        client = std::move(next);
        useAuth().setRefreshers({});
        // Nothing is stored beforehand, unlike in session(), so the sign-in has to come from what
        // the earlier run left behind.
        awaitTask(useAuth().hydrate());
    }

    // The caller owns the gate. The tests let it go or make a new one to start from an untouched
    // form.
    std::unique_ptr<CashRegisterGate> gate() {
        auto g = std::make_unique<CashRegisterGate>();
        g->resize(900, 700);
        g->show();
        return g;
    }

    // The pointers lead into the server's own list of requests, so they must not be kept across
    // clearRequests().
    std::vector<const RecordedRequest*> openings() const {
        std::vector<const RecordedRequest*> out;
        for (const RecordedRequest& r : server.requests())
            if (r.target.startsWith("/connector/api/cash-register"))
                out.push_back(&r);
        return out;
    }

    // Types key by key after clearing. An empty text types nothing and leaves the field blank,
    // which the form takes as 0.
    static void setFloat(CashRegisterGate& g, const QString& text) {
        g.floatField()->clear();
        QTest::keyClicks(g.floatField(), text);
    }

    // A label that is missing, hidden or blank gives the same empty string. isHidden() looks only
    // at the label's own state, so the answer does not depend on whether the window is already on
    // screen.
    static QString visibleText(CashRegisterGate& g, const char* name) {
        auto* label = g.findChild<QLabel*>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QString();
    }

    // Goes through the settings store, which may answer from what it has already loaded;
    // storedOnDisk() looks at the file itself.
    json::value stored() { return awaitTask(secureStore().get(settings::openRegister.key)); }
    // What a restart would find in the settings file.
    json::value storedOnDisk() const {
        // Opens the file directly, past the store. A missing file, unreadable JSON and an absent
        // key all come out as null, meaning that no register is recorded.
        QFile file(QDir(client->dataDir()).filePath(QString::fromLatin1(kSettingsFileName)));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        const std::optional<json::value> all = parseJson(file.readAll().toStdString());
        const json::value* reg =
            all && all->is_object() ? all->as_object().if_contains(settings::openRegister.key) : nullptr;
        return reg ? *reg : json::value(nullptr);
    }
};

} // namespace

TEST_F(PosGateTest, ShowsTheCardStartingOnTheFirstBranch) {
    auto g = gate();
    EXPECT_EQ(visibleText(*g, "gateTitle"), QStringLiteral("Abrir caja"));
    EXPECT_EQ(visibleText(*g, "gateLead"), QStringLiteral("Selecciona tu sucursal para empezar."));
    EXPECT_EQ(visibleText(*g, "gateFloatCaption"), QStringLiteral("Fondo inicial en caja"));
    EXPECT_EQ(g->floatField()->placeholderText(), QStringLiteral("0.00"));
    EXPECT_EQ(g->floatField()->accessibleName(), QStringLiteral("0.00"));
    EXPECT_TRUE(g->floatField()->text().isEmpty());
    EXPECT_EQ(g->openButton()->text(), QStringLiteral("Abrir caja y vender"));
    EXPECT_EQ(g->openButton()->accessibleName(), QStringLiteral("Abrir caja y vender"));
    EXPECT_EQ(g->openButton()->variant(), QStringLiteral("accent"));
    EXPECT_EQ(g->openButton()->size(), QStringLiteral("lg"));

    ui::Select* location = g->locationField();
    // The placeholder comes first, then the two branches of the session. The field starts on index
    // 1, whose value is the branch's id, 3, and not its name.
    ASSERT_EQ(location->count(), 3);
    EXPECT_EQ(location->itemText(0), QStringLiteral("Sucursal"));
    EXPECT_EQ(location->itemText(1), QStringLiteral("Centro"));
    EXPECT_EQ(location->itemText(2), QStringLiteral("Zona 10"));
    EXPECT_EQ(location->value().toString(), QStringLiteral("3"));
    EXPECT_TRUE(g->openButton()->isEnabled());
    EXPECT_FALSE(g->errorText());
    EXPECT_TRUE(visibleText(*g, "gateError").isEmpty());
    EXPECT_FALSE(g->showsForeignLine());

    // The placeholder entry is no branch: nothing to open.
    location->setCurrentIndex(0);
    EXPECT_FALSE(g->openButton()->isEnabled());
    // Return in the float field is a second way to open the register, so it has to be refused as
    // well as the button.
    QTest::keyClick(g->floatField(), Qt::Key_Return);
    EXPECT_TRUE(openings().empty());
}

TEST_F(PosGateTest, ASessionWithoutBranchesHasAnEmptyDropDownAndNoButton) {
    // Replaces the two branches that SetUp stored, before the gate is built.
    session(json::array{});
    auto g = gate();
    EXPECT_EQ(g->locationField()->count(), 1); // the placeholder only
    EXPECT_TRUE(g->locationField()->value().toString().isEmpty());
    EXPECT_FALSE(g->openButton()->isEnabled());

    // Branches that arrive with a later session refresh are offered, starting on the first.
    session(json::array{json::object{{"id", 9}, {"name", "Mixco"}}});
    // The gate that is already on screen follows the session: it moves from the placeholder to the
    // only branch, id 9, without being built again.
    EXPECT_EQ(g->locationField()->value().toString(), QStringLiteral("9"));
    EXPECT_TRUE(g->openButton()->isEnabled());
}

TEST_F(PosGateTest, OpensWithTheTypedFloatTheAnsweredIdAndTheChosenBranch) {
    // The id may come inside data or at the top level, as a number or as a string. With no id at
    // all the register still opens and simply has none.
    struct Case {
        QString floatText;
        QByteArray answer;
        qint64 sentCents;
        std::optional<qint64> id;
    };
    const Case cases[] = {
        {QString(), R"({"data":{"id":41}})", 0, 41},                // blank is 0
        {QStringLiteral("1,000.50"), R"({"id":"42"})", 100050, 42}, // grouped, top-level id
        {QStringLiteral(" 25 "), R"({"data":{"status":"open"}})", 2500, std::nullopt}, // no id
    };
    for (const Case& c : cases) {
        // The register of the previous case is closed and its requests forgotten, so that waiting
        // for an open register and counting one opening refer to this case alone.
        awaitTask(usePos().close());
        server.clearRequests();
        openReply = ScriptedReply::json(200, c.answer);
        auto g = gate();
        // Index 0 is the placeholder and 1 is Centro, so 2 is Zona 10 with id 4, the location_id
        // expected in the body.
        g->locationField()->setCurrentIndex(2); // Zona 10
        setFloat(*g, c.floatText);
        EXPECT_FALSE(g->showsFloatHint());
        QTest::mouseClick(g->openButton(), Qt::LeftButton);
        // The button locks itself on the press, so a second press cannot send another opening
        // while the first is under way.
        EXPECT_TRUE(g->openButton()->isLoading());
        EXPECT_FALSE(g->openButton()->isEnabled());
        VDR_WAIT_TRUE_T(usePos().openRegister().has_value(), kWait);

        ASSERT_EQ(openings().size(), 1u);
        const json::value body = *parseJson(openings()[0]->body.toStdString());
        EXPECT_EQ(body.at("location_id").to_number<qint64>(), 4);
        // Compared in cents through Money: 1,000.50 becomes 100050 and the padded 25 becomes 2500,
        // however the amount is written in the JSON.
        EXPECT_EQ(Money::fromWire(Num(body.at("initial_amount"))).cents(), c.sentCents);
        EXPECT_EQ(body.at("status").as_string(), "open");

        const OpenRegister reg = *usePos().openRegister();
        EXPECT_EQ(reg.id, c.id) << c.answer.toStdString();
        EXPECT_EQ(reg.locationId, 4);
        EXPECT_EQ(reg.locationName, QStringLiteral("Zona 10"));
        EXPECT_EQ(reg.initialAmount.cents(), c.sentCents);
        EXPECT_GT(reg.openedAt, 0);
        // The register carries the tenant of the session that opened it, which a later start
        // compares with its own.
        EXPECT_EQ(reg.tenant, QStringLiteral("demo"));
        EXPECT_EQ(OpenRegister::fromJson(stored()), reg); // written before it was shown
        // The branch's catalog was warmed for the sale screen, and stays fresh.
        const json::array key = catalogQueryKey(4, QStringLiteral("demo"));
        ASSERT_TRUE(queryClient().getQueryData(key));
        EXPECT_EQ(queryClient().getQueryData(key)->as_array().size(), 1u);
        // Asked with an age limit of 30 * 60 * 1000 = 1,800,000 ms, half an hour, within which the
        // sale screen can use the entry without reading it again.
        EXPECT_FALSE(queryClient().isStale(key, 30 * 60 * 1000));
    }
}

TEST_F(PosGateTest, ARefusedFloatShowsItsHintAndOpensNothing) {
    auto g = gate();
    // Each text breaks a different rule: 1e400 is not plain digits and is beyond what a double can
    // hold, 12,5 has a comma that groups no thousands, 1.234 has three decimals, and -3 is
    // negative.
    for (const QString& text :
         {QStringLiteral("1e400"), QStringLiteral("12,5"), QStringLiteral("1.234"), QStringLiteral("-3")}) {
        setFloat(*g, text);
        EXPECT_TRUE(g->showsFloatHint()) << text.toStdString();
        EXPECT_EQ(visibleText(*g, "gateFloatHint"), amountFieldHint());
        EXPECT_FALSE(g->openButton()->isEnabled()) << text.toStdString();
        // Sent with the button disabled; the single check after the loop covers all four texts.
        QTest::keyClick(g->floatField(), Qt::Key_Return);
    }
    EXPECT_TRUE(openings().empty());
    setFloat(*g, QStringLiteral("150"));
    EXPECT_FALSE(g->showsFloatHint());
    EXPECT_TRUE(g->openButton()->isEnabled());
}

TEST_F(PosGateTest, AFailedOpeningShowsWhyKeepsTheFormAndStoresNothing) {
    // The line shown depends on how the opening failed: the message in a JSON answer is shown as
    // it stands, an answer that is not JSON gives its HTTP status, and a connection closed with no
    // answer gives the gate's own words.
    struct Case {
        ScriptedReply reply;
        bool down;
        QString shown;
    };
    const Case cases[] = {
        {ScriptedReply::json(422, R"({"message":"Ya hay una caja abierta en esta sucursal."})"), false,
         QStringLiteral("Ya hay una caja abierta en esta sucursal.")},
        {ScriptedReply::json(500, "<html>caído</html>"), false,
         QStringLiteral("HTTP 500")}, // as the error says
        {ScriptedReply::json(200, "{}"), true, QStringLiteral("No se pudo abrir la caja.")}, // unreachable
    };
    for (const Case& c : cases) {
        openReply = c.reply;
        down = c.down;
        // A new gate for each case, so the error that is waited for cannot be the one left by the
        // case before.
        auto g = gate();
        setFloat(*g, QStringLiteral("100"));
        QTest::mouseClick(g->openButton(), Qt::LeftButton);
        VDR_WAIT_TRUE_T(g->errorText().has_value(), kWait);
        EXPECT_EQ(*g->errorText(), c.shown);
        EXPECT_EQ(visibleText(*g, "gateError"), c.shown);
        EXPECT_FALSE(usePos().openRegister());
        // Checked in the settings as well as in the store's state: a register written after a
        // failed opening would come back at the next start.
        EXPECT_TRUE(stored().is_null());
        EXPECT_EQ(g->floatField()->text(), QStringLiteral("100"));
        EXPECT_TRUE(g->openButton()->isEnabled()); // the cashier may try again
        EXPECT_FALSE(g->openButton()->isLoading());
    }

    // Pressing again clears the line and, with the server back, opens.
    openReply = ScriptedReply::json(200, R"({"data":{"id":7}})");
    down = false;
    auto g = gate();
    QTest::mouseClick(g->openButton(), Qt::LeftButton);
    VDR_WAIT_TRUE_T(usePos().openRegister().has_value(), kWait);
    EXPECT_FALSE(g->errorText());
}

TEST_F(PosGateTest, AFailingCatalogWarmUpStillOpens) {
    // The warm-up only fills the cache ahead of the sale screen, so its failure must neither hold
    // back the opening nor put an error on the gate.
    catalogReply = ScriptedReply::json(500, R"({"message":"lento"})");
    auto g = gate();
    QTest::mouseClick(g->openButton(), Qt::LeftButton);
    VDR_WAIT_TRUE_T(usePos().openRegister().has_value(), kWait);
    EXPECT_EQ(usePos().openRegister()->id, 41);
    EXPECT_FALSE(g->errorText());
}

TEST_F(PosGateTest, ASettingsStoreThatCannotBeWrittenShowsTheGatesLineAndStoresNothing) {
    auto g = gate();
    // Loaded now, so that only the write meets the full disk.
    (void)stored();
    // From here until disk.end() writes meet the file-size limit, while the request to the server
    // still goes through.
    FullDisk disk;
    if (!disk.active())
        GTEST_SKIP() << "no file-size limit on this platform";
    QTest::mouseClick(g->openButton(), Qt::LeftButton);
    VDR_WAIT_TRUE_T(g->errorText().has_value(), kWait);
    // The limit is lifted before the checks, so it affects only the opening.
    disk.end();
    EXPECT_EQ(*g->errorText(), QStringLiteral("No se pudo abrir la caja."));
    EXPECT_FALSE(usePos().openRegister());
    // Looks at the file and not at the store, whose loaded copy could differ from what was really
    // written.
    EXPECT_TRUE(storedOnDisk().is_null());
    EXPECT_EQ(openings().size(), 1u); // the server did open it; the cashier can try again
}

TEST_F(PosGateTest, ThePointOfSaleWaitsForTheStoreThenFollowsIt) {
    auto screen = std::make_unique<PosScreen>();
    // Checked before anything has been waited for, while the store has not yet read its settings.
    // Showing the gate already would offer to open a register when one may be stored.
    EXPECT_TRUE(screen->showsSpinner()); // nothing read yet
    EXPECT_FALSE(usePos().hydrated());
    screen->resize(1200, 800);
    screen->show();
    VDR_WAIT_TRUE_T(screen->gate() && screen->gate()->isVisible(), kWait);
    EXPECT_TRUE(usePos().hydrated());
    EXPECT_FALSE(screen->sale());
    EXPECT_FALSE(screen->gate()->showsForeignLine());

    // Opening switches to the sale screen, with no navigation.
    QPointer<CashRegisterGate> gate = screen->gate();
    QTest::mouseClick(gate->openButton(), Qt::LeftButton);
    VDR_WAIT_TRUE_T(screen->sale() && screen->sale()->isVisible(), kWait);
    EXPECT_STREQ(screen->sale()->metaObject()->className(), "vdr::PosSale");
    VDR_WAIT_TRUE_T(!gate, kWait); // its form is not kept

    // Closing the register (the sale screen's "Cerrar caja") brings a fresh gate back.
    QPointer<PosSale> sale = screen->sale();
    // Closed through the store and not through the dialog, to show that the screen follows the
    // store whatever caused the change.
    awaitTask(usePos().close());
    VDR_WAIT_TRUE_T(screen->gate() && screen->gate()->isVisible(), kWait);
    VDR_WAIT_TRUE_T(!sale, kWait);
    EXPECT_TRUE(screen->gate()->floatField()->text().isEmpty());
}

TEST_F(PosGateTest, AStoredRegisterOpensTheSaleOnlyForItsOwnBusiness) {
    // Writes the record straight into the settings, past the store's open(), so the tenant can be
    // left out or name another business. The running program does not take it up by this alone;
    // restart() must follow.
    const auto storeRegister = [](const char* tenant) {
        json::object reg{{"id", 12},
                         {"locationId", 4},
                         {"locationName", "Zona 10"},
                         {"openedAt", 1000},
                         {"initialAmount", 50}};
        if (tenant)
            reg["tenant"] = tenant;
        awaitTask(secureStore().set(settings::openRegister.key, json::value(std::move(reg))));
    };

    // Opened by this business (or before registers named theirs): straight to the sale screen.
    for (const char* tenant : {"demo", static_cast<const char*>(nullptr)}) {
        // The record is in place before the restart, because the new start reads it while the
        // stored session stays signed in as demo. The screen of each pass is destroyed at the end
        // of the pass, before the next restart() replaces the client.
        storeRegister(tenant);
        restart();
        PosScreen screen;
        screen.show();
        VDR_WAIT_TRUE_T(screen.sale() && screen.sale()->isVisible(), kWait);
        // Waiting for the sale screen and then finding no gate shows that the cashier is not asked
        // to open a register again.
        EXPECT_FALSE(screen.gate());
    }

    // Another business's register: the gate says so, and opening one here replaces the record.
    storeRegister("otro-negocio");
    restart();
    PosScreen screen;
    screen.show();
    VDR_WAIT_TRUE_T(screen.gate() && screen.gate()->isVisible(), kWait);
    EXPECT_FALSE(screen.sale());
    // The stored tenant otro-negocio differs from the session's demo, so the register is not used
    // for selling and the gate explains why.
    EXPECT_TRUE(screen.gate()->showsForeignLine());
    auto* line = screen.gate()->findChild<QLabel*>(QStringLiteral("gateForeign"));
    EXPECT_EQ(line->text(), QStringLiteral("La caja abierta pertenece a otro negocio."));
    EXPECT_EQ(line->accessibleName(), line->text());

    QTest::mouseClick(screen.gate()->openButton(), Qt::LeftButton);
    VDR_WAIT_TRUE_T(screen.sale() && screen.sale()->isVisible(), kWait);
    // The record now belongs to demo and has id 41 from the server's answer, in place of id 12
    // from the other business.
    EXPECT_EQ(usePos().openRegister()->tenant, QStringLiteral("demo"));
    EXPECT_EQ(usePos().openRegister()->id, 41);
}
