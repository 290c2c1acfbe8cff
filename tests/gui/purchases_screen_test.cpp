// The purchases screen against a scripted server: the list's states, paying an unpaid purchase,
// and the purchase form's states, failures and what it sends.

#include "components/ui/action_list.h"
#include "components/ui/amount_input.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "core/router.h"
#include "features/purchases/purchase_form.h"
#include "features/purchases/purchases_screen.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/transaction_detail_modal.h"
#include "features/stock/product_search_panel.h"
#include "lib/query/query_client.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QTest>
#include <boost/json/parse.hpp>

using namespace vdr;
using namespace vdr::test;

namespace {

// The first purchase is paid and has a reference and a business name. The second is due and has
// neither, just the contact's own name. The line in purchase 7 is what gives variation 32 its
// latest cost of 38.
const QByteArray kPurchases = R"({"data":[
    {"id":7,"ref_no":"OC2024/0007","transaction_date":"2024-05-02 10:00:00","status":"received",
     "payment_status":"paid","final_total":"1250.5","contact":{"supplier_business_name":"Distribuidora Sur"},
     "purchase_lines":[{"product_id":6,"variation_id":32,"quantity":"2.0000","purchase_price":"38.0000"}]},
    {"id":8,"transaction_date":"2024-05-03 08:00:00","status":"ordered","payment_status":"due",
     "final_total":"80","contact":{"name":"Ana López"}}]})";

// A product with two variations: the second has no purchase price of its own, so its line starts
// from the latest price the list shows it was bought at (38), never from the selling price (75).
const QByteArray kPurchaseProducts = R"({"data":[
    {"id":6,"name":"Camisa","sku":"CAM","product_variations":[{"variations":[
        {"id":31,"name":"S","sub_sku":"CAM-S","default_purchase_price":"40.0000","sell_price_inc_tax":"75.00"},
        {"id":32,"name":"M","sub_sku":"CAM-M","default_purchase_price":"0","sell_price_inc_tax":"75.00"}]}]}]})";

// Builds on the shared screen fixture with two helpers: openForm() brings the form to a state
// where products can be picked, and fill() then makes it ready to send.
class PurchasesScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // With a single branch the tests have none to choose, and the purchase goes to location_id
        // 1.
        signIn("Admin", {}, json::array{json::object{{"id", 1}, {"name", "Central"}}});
        answer("GET", "/connector/api/purchase", 200, kPurchases);
        answer("GET", "/connector/api/product", 200, kPurchaseProducts);
        // Id 9 is the supplier that fill() selects and that the request must carry as contact_id.
        answer(
            "GET", "/connector/api/contactapi", 200,
            R"({"data":[{"id":9,"name":"x","supplier_business_name":"Distribuidora Sur","type":"supplier"}]})");
        answer("GET", "/connector/api/tax", 200, R"({"data":[{"id":3,"name":"IVA","amount":12}]})");
    }

    static ui::ActionList* rowsOf(PurchasesScreen& s) { return s.list()->list(); }

    // After the list has loaded, so the form knows the latest purchase prices.
    PurchaseForm* openForm(PurchasesScreen& s) {
        // A fatal GoogleTest assertion cannot be used in a function that returns a value, so a
        // failed wait gives back nullptr and the caller asserts on it.
        if (!QTest::qWaitFor([&] { return s.list()->state() == ui::AsyncListView::State::Rows; }, 5000))
            return nullptr;
        QAbstractButton* add = named(&s, QStringLiteral("Nueva compra"));
        if (!add)
            return nullptr;
        add->click();
        PurchaseForm* form = s.form();
        // One product with two variations makes two rows in the search. Before both are there,
        // activating a row in fill() would pick nothing.
        if (!form || !QTest::qWaitFor([&] { return form->search()->model().rowCount() == 2; }, 5000))
            return nullptr;
        return form;
    }

    // A filled form: supplier, the second variation twice, and the first once.
    void fill(PurchaseForm& form) {
        ui::Select* supplier = nullptr;
        // The supplier field may not exist until the contacts have arrived, so it is looked up
        // again until it is found.
        VDR_WAIT_TRUE((supplier = named<ui::Select>(&form, QStringLiteral("Proveedor"))) != nullptr);
        supplier->setValue(QStringLiteral("9"));
        ProductSearchPanel* search = form.search();
        // Row 1 is variation 32 and row 0 is variation 31. Picking row 1 twice raises the quantity
        // of its line to 2 instead of adding another line, so the draft ends with two lines.
        search->list()->activateRow(1);
        search->list()->activateRow(1);
        search->list()->activateRow(0);
    }
};

} // namespace

