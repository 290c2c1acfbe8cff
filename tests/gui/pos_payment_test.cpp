// The payment dialog on a sale model and a checkout with fake services: what it shows, what a
// click or a key does, and that closing it mid-charge loses nothing.

#include "components/ui/button.h"
#include "components/ui/confirm.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/pos/checkout.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/sale_model.h"
#include "lib/errors.h"
#include "support/await_task.h"
#include "support/layout_check.h"

#include <QAccessible>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

Money q(const char* text) {
    return *parseAmount(QString::fromLatin1(text));
}

// Stands in for the sales service and the card terminal. Tests set the flags before a click and
// read the two lists afterwards; the lists grow at different moments, which the counts in the
// tests rely on.
struct Server {
    // Delays create() only; charge() answers without waiting.
    int delayMs = 0;
    bool refuse = false;
    bool chargeUnanswered = false;
    std::vector<SellInput> sent;
    std::vector<ChargeRequest> charges;

    // Taken by value, so the input lives in the coroutine's frame and survives the sleep.
    QCoro::Task<Sell> create(SellInput in) {
        if (delayMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (refuse)
            throw ApiError(400, "Stock insuficiente para Agua");
        // Reached only when the sale is not refused, so sent holds recorded sales and not
        // attempts.
        sent.push_back(in);
        co_return Sell(json::object{{"id", 800}});
    }
    QCoro::Task<ChargeResult> charge(ChargeRequest r) {
        // Logged before the possible failure, so a charge that gets no answer still counts as one
        // request to the terminal.
        charges.push_back(r);
        if (chargeUnanswered)
            throw OfflineError();
        co_return ChargeResult(json::object{{"success", true}, {"id", "ch_9"}});
    }
};

class PaymentDialogTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, because the checkout services hold this and call into
    // server.
    Server server;
    QWidget window;
    std::unique_ptr<PosSaleModel> sale;
    Checkout* checkout = nullptr;
    std::unique_ptr<PaymentDialog> dialog;

    void SetUp() override {
        ui::installTheme(*qApp);
        ui::setAnimationsEnabled(false);
        window.resize(1000, 800);
        window.show();
        // The focus and visible-region checks in the tests need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // The sale model gets neutral answers: no stock rows, nothing reserved, online and a fixed
        // clock. Its createSell does not touch server, so entries in server.sent come only from
        // the checkout.
        PosSaleServices s;
        s.productStock = [](StockFilters) -> QCoro::Task<std::vector<ProductStockRow>> {
            co_return {};
        };
        s.serverOffline = [] {
            return false;
        };
        s.reservedStock = [](qint64) -> QCoro::Task<ReservedQuantities> {
            co_return ReservedQuantities();
        };
        s.createSell = [](SellInput) -> QCoro::Task<Sell> {
            co_return Sell();
        };
        s.nowMs = [] {
            return qint64(1);
        };
        s.transactionDate = [] {
            return QStringLiteral("2025-03-15 10:42:00");
        };
        sale = std::make_unique<PosSaleModel>(1, s);

        // Of the checkout's services only createSell and chargeTerminal reach server; the rest
        // return empty or fixed values.
        CheckoutServices c;
        c.createSell = [this](SellInput in) {
            return server.create(std::move(in));
        };
        c.updateSell = [](qint64, SellInput) -> QCoro::Task<Sell> {
            co_return Sell();
        };
        c.getSell = [](qint64) -> QCoro::Task<Sell> {
            co_return Sell();
        };
        c.attachSaleToRegister = [](qint64) -> QCoro::Task<> {
            co_return;
        };
        c.chargeTerminal = [this](ChargeRequest r) {
            return server.charge(std::move(r));
        };
        c.location = [](qint64) -> QCoro::Task<std::optional<LocationDetail>> {
            co_return std::nullopt;
        };
        // No terminals by default; tests that need one call setTerminals() before opening the
        // dialog.
        c.terminals = []() -> QCoro::Task<TerminalList> {
            co_return TerminalList();
        };
        c.refreshCount = [] {
        };
        c.autoPrint = []() -> QCoro::Task<bool> {
            co_return false;
        };
        c.print = [](ReceiptData) -> QCoro::Task<> {
            co_return;
        };
        c.transactionDate = [] {
            return QStringLiteral("2025-03-15 10:42:00");
        };
        c.receiptDate = [] {
            return QStringLiteral("15/3/2025, 10:42:00");
        };
        c.businessName = [] {
            return QStringLiteral("Comercial La Ceiba");
        };
        c.currency = [] {
            return QStringLiteral("Q");
        };
        c.newKey = [] {
            return std::string("key");
        };
        // Uses the same location id, 1, as the sale model.
        checkout = new Checkout(*sale, {1, QStringLiteral("Central Zona 1")}, c);
        dialog = std::make_unique<PaymentDialog>(*sale, *checkout, &window);

        sale->chooseCustomer(Contact(json::object{{"id", 1}, {"name", "Consumidor Final"}}));
        // A product without stock control, one variation at 80.00 with tax. One unit is added, so
        // each test starts from a total of 80 unless it resets the sale.
        json::object row{
            {"id", 10}, {"sell_price_inc_tax", "80.00"}, {"variation_location_details", json::array{}}};
        const Product product(json::object{
            {"id", 1},
            {"name", "Agua"},
            {"enable_stock", 0},
            {"product_variations", json::array{json::object{{"variations", json::array{row}}}}}});
        ASSERT_EQ(awaitTask(sale->addProduct(product)), AddOutcome::Added); // total 80
    }
    void TearDown() override {
        // The dialog goes first, while animations are still off and the sale and checkout it
        // refers to still exist.
        dialog.reset();
        ui::setAnimationsEnabled(true);
    }

