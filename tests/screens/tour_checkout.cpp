// The screenshot tour of charging a ticket: the payment dialog in its states over the sale screen,
// and the lines the sale screen shows after a charge.

#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/pos/catalog_column.h"
#include "features/pos/checkout.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_sale.h"
#include "features/pos/product_grid.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "lib/pos_store.h"
#include "lib/secure_store.h"
#include "tour_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace vdr::tour {
namespace {

// The sale screen at Central Zona 1 in a window of its own, with water (Q 5.00) and cola (Q 8.00)
// on the ticket.
PosSale* saleOfThirteen(Tour& t) {
    t.signIn("cajero", "cajero123");
    OpenRegister reg;
    reg.id = 1;
    reg.locationId = 1;
    reg.locationName = QStringLiteral("Central Zona 1");
    reg.openedAt = clock::nowMs();
    auto* sale = new PosSale(reg);
    sale->resize(1280, 832);
    sale->show();
    t.capture(sale);
    // A catalog that merely has something in it is not enough here: the wait asks for more than
    // 1000 products and for a customer, so the taps that follow find both in place.
    EXPECT_TRUE(QTest::qWaitFor(
        [sale] { return sale->model().catalog().size() > 1000 && sale->model().customer(); }, kWait));
    // Products 1 and 2 make 5.00 + 8.00 = 13.00, the total that the amounts typed in the stages
    // below are chosen against.
    for (qint64 id : {1, 2})
        Q_EMIT sale->catalogColumn()->grid()->productTapped(id);
    EXPECT_TRUE(QTest::qWaitFor([sale] { return sale->model().ticket().lines().size() == 2; }, kWait));
    t.settle();
    return sale;
}

PosSale* paying(Tour& t) {
    PosSale* sale = saleOfThirteen(t);
    // The card terminals are awaited before the dialog opens, so stages that pay by card find them
    // listed.
    EXPECT_TRUE(QTest::qWaitFor([sale] { return !sale->checkout().terminals().empty(); }, kWait));
    for (QAbstractButton* b : sale->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == QStringLiteral("Cobrar"))
            QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([sale] { return sale->paymentDialog()->isOpen(); }, kWait));
    t.settle();
    return sale;
}

template <typename T> T* named(PosSale* sale, const QString& name) {
    // The search starts at the dialog's panel and gives null when no child has that name and type,
    // so the helpers below assert before they use the result.
    return sale->paymentDialog()->modal().panel()->findChild<T*>(name);
}

void typeAmount(PosSale* sale, int row, const QString& text) {
    QLineEdit* field = named<QLineEdit>(sale, QStringLiteral("paymentAmount%1").arg(row));
    ASSERT_TRUE(field);
    field->setFocus();
    // Selecting everything first makes the typed text replace the amount already in the field
    // instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, text);
}

void chooseMethod(PosSale* sale, int row, const QString& label) {
    auto* box = named<QComboBox>(sale, QStringLiteral("paymentMethod%1").arg(row));
    ASSERT_TRUE(box);
    // findText gives -1 for a label that is not in the list, which would leave the box with no
    // choice, so the label must match the screen's text exactly.
    box->setCurrentIndex(box->findText(label));
}

void click(PosSale* sale, const QString& name) {
    auto* b = named<QAbstractButton>(sale, name);
    ASSERT_TRUE(b);
    QTest::mouseClick(b, Qt::LeftButton);
}

void waitForFlash(Tour& t, PosSale* sale) {
    // The message and the empty ticket are both required, as together they show that the charge
    // went through and the sale was put away.
    VDR_WAIT_TRUE_T(!sale->model().flash().isEmpty() && sale->model().ticket().empty(), kWait);
    t.settle();
}

const std::vector<Shot> kCheckoutShots{
    {"70-checkout-cash-change",
     [](Tour& t) {
         PosSale* sale = paying(t);
         // 20.00 against a total of 13.00 leaves 7.00 of change to show.
         typeAmount(sale, 0, QStringLiteral("20.00"));
         t.settle();
     }},
    {"71-checkout-split",
     [](Tour& t) {
         PosSale* sale = paying(t);
         // 5.00 of the 13.00 goes in cash, leaving 8.00 for the second row. That row is the result
         // of the split, so the click must come before its method is chosen.
         typeAmount(sale, 0, QStringLiteral("5.00"));
         click(sale, QStringLiteral("paymentSplit"));
         chooseMethod(sale, 1, QStringLiteral("Tarjeta"));
         t.settle();
     }},
    {"72-checkout-pending",
     [](Tour& t) {
         PosSale* sale = paying(t);
         // 10.00 against 13.00 leaves 3.00 unpaid.
         typeAmount(sale, 0, QStringLiteral("10.00"));
         t.settle();
     }},
    {"73-checkout-terminals",
     [](Tour& t) {
         PosSale* sale = paying(t);
         chooseMethod(sale, 0, QStringLiteral("Tarjeta"));
         t.settle();
     }},
    {"74-checkout-approved-charge",
     [](Tour& t) {
         PosSale* sale = paying(t);
         chooseMethod(sale, 0, QStringLiteral("Tarjeta"));
         // The card is approved, then the sale cannot be recorded: the charge stays with the ticket.
         t.sim().failNext("^/connector/api/sell$", 500, 1, nullptr, "POST");
         click(sale, QStringLiteral("paymentTerminal0"));
         // Waiting for the charge alone would be too early: the picture also needs the failed
         // sale's error, and the submission to be over.
         VDR_WAIT_TRUE_T(sale->checkout().approvedCharge() && !sale->model().error().isEmpty() &&
                             !sale->checkout().submitting(),
                         kWait);
         t.settle();
     }},
    {"75-checkout-charged",
     [](Tour& t) {
         PosSale* sale = paying(t);
         click(sale, QStringLiteral("paymentConfirm"));
         waitForFlash(t, sale);
     }},
    {"76-checkout-offline",
     [](Tour& t) {
         PosSale* sale = paying(t);
         // The server goes down only once the dialog is open, so that everything loaded on the way
         // there is already in place.
         t.sim().down();
         click(sale, QStringLiteral("paymentConfirm"));
         waitForFlash(t, sale);
     }},
    {"77-checkout-print-failure",
     [](Tour& t) {
         PosSale* sale = paying(t);
         // Automatic printing is switched on and the printer set to fail before the confirmation,
         // since the charge is what sets off the print.
         QCoro::waitFor(secureStore().set(STORE_KEYS.autoPrint, boost::json::value(true)));
         TestClient::latest()->printer().failWith(QStringLiteral("La impresora \"Caja\" no responde."));
         click(sale, QStringLiteral("paymentConfirm"));
         waitForFlash(t, sale);
         // The print error is awaited on its own, because the flash and the empty ticket do not
         // prove that printing has been tried.
         VDR_WAIT_TRUE_T(sale->model().error().startsWith(QStringLiteral("No se pudo imprimir: ")), kWait);
     }},
};

} // namespace

// The shots run through the test body that tour.cpp defines for ScreenTour; only the list and the
// prefix belong to this file.
INSTANTIATE_TEST_SUITE_P(Checkout, ScreenTour, ::testing::ValuesIn(kCheckoutShots), shotName);

} // namespace vdr::tour