TEST_F(PurchasesScreenTest, ListStatesFromLoadingToRows) {
    // The delay keeps the request open long enough for the Loading state to be seen.
    answer("GET", "/connector/api/purchase", 500, R"({"message":"Falla del servidor"})", 150);
    auto& screen = show(std::make_unique<PurchasesScreen>());
    EXPECT_EQ(screen.list()->state(), ui::AsyncListView::State::Loading);
    VDR_WAIT_TRUE(screen.list()->state() == ui::AsyncListView::State::Error);
    EXPECT_EQ(screen.rows().rowCount(), 0);

    // Replaced before the retry, so the same screen goes from Error to Empty: a good answer
    // without purchases is not a failure.
    answer("GET", "/connector/api/purchase", 200, R"({"data":[]})");
    QAbstractButton* retry = named(&screen, QStringLiteral("Reintentar"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    VDR_WAIT_TRUE(screen.list()->state() == ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen.list()->emptyText(), QStringLiteral("Sin compras registradas."));
    EXPECT_NE(requests("/connector/api/purchase?per_page=50").size(), 0u);
}

TEST_F(PurchasesScreenTest, PayOnlyUnpaidAndTheDetail) {
    auto& screen = show(std::make_unique<PurchasesScreen>());
    VDR_WAIT_TRUE(screen.list()->state() == ui::AsyncListView::State::Rows);
    ui::ActionList* rows = rowsOf(screen);
    ASSERT_EQ(screen.rows().rowCount(), 2);
    // The row name joins the reference, the supplier and the date, with the time of day cut off.
    EXPECT_EQ(rows->rowName(0), QStringLiteral("OC2024/0007, Distribuidora Sur · 2024-05-02"));
    // Looks at the actions the row offers. Triggering the action directly, further down, tests
    // separately that a paid purchase is refused.
    const auto hasPay = [&](int row) {
        for (const ui::RowAction& a : rows->actionsAt(row))
            if (a.id == PurchaseRowsModel::kPay)
                return true;
        return false;
    };
    EXPECT_FALSE(hasPay(0));
    EXPECT_TRUE(hasPay(1));

    rows->triggerAction(0, PurchaseRowsModel::kPay); // paid: nothing opens
    EXPECT_FALSE(screen.payment()->isOpen());
    rows->triggerAction(1, PurchaseRowsModel::kPay);
    EXPECT_TRUE(screen.payment()->isOpen());
    // The payment must belong to the row pressed: row 1 is purchase 8.
    EXPECT_EQ(screen.payment()->transactionId(), std::optional<qint64>(8));
    // Closed here so that the last check can tell that activating a row opens the detail and not
    // the payment.
    screen.payment()->close();

    rows->activateRow(0);
    ASSERT_TRUE(screen.detail()->isOpen());
    EXPECT_EQ(screen.detail()->modal()->title(), QStringLiteral("OC2024/0007"));
    EXPECT_FALSE(screen.payment()->isOpen());
}

TEST_F(PurchasesScreenTest, FormSendsTheVariationsPickedAndConfirms) {
    auto& screen = show(std::make_unique<PurchasesScreen>());
    VDR_WAIT_TRUE(screen.list()->state() == ui::AsyncListView::State::Rows);
    PurchaseForm* form = openForm(screen);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->submitButton()->isEnabled()); // no supplier, no line
    fill(*form);
    ASSERT_EQ(form->draft().lines.size(), 2u);
    EXPECT_EQ(form->draft().lines[0].item.variationId, 32);
    EXPECT_EQ(form->draft().lines[0].quantity, 2);
    // The cost is shown without its trailing zeros: "38.0000" in the list becomes "38".
    EXPECT_EQ(form->draft().lines[0].costText, QStringLiteral("38"));
    EXPECT_EQ(form->draft().lines[1].costText, QStringLiteral("40"));
    // Two at 38 and one at 40 make 116.00, held as 11600 cents.
    EXPECT_EQ(form->totals().total.cents(), 11600);
    ASSERT_TRUE(form->submitButton()->isEnabled());

    // The sale screen's stock of the receiving branch, and of another.
    const QueryKey here{"catalog", 1, "demo"};
    const QueryKey elsewhere{"catalog", 2, "demo"};
    // Data that has just been set counts as fresh, so a stale key after the save proves it was
    // invalidated on purpose. The second part of the key is the branch.
    queryClient().setQueryData(here, json::array{});
    queryClient().setQueryData(elsewhere, json::array{});
    answer("POST", "/connector/api/purchase", 200, R"({"data":{"id":90,"ref_no":"OC2024/0090"}})");
    form->submitButton()->click();
    VDR_WAIT_TRUE(named<QLabel>(&screen, QStringLiteral("Compra registrada")) != nullptr);
    const json::value body = lastBody("/connector/api/purchase");
    // The lines go out in the order they were picked, with quantities and costs as JSON integers;
    // Boost.JSON would not find 38.0 equal to 38.
    EXPECT_EQ(body.at("products"),
              boost::json::parse(R"([{"product_id":6,"variation_id":32,"quantity":2,"purchase_price":38},
                                                   {"product_id":6,"variation_id":31,"quantity":1,"purchase_price":40}])"));
    EXPECT_EQ(body.at("location_id"), 1);
    EXPECT_EQ(body.at("contact_id"), 9);
    // Nothing was typed as paid now, so the key is left out altogether instead of being sent
    // empty.
    EXPECT_FALSE(body.as_object().contains("payments"));
    EXPECT_FALSE(body.as_object().contains("pay_term_number"));
    EXPECT_TRUE(queryClient().isStale(here)); // the goods received can be sold at once
    EXPECT_FALSE(queryClient().isStale(elsewhere));

    // Counted before going back, so that a higher number can only come from a new request.
    const std::size_t listReads = requests("/connector/api/purchase").size();
    QAbstractButton* back = named(&screen, QStringLiteral("Ver compras"));
    ASSERT_NE(back, nullptr);
    back->click();
    VDR_WAIT_TRUE(requests("/connector/api/purchase").size() > listReads); // the new one shows
    // The form goes away with the return to the list, so the pointer taken above must not be used
    // after this.
    VDR_WAIT_TRUE(screen.form() == nullptr);
}

TEST_F(PurchasesScreenTest, BusyFormIgnoresPressesAndAFailureKeepsEverything) {
    auto& screen = show(std::make_unique<PurchasesScreen>());
    PurchaseForm* form = openForm(screen);
    ASSERT_NE(form, nullptr);
    fill(*form);
    auto* paid = named<ui::Input>(form, QStringLiteral("Pago ahora (deja vacío = queda pendiente)"));
    ASSERT_NE(paid, nullptr);
    QTest::keyClicks(paid, QStringLiteral("50"));

    // The refusal comes with status 200 and wrapped in an array, and its message must still be
    // found. The delay leaves time for the checks made while the form is saving.
    answer("POST", "/connector/api/purchase", 200,
           R"([{"error":{"message":"El producto Camisa no está habilitado en esa sucursal."}}])", 200);
    form->submit();
    // Checked straight after submit(), so the saving state has to be set before that call returns.
    EXPECT_TRUE(form->isSaving());
    EXPECT_FALSE(form->submitButton()->isEnabled());
    // No leaving through the sidebar until the write ends (its answer would reach nobody), and the
    // sidebar is told why.
    const QString here = router().path();
    router().navigate(QStringLiteral("/dashboard"));
    EXPECT_EQ(router().path(), here);
    EXPECT_EQ(router().heldFor(), QStringLiteral("Registrando la compra… espera a que termine para salir."));
    form->submit(); // a second press while writing
    // Leaving by the form's own button and picking another product are both tried while the write
    // is open, and both must do nothing.
    named(&screen, QStringLiteral("Volver a compras"))->click();
    form->search()->list()->activateRow(0);
    VDR_WAIT_TRUE(!form->isSaving());
    EXPECT_EQ(requests("/connector/api/purchase", "POST").size(), 1u);
    // The hold on the router has to end after a failure too, or the user could not leave the form.
    EXPECT_TRUE(router().heldFor().isEmpty());
    EXPECT_EQ(form->errorLine(), QStringLiteral("El producto Camisa no está habilitado en esa sucursal."));
    EXPECT_EQ(screen.form(), form); // still on the form
    EXPECT_EQ(form->draft().lines.size(), 2u);
    EXPECT_EQ(form->draft().lines[0].quantity, 2); // the press while busy added nothing
    EXPECT_EQ(form->draft().paidNow, QStringLiteral("50"));
    // Copied now, because the next submission changes what lastBody() returns.
    const std::string firstKey(lastBody("/connector/api/purchase").at("idempotency_key").as_string());

    // Unreachable this time: the fixed line, and the same submission keeps its key.
    ScriptedReply gone;
    // The connection closes with no answer, so there are no server words to show and the form
    // falls back on its own line.
    gone.closeWithoutAnswer = true;
    answer("POST", "/connector/api/purchase", gone);
    form->submit();
    VDR_WAIT_TRUE(!form->isSaving());
    EXPECT_EQ(form->errorLine(), QStringLiteral("No se pudo registrar la compra."));
    // Without an answer the form cannot know whether the purchase was recorded. Repeating the key
    // lets a server that honours it recognise the same purchase instead of recording a second one.
    EXPECT_EQ(std::string(lastBody("/connector/api/purchase").at("idempotency_key").as_string()), firstKey);
    // The text "50" goes out as a number, with cash and no account as the values used when nothing
    // else was chosen.
    EXPECT_EQ(lastBody("/connector/api/purchase").at("payments"),
              boost::json::parse(R"([{"amount":50,"method":"cash","account_id":null}])"));
}

TEST_F(PurchasesScreenTest, AnUnreadableCostIsShownNotSent) {
    auto& screen = show(std::make_unique<PurchasesScreen>());
    PurchaseForm* form = openForm(screen);
    ASSERT_NE(form, nullptr);
    fill(*form);
    ui::Input* cost = nullptr;
    VDR_WAIT_TRUE((cost = named<ui::Input>(form, QStringLiteral("Costo"))) != nullptr);
    // The field starts with the known cost of 38, so it is emptied first or the typed text would
    // be added to it.
    cost->clear();
    // A decimal comma is not accepted as a cost, and the form must not guess a number from it.
    QTest::keyClicks(cost, QStringLiteral("12,5"));
    form->submit();
    // The error names the product and the variation, so the user can tell which line to correct.
    EXPECT_TRUE(form->errorLine().startsWith(QStringLiteral("Costo de Camisa · M: ")));
    // No wait is needed: the cost is checked inside submit(), before a request is made.
    EXPECT_TRUE(requests("/connector/api/purchase", "POST").empty());
    // The draft keeps the text as typed instead of going back to 38, so the user can correct it.
    EXPECT_EQ(form->draft().lines[0].costText, QStringLiteral("12,5"));
}