    // The shown widget of that name (a rebuilt row leaves its old one hidden until deleted; a new
    // one is shown by the next pass of the event loop). None while the dialog is being rebuilt.
    template <typename T> T* find(const QString& name) const {
        QWidget* root = dialog->modal().panel();
        if (!root)
            return nullptr;
        const QList<T*> all = root->findChildren<T*>(name);
        // isVisibleTo(root) asks whether the widget would show if the panel did, which skips the
        // hidden leftovers of a rebuilt row whatever the state of the window.
        for (T* w : all)
            if (w->isVisibleTo(root))
                return w;
        return nullptr;
    }
    // A missing label gives an empty string, so a comparison fails with a message and does not
    // crash.
    QString text(const QString& name) const {
        QLabel* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    // Matches by label and, unlike find(), does not look at visibility. It uses the panel
    // directly, so call it only while the dialog has one.
    ui::Button* button(const QString& label) const {
        for (ui::Button* b : dialog->modal().panel()->findChildren<ui::Button*>())
            if (b->label() == label)
                return b;
        return nullptr;
    }
};

TEST_F(PaymentDialogTest, OpensWithTheTotalInCashAndShowsTheChange) {
    dialog->open();
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_EQ(text(QStringLiteral("paymentTotal")), QStringLiteral("Q 80.00"));
    ui::Input* amount = find<ui::Input>(QStringLiteral("paymentAmount0"));
    ASSERT_TRUE(amount);
    // The cash row starts with the whole total, so an exact payment can be confirmed without
    // typing.
    EXPECT_EQ(amount->text(), QStringLiteral("80.00"));
    EXPECT_EQ(amount->accessibleName(), amount->placeholderText());
    // Focus and selection may arrive in a later pass of the event loop, so both are polled.
    QTRY_VERIFY(amount->hasFocus());
    QTRY_COMPARE(amount->selectedText(), QStringLiteral("80.00")); // typing replaces it

    // The keys replace the selected "80.00"; without the selection they would be added to it.
    QTest::keyClicks(amount, QStringLiteral("100"));
    EXPECT_EQ(amount->text(), QStringLiteral("100"));
    EXPECT_EQ(text(QStringLiteral("paymentPaid")), QStringLiteral("Q 100.00"));
    // This label serves both directions: 100 paid on 80 shows 20 of change here, while a short
    // payment shows what is missing.
    EXPECT_EQ(text(QStringLiteral("paymentOwed")), QStringLiteral("Q 20.00"));
    ASSERT_TRUE(button(QStringLiteral("Confirmar pago")));
    EXPECT_TRUE(button(QStringLiteral("Confirmar pago"))->isEnabled());
    EXPECT_EQ(button(QStringLiteral("Confirmar pago"))->accessibleName(), QStringLiteral("Confirmar pago"));

    // Enter confirms: one cash payment of 100 with 20 back, then the dialog closes.
    QTest::keyClick(amount, Qt::Key_Return);
    QTRY_VERIFY(!dialog->isOpen());
    ASSERT_EQ(server.sent.size(), 1u);
    ASSERT_EQ(server.sent[0].payments->size(), 1u);
    // The payment carries the 100 handed over, not the 80 due; the 20 to give back travels apart
    // in change_return.
    EXPECT_EQ((*server.sent[0].payments)[0].amount, 100);
    EXPECT_EQ(server.sent[0].change_return, 20);
    EXPECT_EQ(sale->flash(), QStringLiteral("Venta cobrada con éxito."));
}

TEST_F(PaymentDialogTest, ShortPaymentShowsWhatIsOwedAndOnlyLeavingPendingWorks) {
    dialog->open();
    ui::Input* amount = find<ui::Input>(QStringLiteral("paymentAmount0"));
    // Selected explicitly, so typing replaces the amount without waiting for the dialog to select
    // it.
    amount->selectAll();
    QTest::keyClicks(amount, QStringLiteral("30"));
    // The caption is looked up by its text, which has to say that the amount is pending and not
    // change.
    QLabel* caption = nullptr;
    for (QLabel* l : dialog->modal().panel()->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Pendiente"))
            caption = l;
    ASSERT_TRUE(caption);
    // 80 due less 30 typed leaves 50.
    EXPECT_EQ(text(QStringLiteral("paymentOwed")), QStringLiteral("Q 50.00"));
    EXPECT_FALSE(button(QStringLiteral("Confirmar pago"))->isEnabled());
    QTest::keyClick(amount, Qt::Key_Return); // not confirmable: nothing happens
    EXPECT_TRUE(dialog->isOpen());
    EXPECT_TRUE(server.sent.empty());

    amount->selectAll();
    // Far above the largest double, about 1.8e308, so it cannot be read as an amount and the
    // field's hint must appear.
    QTest::keyClicks(amount, QStringLiteral("1e400"));
    bool hinted = false;
    // Visibility is checked as well, since a hint label that exists but is hidden would not help
    // the cashier.
    for (QLabel* l : dialog->modal().panel()->findChildren<QLabel*>())
        hinted = hinted || (l->isVisible() && l->text() == amountFieldHint());
    EXPECT_TRUE(hinted);

    // The unreadable amount is still in the field here: leaving the sale pending does not depend
    // on it.
    ASSERT_TRUE(button(QStringLiteral("Dejar pendiente"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("Dejar pendiente")), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isOpen());
    ASSERT_EQ(server.sent.size(), 1u);
    // A pending sale is sent with a payments list that is present but empty; the 30 typed earlier
    // is not sent.
    EXPECT_TRUE(server.sent[0].payments->empty());
}

TEST_F(PaymentDialogTest, QuickAmountsAndSplittingByKeyboardAndClick) {
    dialog->open();
    const QList<ui::Button*> quick =
        dialog->modal().panel()->findChildren<ui::Button*>(QStringLiteral("paymentQuick"));
    QStringList labels;
    for (ui::Button* b : quick)
        labels << b->label();
    // The exact total comes first, followed by larger round amounts.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Q 80.00"), QStringLiteral("Q 100.00"),
                                   QStringLiteral("Q 500.00"), QStringLiteral("Q 1,000.00")}));
    EXPECT_EQ(quick[0]->variant(), QStringLiteral("accent")); // the amount in the field
    // StrongFocus lets both Tab and a click reach the button; the Space press below then works it
    // without a pointer.
    ASSERT_EQ(quick[1]->focusPolicy(), Qt::StrongFocus);
    quick[1]->setFocus();
    QTest::keyClick(quick[1], Qt::Key_Space);
    QTRY_COMPARE(find<ui::Input>(QStringLiteral("paymentAmount0"))->text(), QStringLiteral("100.00"));
    // 100 chosen on a total of 80 leaves 20 of change.
    EXPECT_EQ(text(QStringLiteral("paymentOwed")), QStringLiteral("Q 20.00"));

