/*
 * Drives the register-closing dialog of the sale screen with mouse and keyboard events against a
 * scripted server. The fixture signs in and opens register 7 with a float of Q 500.00; sold() then
 * adds two tallied sales, one of which is also queued in the outbox. The tests open the dialog
 * from the sale header and check the sums it shows, a close that the server accepts, the printed
 * summary, and a close that has to wait in the outbox. Tests set the delay or the unreachable flag
 * before confirming, because the server's handler reads them when the request arrives.
 */
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "features/pos/cash_register_gate.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/register_close_dialog.h"
#include "features/pos/register_tally.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/json_util.h"
#include "lib/outbox.h"
#include "lib/pos_store.h"
#include "lib/query/query_client.h"
#include "lib/register_close.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The two close settings stand before the server, whose handler reads them through `this`, so they
// are initialised before a request can come in.
struct CloseRegisterTest : ::testing::Test {
    int closeDelayMs = 0;
    bool closeUnreachable = false;
    ScriptedServer server{[this](const RecordedRequest& r) {
        if (r.target.startsWith("/api/pos/cash-register/")) {
            ScriptedReply reply = ScriptedReply::json(200, R"({"success":true})");
            reply.delayMs = closeDelayMs;
            // When this is set the connection ends without an answer, so the success body prepared
            // above never reaches the client.
            reply.closeWithoutAnswer = closeUnreachable;
            return reply;
        }
        // Anything but a cash-register request gets a 404, so other reads made by the sale screen
        // bring no data into these tests.
        return ScriptedReply::json(404, "{}");
    }};
    std::unique_ptr<TestClient> client;
    OpenRegister reg;

    void SetUp() override {
        ui::installTheme(*qApp);
        // A process-wide switch, which is why TearDown turns it on again for the tests that
        // follow.
        ui::setAnimationsEnabled(false);
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
        // The stored values come first and hydrate() after them, so that the session starts signed
        // in. The Q given as the business's currency symbol is the one in the expected amounts.
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
        awaitTask(secureStore().set(STORE_KEYS.business,
                                    json::value{{"name", "Tienda"}, {"currency_symbol", "Q"}}));
        awaitTask(useAuth().hydrate());
        OpenRegister r;
        r.id = 7;
        r.locationId = 3;
        r.locationName = QStringLiteral("Centro");
        r.openedAt = 1700000000000;
        // 50000 cents are Q 500.00, the opening float the tests find in the dialog.
        r.initialAmount = Money::fromCents(50000);
        awaitTask(usePos().open(r));
        // Read back from the store rather than taken from `r`, so the tally and the sale screen
        // work with the register exactly as the store holds it.
        reg = *usePos().openRegister();
    }
    void TearDown() override {
        // Work still under way is given time and then settled while the client exists; only after
        // that is the client destroyed.
        QTest::qWait(50);
        settleClient();
        client.reset();
        ui::setAnimationsEnabled(true);
    }

    // Q 100 cash with Q 15 change online, and a card sale of Q 40 still waiting in the outbox.
    void sold() {
        // Only cash less change counts towards the drawer: 100.00 - 15.00 = 85.00, and with the
        // float 500.00 + 85.00 = 585.00 expected. The card sale raises the number of sales to 2
        // but adds nothing to the cash.
        TallySale cash{"k-1",
                       false,
                       {{kCash, QStringLiteral("Efectivo"), Money::fromCents(10000)}},
                       Money::fromCents(1500)};
        TallySale card{"k-2", true, {{kCard, QStringLiteral("Tarjeta"), Money::fromCents(4000)}}, Money()};
        awaitTask(registerTally().record(reg, cash));
        awaitTask(registerTally().record(reg, card));
        // Carries the same key, k-2, as the tallied card sale, so the tally and the outbox speak
        // of one sale and not of two.
        json::object sell{{"idempotency_key", "k-2"}};
        awaitTask(outbox().enqueue(kOutboxKindSell, json::object{{"sells", json::array{sell}}}, {},
                                   std::string("demo")));
    }

    // The caller owns the screen. A window that fails to appear is reported with EXPECT, since the
    // ASSERT macros cannot be used in a function that returns a value.
    std::unique_ptr<PosSale> openSale() {
        auto sale = std::make_unique<PosSale>(reg);
        sale->resize(1280, 800);
        sale->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sale.get()));
        return sale;
    }

    static CloseRegisterDialog& dialog(PosSale& s) { return *s.closeDialog(); }
    // Finds a named child in the dialog's body or, failing that, in its footer; either may be
    // null. A missing name is recorded as a failure but does not stop the test, and callers use
    // the pointer unchecked, so the name must match one the dialog sets.
    template <typename T> static T* part(PosSale& s, const char* name) {
        ui::Modal& m = dialog(s).modal();
        for (QWidget* w : {m.body(), m.footer()})
            if (T* found = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr)
                return found;
        ADD_FAILURE() << "no " << name;
        return nullptr;
    }
    static QString text(PosSale& s, const char* name) { return part<QLabel>(s, name)->text(); }
    // Selecting everything first makes the typed text replace the prefilled amount instead of
    // being added to it. The keys arrive one at a time, so typing 580 passes through 5 and 58.
    static void typeCount(PosSale& s, const QString& typed) {
        ui::Input* field = part<ui::Input>(s, "closeCountedAmount");
        field->selectAll();
        QTest::keyClicks(field, typed);
    }
    int closeRequests() const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.target.startsWith("/api/pos/cash-register/");
        return n;
    }
};

} // namespace

