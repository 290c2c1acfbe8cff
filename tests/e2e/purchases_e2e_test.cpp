// Purchases in the whole program against erp-sim: what a manager receives reaches the exact
// variation picked, and a purchase is booked once.

#include "components/ui/input.h"
#include "features/purchases/purchase_form.h"
#include "features/purchases/purchases_screen.h"
#include "features/stock/product_search_panel.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Runs a whole purchase through the real screens and checks the outcome in erp-sim. The helpers
// read the product, its variation and the supplier from the server in a session of their own, so
// the expected values don't come from the client under test. The test takes those and the starting
// stock first, fills the form, lets one send fail, repeats it, and then compares stock and the
// listed purchase. The stock has to be read before the form is sent, because the final check is a
// difference.
class PurchasesE2E : public ProgramTest {
protected:
    // Ids stay 0 and texts stay empty until variable() fills them; an empty secondSku means no
    // variation row matched the second id.
    struct Variable {
        int64_t product = 0;
        int64_t second = 0;
        std::string name;
        std::string secondSku;
    };
    // The seeded product with several variations, and its second one.
    Variable variable() {
        const boost::json::object fixture = sim().fixtures().at("products").at("variable").as_object();
        Variable v;
        v.product = fixture.at("product_id").to_number<int64_t>();
        // Index 1 is the second variation, so a purchase booked on the first one by default would
        // be caught.
        v.second = fixture.at("variation_ids").at(1).to_number<int64_t>();
        const auto session = sim().login();
        const boost::json::value answer =
            sim().get("connector/api/product/" + std::to_string(v.product), session).json();
        const boost::json::value& data = answer.at("data");
        // The answer may carry the product as a one-element array or as a bare object. The
        // reference points into `answer`, which must outlive it.
        const boost::json::object& product = (data.is_array() ? data.at(0) : data).as_object();
        v.name = std::string(product.at("name").as_string());
        // Variations sit two levels down, inside groups, so each group is scanned for the id.
        // Without a match the loop leaves secondSku as it was, empty.
        for (const auto& group : product.at("product_variations").as_array())
            for (const auto& row : group.at("variations").as_array())
                if (row.at("id").to_number<int64_t>() == v.second)
                    v.secondSku = std::string(row.at("sub_sku").as_string());
        return v;
    }
    // Gives the row in the model's present contents, or -1. A new search can change the rows, so
    // look the row up again after typing.
    static int tileOf(PurchaseForm& form, int64_t variation) {
        ProductSearchModel& tiles = form.search()->model();
        for (int r = 0; r < tiles.rowCount(); ++r)
            if (tiles.choiceAt(r).variationId == variation)
                return r;
        return -1;
    }
    // Answers the text the supplier select is expected to show: the business name if there is one,
    // otherwise the contact's name.
    QString supplierName() {
        const int64_t id = sim().fixtures().at("supplier_id").to_number<int64_t>();
        const auto session = sim().login();
        const boost::json::value answer =
            sim().get("connector/api/contactapi?type=supplier&per_page=300", session).json();
        for (const auto& c : answer.at("data").as_array())
            if (c.at("id").to_number<int64_t>() == id) {
                // if_contains gives a null pointer for a missing key, so the checks run in this
                // order: key present, value a string, string not empty.
                const auto* business = c.as_object().if_contains("supplier_business_name");
                return QString::fromStdString(
                    std::string(business && business->is_string() && !business->as_string().empty()
                                    ? business->as_string()
                                    : c.at("name").as_string()));
            }
        // Reached when the seeded supplier is not among the contacts returned; the caller asserts
        // on the empty text.
        return {};
    }
};

} // namespace