    // Split: the new row owes nothing yet; as card it takes what cash leaves.
    find<ui::Input>(QStringLiteral("paymentAmount0"))->setText(QStringLiteral("50"));
    QTest::mouseClick(button(QStringLiteral("Dividir pago / otro método")), Qt::LeftButton);
    QTRY_VERIFY(find<ui::Select>(QStringLiteral("paymentMethod1")));
    // The new row is filled with what the first one leaves: 80 less 50 is 30.
    EXPECT_EQ(find<ui::Input>(QStringLiteral("paymentAmount1"))->text(), QStringLiteral("30.00"));
    find<ui::Select>(QStringLiteral("paymentMethod1"))->setValue(kCard);
    // Changing the method rebuilds the row, so find() may return null for a moment; the null check
    // keeps the polling from using it.
    QTRY_VERIFY(find<ui::Input>(QStringLiteral("paymentAmount1")) &&
                !find<ui::Input>(QStringLiteral("paymentAmount1"))->isEnabled());
    // The card field is disabled but keeps the 30 that cash does not cover.
    EXPECT_EQ(find<ui::Input>(QStringLiteral("paymentAmount1"))->text(), QStringLiteral("30.00"));
    EXPECT_EQ(find<ui::Button>(QStringLiteral("paymentRemove1"))->accessibleName(),
              QStringLiteral("Quitar pago"));
    QTest::mouseClick(find<ui::Button>(QStringLiteral("paymentRemove1")), Qt::LeftButton);
    // The removed row goes in a later pass of the event loop, hence the polling.
    QTRY_VERIFY(!find<ui::Select>(QStringLiteral("paymentMethod1")));
}