TEST_F(CloseRegisterTest, ShowsTheExpectedCashPrefilledAndColoursTheDifference) {
    sold();
    auto s = openSale();
    QTest::mouseClick(s->header()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog(*s).isOpen());
    EXPECT_EQ(dialog(*s).modal().title(), QStringLiteral("Cierre de caja"));
    EXPECT_EQ(text(*s, "closeOpeningFloat"), QStringLiteral("Q 500.00"));
    EXPECT_EQ(text(*s, "closeCashTaken"), QStringLiteral("Q 85.00"));
    EXPECT_EQ(text(*s, "closeExpected"), QStringLiteral("Q 585.00"));
    EXPECT_EQ(text(*s, "closeSalesCount"), QStringLiteral("2 ventas en este equipo desde la apertura."));
    ui::Input* field = part<ui::Input>(*s, "closeCountedAmount");
    EXPECT_EQ(field->text(), QStringLiteral("585.00"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Efectivo contado"));
    // The queued count comes from the outbox, which is read asynchronously, so this line is waited
    // for while the sums above are checked at once.
    VDR_WAIT_TRUE(part<QLabel>(*s, "closeStillQueued")->isVisible());
    EXPECT_EQ(text(*s, "closeStillQueued"), QStringLiteral("1 venta sin conexión aún no llega al servidor."));

    QLabel* difference = part<QLabel>(*s, "closeDifference");
    // Reads the palette on each call, so the checks after every new count see the current colour.
    const auto colourOf = [difference] {
        return difference->palette().color(QPalette::WindowText);
    };
    EXPECT_EQ(difference->text(), QStringLiteral("Q 0.00"));
    EXPECT_EQ(colourOf(), ui::palette::successText);
    typeCount(*s, QStringLiteral("580"));
    // The difference is counted less expected: 580.00 - 585.00 = -5.00, a shortage, shown in the
    // danger colour.
    EXPECT_EQ(difference->text(), fmtMoney(Money::fromCents(-500)));
    EXPECT_EQ(colourOf(), ui::palette::dangerText);
    typeCount(*s, QStringLiteral("590.10"));
    // 590.10 - 585.00 = 5.10. A surplus keeps the same colour as an exact count.
    EXPECT_EQ(difference->text(), QStringLiteral("Q 5.10"));
    EXPECT_EQ(colourOf(), ui::palette::successText);

    // A text that is not an amount says how to write one and cannot close or print.
    typeCount(*s, QStringLiteral("12,5"));
    EXPECT_TRUE(part<QLabel>(*s, "closeCountedHint")->isVisible());
    EXPECT_EQ(text(*s, "closeCountedHint"), amountFieldHint());
    EXPECT_FALSE(part<ui::Button>(*s, "closeConfirm")->isEnabled());
    EXPECT_FALSE(part<ui::Button>(*s, "closePrint")->isEnabled());
    // The press on the disabled button must do nothing; the request count of 0 further down covers
    // both this press and the cancel.
    QTest::mouseClick(part<ui::Button>(*s, "closeConfirm"), Qt::LeftButton);

    QTest::mouseClick(part<ui::Button>(*s, "closeCancel"), Qt::LeftButton);
    EXPECT_FALSE(dialog(*s).isOpen());
    EXPECT_EQ(closeRequests(), 0);
    EXPECT_TRUE(usePos().openRegister().has_value());
}

TEST_F(CloseRegisterTest, ClosesWithTheCountedCashOnceAndHoldsTheDialogWhileItRuns) {
    sold();
    // Keeps the request open for 400 ms, long enough to look at the locked dialog before the
    // answer arrives.
    closeDelayMs = 400;
    auto s = openSale();
    QTest::mouseClick(s->header()->closeButton(), Qt::LeftButton);
    // The grouping comma is accepted here, and the amount goes out as the plain JSON number
    // 1580.5.
    typeCount(*s, QStringLiteral("1,580.50"));
    ui::Button* confirm = part<ui::Button>(*s, "closeConfirm");
    EXPECT_EQ(confirm->accessibleName(), QStringLiteral("Cerrar caja"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_TRUE(confirm->isLoading());
    EXPECT_FALSE(part<ui::Button>(*s, "closeCancel")->isEnabled());
    EXPECT_FALSE(part<ui::Input>(*s, "closeCountedAmount")->isEnabled());
    // Neither a second press nor a click outside stops or repeats it.
    Q_EMIT confirm->clicked();
    // Emitting the signals by hand reaches the dialog's handlers whatever the widgets themselves
    // would block, so the dialog has to refuse them on its own.
    Q_EMIT dialog(*s).modal().closeRequested();
    EXPECT_TRUE(dialog(*s).isOpen());

    VDR_WAIT_TRUE(!usePos().openRegister().has_value());
    ASSERT_EQ(closeRequests(), 1);
    const auto sent =
        std::find_if(server.requests().begin(), server.requests().end(),
                     [](const RecordedRequest& r) { return r.target.startsWith("/api/pos/cash-register/"); });
    EXPECT_EQ(sent->target, QByteArray("/api/pos/cash-register/7/close"));
    EXPECT_EQ(sent->body, QByteArray(R"({"closing_amount":1580.5})"));
    // The closed register's tally is emptied as well, which may happen a moment after the register
    // is let go, hence a second wait.
    VDR_WAIT_TRUE(registerTally().sales(reg).empty());
}

TEST_F(CloseRegisterTest, PrintsTheSummaryAndSaysWhenThePrinterFails) {
    sold();
    auto s = openSale();
    QTest::mouseClick(s->header()->closeButton(), Qt::LeftButton);
    typeCount(*s, QStringLiteral("580"));
    ui::Button* print = part<ui::Button>(*s, "closePrint");
    EXPECT_EQ(print->accessibleName(), QStringLiteral("Imprimir corte"));
    QTest::mouseClick(print, Qt::LeftButton);
    VDR_WAIT_EQ(client->printer().jobs().size(), size_t(1));
    const QByteArray paper = client->printer().jobs()[0].data;
    EXPECT_TRUE(paper.contains("CORTE DE CAJA"));
    EXPECT_TRUE(paper.contains("Caja #7"));
    EXPECT_TRUE(paper.contains("Efectivo contado"));
    EXPECT_TRUE(paper.contains("Q 580.00"));
    // The paper carries the same difference as the dialog: 580.00 - 585.00 = -5.00.
    EXPECT_TRUE(paper.contains("Q -5.00"));
    // The button is waited for because a press while it is still disabled would be lost and the
    // failure below would never show.
    VDR_WAIT_TRUE(print->isEnabled());

    client->printer().failWith(QStringLiteral("Impresora sin papel"));
    QTest::mouseClick(print, Qt::LeftButton);
    VDR_WAIT_TRUE(part<QLabel>(*s, "closeError")->isVisible());
    EXPECT_EQ(text(*s, "closeError"), QStringLiteral("No se pudo imprimir: Impresora sin papel"));
    EXPECT_TRUE(dialog(*s).isOpen()); // the count is still there to close with
    EXPECT_TRUE(usePos().openRegister().has_value());
}

TEST_F(CloseRegisterTest, ACloseTheServerCannotTakeWaitsWithTheCountAndTheGateStillPrintsItsSummary) {
    sold();
    closeUnreachable = true;
    auto s = openSale();
    QTest::mouseClick(s->header()->closeButton(), Qt::LeftButton);
    typeCount(*s, QStringLiteral("510.75"));
    QTest::mouseClick(part<ui::Button>(*s, "closeConfirm"), Qt::LeftButton);

    // The device lets the register go, as it does when the server answers.
    VDR_WAIT_TRUE(!usePos().openRegister().has_value());
    const std::vector<OutboxItem> items = awaitTask(outbox().all());
    ASSERT_EQ(items.size(), 2u); // the sale still waiting, then the close behind it
    EXPECT_EQ(items[1].kind, kOutboxKindRegisterClose);
    // The payload is the same body an online close sends. The register's id, part of the path
    // there, is kept in the item's meta instead.
    EXPECT_EQ(items[1].payload, json::value({{"closing_amount", 510.75}}));
    EXPECT_EQ(items[1].meta.at("registerId"), json::value(7));

    // No register is open any more, so the gate has to take the count and the expected cash from
    // what was kept of the waiting close.
    CashRegisterGate gate;
    gate.resize(1040, 680);
    gate.show();
    VDR_WAIT_TRUE(gate.showsCloseWaiting());
    auto* line = gate.findChild<QLabel*>(QStringLiteral("gateCloseWaiting"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Cierre guardado · se enviará al reconectar."));
    EXPECT_EQ(line->accessibleName(), line->text());
    ui::Button* print = gate.printCloseButton();
    VDR_WAIT_TRUE(print->isVisible());
    EXPECT_EQ(print->accessibleName(), QStringLiteral("Imprimir corte"));
    QTest::mouseClick(print, Qt::LeftButton);
    VDR_WAIT_EQ(client->printer().jobs().size(), size_t(1));
    const QByteArray paper = client->printer().jobs()[0].data;
    EXPECT_TRUE(paper.contains("CORTE DE CAJA"));
    EXPECT_TRUE(paper.contains("Caja #7"));
    EXPECT_TRUE(paper.contains("Q 510.75"));
    EXPECT_TRUE(paper.contains("Q 585.00")); // the cash expected, as counted against
}
