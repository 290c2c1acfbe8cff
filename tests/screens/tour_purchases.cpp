// Purchases in the screenshot tour: the list with data, loading, failed and empty, a purchase's
// detail, the purchase form filled, and its confirmation.

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/input.h"
#include "components/ui/select.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/purchases/purchase_form.h"
#include "features/purchases/purchases_screen.h"
#include "features/sales/transaction_detail_modal.h"
#include "features/stock/product_search_panel.h"
#include "screens/tour_support.h"

namespace vdr::tour {

namespace {

// Takes the purchases screen through its list states, its detail and its form. purchasesIn is the
// common way in: it signs in, opens the screen and waits until the list reaches the state asked
// for, so a shot sets its fault first and then names the state it expects. filledForm builds on it
// with the Rows state and returns a completed form, which one shot leaves as it is and another
// submits.
PurchasesScreen* purchases(Tour& t) {
    return t.app().shell() ? qobject_cast<PurchasesScreen*>(t.app().shell()->currentScreen()) : nullptr;
}

PurchasesScreen* purchasesIn(Tour& t, ui::AsyncListView::State state) {
    t.signIn("admin", "admin123");
    t.open("/purchases");
    // The state is compared exactly, so a list that ends in an error while rows were asked for
    // fails here after kWait.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return purchases(t) && purchases(t)->list()->state() == state; }, kWait));
    t.settle();
    return purchases(t);
}

// The form with a supplier, two variations of the seeded product with sizes, a discount, the tax
// and a payment made now.
PurchaseForm* filledForm(Tour& t) {
    PurchasesScreen* s = purchasesIn(t, ui::AsyncListView::State::Rows);
    s->openForm();
    PurchaseForm* form = s->form();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->search()->model().rowCount() > 0; }, kWait));
    auto* supplier = form->findChild<ui::Select*>(QStringLiteral("purchaseSupplier"));
    // Index 1 is chosen next, so the wait is for a second entry; the list may hold a single one
    // until the suppliers arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return supplier->count() > 1; }, kWait));
    supplier->setCurrentIndex(1);
    // The product's id is read from the simulator's fixtures, so it stays right when the seed data
    // changes.
    const int64_t variable =
        t.sim().fixtures().at("products").at("variable").at("product_id").to_number<int64_t>();
    ProductSearchModel& tiles = form->search()->model();
    // Picks the first two tiles of that product, each twice. With tiles X, A, B, C, where A to C
    // are its variations, the calls are A, A, B, B and the loop stops before C. The choice is
    // copied, so both picks use the same one even if the first changes the tiles.
    for (int r = 0, picked = 0; r < tiles.rowCount() && picked < 2; ++r)
        if (tiles.choiceAt(r).product.id() == variable) {
            const ProductChoice choice = tiles.choiceAt(r);
            form->pick(choice);
            form->pick(choice);
            ++picked;
        }
    auto* tax = form->findChild<ui::Select*>(QStringLiteral("purchaseTax"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tax->count() > 1; }, kWait));
    tax->setCurrentIndex(1);
    // These two fields are recognised by their exact placeholder text. If the form's wording
    // changes, they stay empty and no expectation here fails.
    for (ui::Input* field : form->findChildren<ui::Input*>()) {
        if (field->placeholderText() == QStringLiteral("Descuento"))
            field->setText(QStringLiteral("25"));
        if (field->placeholderText() == QStringLiteral("Pago ahora (deja vacío = queda pendiente)"))
            field->setText(QStringLiteral("200"));
    }
    t.settle();
    return form;
}

const std::vector<Shot> kPurchaseShots = {
    {"120-purchases-list",
     [](Tour& t) {
         purchasesIn(t, ui::AsyncListView::State::Rows);
     }},
    {"121-purchases-loading",
     [](Tour& t) {
         // Two delays, because the landing screen may use up one before this list asks.
         t.sim().delayNext("/connector/api/purchase", 2500, 2);
         t.signIn("admin", "admin123");
         t.open("/purchases");
     },
     [](Tour& t) {
         t.settle(3000);
     }},
    {"122-purchases-error",
     [](Tour& t) {
         // Every purchase read fails: the landing screen may read purchases before this one does.
         t.sim().failNext("/connector/api/purchase", 500, -1);
         purchasesIn(t, ui::AsyncListView::State::Error);
     }},
    {"123-purchases-empty",
     [](Tour& t) {
         // A successful answer with no purchases. The pattern has no end anchor, so it also
         // matches longer paths that contain it.
         t.sim().failNext("/connector/api/purchase", 200, -1, json::object{{"data", json::array{}}});
         purchasesIn(t, ui::AsyncListView::State::Empty);
     }},
    {"124-purchases-detail",
     [](Tour& t) {
         PurchasesScreen* s = purchasesIn(t, ui::AsyncListView::State::Rows);
         s->openDetail(0);
         t.settle(1500); // the lines' products are looked up
     }},
    {"125-purchases-form-filled",
     [](Tour& t) {
         filledForm(t);
     }},
    {"126-purchases-registered",
     [](Tour& t) {
         PurchaseForm* form = filledForm(t);
         form->submit();
         // Registering is asynchronous, so the picture waits until the form reports itself
         // confirmed.
         EXPECT_TRUE(QTest::qWaitFor([&] { return form->confirmed(); }, kWait));
         t.settle();
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Purchases, ScreenTour, ::testing::ValuesIn(kPurchaseShots), shotName);

} // namespace vdr::tour