// Six quick amounts are wider than the dialog: they wrap inside their row, so at every window
// size from the minimum up nothing is pushed past the panel and the change is in sight, large.
TEST_F(PaymentDialogTest, CashModeFitsTheDialogAtEveryWindowSizeWithTheChangeInSight) {
    // Drops the product of 80 from SetUp, so the new product alone makes a total of 13, which
    // yields six quick amounts.
    sale->reset();
    const Product thirteen(json::object{
        {"id", 2},
        {"name", "Refresco"},
        {"enable_stock", 0},
        {"product_variations",
         json::array{json::object{
             {"variations", json::array{json::object{{"id", 20},
                                                     {"sell_price_inc_tax", "13.00"},
                                                     {"variation_location_details", json::array{}}}}}}}}});
    ASSERT_EQ(awaitTask(sale->addProduct(thirteen)), AddOutcome::Added);
    for (const QSize size : {QSize(1280, 832), QSize(1040, 680)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        // Gives the resize a pass of the event loop before the dialog opens at the new size.
        QTest::qWait(10);
        dialog->open();
        ASSERT_EQ(dialog->modal().panel()->findChildren<ui::Button*>(QStringLiteral("paymentQuick")).size(),
                  6);
        ui::Input* amount = find<ui::Input>(QStringLiteral("paymentAmount0"));
        amount->selectAll();
        QTest::keyClicks(amount, QStringLiteral("20.00"));
        QTest::qWait(20);
        // Faults are joined into one string and compared with the empty one, so a failure prints
        // each of them.
        EXPECT_EQ(layoutFaults(&window).join(QLatin1Char('\n')).toStdString(), "");
        for (const char* name : {"paymentAmount0", "paymentPaid", "paymentOwed"}) {
            QWidget* w = find<QWidget>(QString::fromLatin1(name));
            ASSERT_TRUE(w && w->isVisible()) << name;
            // The visible region shrinks when a parent clips the widget or another one covers it;
            // equal to rect() means its full extent is in sight.
            EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect()) << name; // whole, not cut
        }
        // 20 paid on 13 gives 7 back.
        EXPECT_EQ(text(QStringLiteral("paymentOwed")), QStringLiteral("Q 7.00"));
        EXPECT_GE(find<QLabel>(QStringLiteral("paymentOwed"))->font().pixelSize(), 24);
        // Closed so that the next size starts with a newly opened dialog.
        dialog->close();
    }
}