TEST_F(PurchasesE2E, ReceivingTheSecondVariationRaisesItsStockOnce) {
    const Variable v = variable();
    ASSERT_FALSE(v.secondSku.empty());
    const QString supplier = supplierName();
    ASSERT_FALSE(supplier.isEmpty());

    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/purchases")));
    ASSERT_TRUE(clickButton(QStringLiteral("Nueva compra")));
    auto* form = waitForWidget<PurchaseForm>();
    ASSERT_NE(form, nullptr);
    // The location is optional and is dereferenced on the next line, so the test must stop here if
    // the form has none.
    ASSERT_TRUE(form->draft().locationId.has_value());
    const int64_t location = *form->draft().locationId;
    const double before = sim().stock(v.second, location);
    // NaN equals nothing, not even itself, so without this guard the final stock comparison would
    // fail with no hint of the cause.
    ASSERT_FALSE(std::isnan(before));

    // The second variation, found by its own code and picked with the keyboard, three units.
    VDR_WAIT_TRUE(form->search()->model().rowCount() > 0);
    ASSERT_TRUE(typeInto(QStringLiteral("Buscar producto a comprar…"), QString::fromStdString(v.secondSku)));
    int row = -1;
    // The assignment sits inside the polled condition so that `row` keeps the index from the poll
    // that succeeded; until then tileOf gives -1.
    VDR_WAIT_TRUE((row = tileOf(*form, v.second)) >= 0);
    // Down into the tiles, down to that variation, Enter.
    QTest::keyClick(form->search()->field(), Qt::Key_Down);
    // The first Down lands on row 0, so `row` more presses reach the tile: none for row 0, two for
    // row 2.
    for (int i = 0; i < row; ++i)
        QTest::keyClick(form->search()->list(), Qt::Key_Down);
    QTest::keyClick(form->search()->list(), Qt::Key_Return);
    // Must be an ASSERT, since the next checks index lines[0].
    ASSERT_EQ(form->draft().lines.size(), 1u);
    EXPECT_EQ(form->draft().lines[0].item.variationId, v.second);
    // Picking the tile gave one unit; these two presses bring the line to 3.
    ASSERT_TRUE(clickButton(QStringLiteral("Agregar uno")));
    ASSERT_TRUE(clickButton(QStringLiteral("Agregar uno")));
    ASSERT_TRUE(typeInto(QStringLiteral("Costo"), QStringLiteral("41.50")));
    // The select is named "Proveedor" once the suppliers are there.
    ASSERT_TRUE(choose(QStringLiteral("Proveedor"), supplier));

    // The first attempt never reaches the server: the form stays as filled.
    sim().dropNext("connector/api/purchase$", 1, "POST");
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar compra")));
    ASSERT_NE(waitForWidget<QLabel>([](QLabel* l) {
                  return l->objectName() == QStringLiteral("purchaseError") &&
                         l->text() == QStringLiteral("No se pudo registrar la compra.");
              }),
              nullptr);
    // The failed send must not clear or change the line, because the second press sends what the
    // form still holds.
    EXPECT_EQ(form->draft().lines[0].quantity, 3);
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar compra")));
    ASSERT_NE(
        waitForWidget<QLabel>([](QLabel* l) { return l->text() == QStringLiteral("Compra registrada"); }),
        nullptr);
    // A purchase booked twice would show here as before + 6.
    EXPECT_EQ(sim().stock(v.second, location), before + 3);

    // Back on the list, the new purchase is there at once, with the price typed.
    ASSERT_TRUE(clickButton(QStringLiteral("Ver compras")));
    auto* screen = waitForWidget<PurchasesScreen>();
    ASSERT_NE(screen, nullptr);
    // The order of the conditions matters: each one guards the indexing done by the next while the
    // list is still filling.
    VDR_WAIT_TRUE(screen->rows().rowCount() > 0 && screen->rows().at(0)->purchaseLines().size() == 1 &&
                  screen->rows().at(0)->purchaseLines()[0].variationId() == std::optional<qint64>(v.second));
    // The typed 41.50 comes back as 4150 cents, compared as a whole number so no rounding can blur
    // it.
    EXPECT_EQ(screen->rows().at(0)->purchaseLines()[0].money("purchase_price").cents(), 4150);
}