// The charge belongs to the sale model: the dialog may be closed while it runs; the ticket stays
// read-only and busy until it ends, and the outcome is kept.
TEST_F(PaymentDialogTest, ClosingMidChargeLosesNothingAndReopeningShowsItBusy) {
    // Holds create() for 150 ms, which leaves time to close and reopen the dialog during the
    // charge.
    server.delayMs = 150;
    dialog->open();
    QTest::mouseClick(button(QStringLiteral("Confirmar pago")), Qt::LeftButton);
    // The charge begins within the click. No amount was typed: the prefilled 80 in cash is enough
    // to confirm.
    ASSERT_TRUE(checkout->charging());
    EXPECT_TRUE(button(QStringLiteral("Confirmar pago"))->isLoading());
    EXPECT_FALSE(button(QStringLiteral("Dejar pendiente"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("Cancelar")), Qt::LeftButton);
    EXPECT_FALSE(dialog->isOpen());
    // Read from the sale model, which stays busy although the dialog is closed.
    EXPECT_TRUE(sale->charging());

    dialog->open();
    ASSERT_TRUE(dialog->isOpen());
    EXPECT_FALSE(button(QStringLiteral("Confirmar pago"))->isEnabled());
    // The reopened dialog must close by itself when the charge started earlier ends.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isOpen(), 3000);
    // One sale only: closing and reopening neither cancelled the first request nor sent a second.
    EXPECT_EQ(server.sent.size(), 1u);
    EXPECT_TRUE(sale->ticket().empty());
    EXPECT_EQ(sale->flash(), QStringLiteral("Venta cobrada con éxito."));
}

TEST_F(PaymentDialogTest, AFailureStaysInTheDialogAndTerminalsShowTheirAmount) {
    // Set before opening, so that the dialog offers a button for this terminal.
    checkout->setTerminals({{4, QStringLiteral("Caja 1")}});
    server.refuse = true;
    dialog->open();
    // The terminal's button carries the amount it will charge, here the full 80.
    ASSERT_TRUE(button(QStringLiteral("Caja 1 · Q 80.00")));
    QTest::mouseClick(button(QStringLiteral("Confirmar pago")), Qt::LeftButton);
    QTRY_COMPARE(text(QStringLiteral("paymentError")), QStringLiteral("Stock insuficiente para Agua"));
    EXPECT_TRUE(dialog->isOpen());
    // A refused sale leaves the ticket as it was, so it can be charged again.
    EXPECT_FALSE(sale->ticket().empty());

    // The terminal approves but recording fails: the approved charge shows and a retry records it.
    QTest::mouseClick(button(QStringLiteral("Caja 1 · Q 80.00")), Qt::LeftButton);
    QTRY_COMPARE(text(QStringLiteral("paymentApproved")),
                 QStringLiteral("Cobro con tarjeta aprobado: Q 80.00"));
    // The approved card is the card row, fixed; nothing is asked again in cash, also after the
    // dialog is closed and opened again.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QTRY_VERIFY(find<ui::Select>(QStringLiteral("paymentMethod0")));
        ui::Select* method = find<ui::Select>(QStringLiteral("paymentMethod0"));
        EXPECT_EQ(method->value().toString(), QStringLiteral("card"));
        EXPECT_FALSE(method->isEnabled());
        EXPECT_EQ(find<ui::Input>(QStringLiteral("paymentAmount0"))->text(), QStringLiteral("80.00"));
        // The approved 80 covers the whole total, so no second row may ask for the rest.
        EXPECT_FALSE(find<ui::Select>(QStringLiteral("paymentMethod1")));
        EXPECT_EQ(text(QStringLiteral("paymentPaid")), QStringLiteral("Q 80.00"));
        EXPECT_EQ(text(QStringLiteral("paymentApproved")),
                  QStringLiteral("Cobro con tarjeta aprobado: Q 80.00"));
        dialog->close();
        dialog->open();
    }
    server.refuse = false;
    QTest::mouseClick(button(QStringLiteral("Confirmar pago")), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isOpen());
    // Still one charge: the retry only recorded the sale and did not go to the terminal again.
    EXPECT_EQ(server.charges.size(), 1u);
    ASSERT_EQ(server.sent.size(), 1u);
    // The confirm button sent the approved card payment, not the cash row a dialog starts with.
    EXPECT_EQ((*server.sent[0].payments)[0].method, "card");
}

// A terminal request that got no answer: the dialog says the outcome is unknown, and the next
// terminal press asks before charging the card again.
TEST_F(PaymentDialogTest, AnUnansweredTerminalAsksBeforeChargingAgain) {
    checkout->setTerminals({{4, QStringLiteral("Caja 1")}});
    // The charge is logged and then fails as offline, so whether the card was charged stays open.
    server.chargeUnanswered = true;
    dialog->open();
    QTest::mouseClick(button(QStringLiteral("Caja 1 · Q 80.00")), Qt::LeftButton);
    QTRY_COMPARE(
        text(QStringLiteral("paymentError")),
        QStringLiteral("No se sabe si la terminal cobró: revisa la terminal antes de volver a cobrar."));
    std::vector<ui::Question> asked;
    bool answer = false;
    // Answers the question in place of a real window. The lambda refers to the local asked and
    // answer, so it must be removed before the test returns.
    ui::setConfirmAnswerForTesting([&](const ui::Question& q) {
        asked.push_back(q);
        return answer;
    });
    QTest::mouseClick(button(QStringLiteral("Caja 1 · Q 80.00")), Qt::LeftButton);
    // Asked within the click itself, so no wait is needed.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].yes, QStringLiteral("Cobrar de nuevo"));
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("Q 80.00")));
    // Leaves time for a charge to start despite the "no"; the count must remain at the one
    // unanswered request.
    QTest::qWait(20);
    EXPECT_EQ(server.charges.size(), 1u);

    answer = true;
    server.chargeUnanswered = false;
    // Now answered yes, so a second request goes out and, with an answer this time, the sale is
    // recorded and the dialog closes.
    QTest::mouseClick(button(QStringLiteral("Caja 1 · Q 80.00")), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isOpen());
    ui::setConfirmAnswerForTesting(nullptr);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(server.charges.size(), 2u);
    // Two terminal requests but one sale: the unanswered charge recorded none.
    ASSERT_EQ(server.sent.size(), 1u);
}

} // namespace
