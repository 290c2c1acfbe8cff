// The sale screen in the whole program against erp-sim, driven as a cashier does: tiles, scanned
// codes and the line buttons build the ticket; the branch's whole catalog is on hand; the stock
// guard keeps working with the server gone; a ticket suspended at one till is taken over at another.

#include "components/ui/button.h"
#include "components/ui/input.h"
#include "features/pos/catalog_column.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/held_sales_dialog.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/product_grid.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "features/pos/ticket_list.h"
#include "features/pos/variation_chooser.h"
#include "lib/json_util.h"
#include "lib/money.h"
#include "lib/sync.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QLabel>
#include <algorithm>

using namespace vdr;
using namespace vdr::test;

namespace {

constexpr qint64 kCentral = 1; // "Central Zona 1", the branch of about 1,200 products

class PosSaleE2E : public ProgramTest {
protected:
    // The branch's products as the server lists them, in its order.
    static boost::json::array branchProducts(qint64 locationId) {
        const ErpSimProcess::Session admin = sim().login();
        const auto answer =
            sim().get("connector/api/product?per_page=-1&location_id=" + std::to_string(locationId), admin);
        return answer.json().at("data").as_array();
    }
    static QString text(const boost::json::value& v, const char* key) {
        return QString::fromStdString(std::string(v.at(key).as_string()));
    }
    static const boost::json::array& variationsOf(const boost::json::value& product) {
        return product.at("product_variations").at(0).at("variations").as_array();
    }
    static double stockAt(const boost::json::value& variation, qint64 locationId) {
        for (const auto& row : variation.at("variation_location_details").as_array())
            if (row.at("location_id").to_number<qint64>() == locationId)
                return std::stod(std::string(row.at("qty_available").as_string()));
        return 0;
    }

    PosSale* openCentral() {
        if (!signIn() || !openRegister(QStringLiteral("Central Zona 1")))
            return nullptr;
        return waitForWidget<PosSale>();
    }
    static double qtyOf(PosSale* sale, qint64 variationId) {
        return sale->model().ticket().qtyOf(variationId);
    }
    static QString tileBadge(PosSale* sale, qint64 productId) {
        const ProductGridModel* tiles = sale->catalogColumn()->gridModel();
        for (int row = 0; row < tiles->rowCount(); ++row)
            if (tiles->productAt(row)->id() == productId)
                return tiles->index(row, 0).data(ProductGridModel::BadgeTextRole).toString();
        return QStringLiteral("(no tile)");
    }
};

} // namespace

TEST_F(PosSaleE2E, ACashierSellsByTileScanAndLineButtonsFromTheWholeBranch) {
    const boost::json::array products = branchProducts(kCentral);
    ASSERT_GT(products.size(), 1000u);
    // A product past the first page of 1,000, in sizes, with stock at a size other than the first
    // (and a name typed on a plain keyboard).
    const boost::json::value* sized = nullptr;
    const boost::json::value* size = nullptr;
    for (std::size_t i = 1000; i < products.size() && !size; ++i) {
        const QString name = text(products[i], "name");
        if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 127; }))
            continue;
        const boost::json::array& vars = variationsOf(products[i]);
        for (std::size_t v = 1; vars.size() > 1 && v < vars.size() && !size; ++v)
            if (stockAt(vars[v], kCentral) >= 1) {
                sized = &products[i];
                size = &vars[v];
            }
    }
    ASSERT_TRUE(size) << "the demo branch has no sized product beyond 1,000 in stock";

    sim().clearRequestLog();
    PosSale* sale = openCentral();
    ASSERT_TRUE(sale);
    // Every page of the branch's catalog, not only the first thousand.
    VDR_WAIT_EQ_T(sale->model().catalog().size(), products.size(), kWaitMs);
    EXPECT_EQ(sim().requestLog(50, "^/connector/api/product$").size(), 2u);

    // A tap on a tile, the exact SKU of another product and the barcode (sub_sku) of one size.
    ASSERT_TRUE(tapTile(text(products[1], "name"))); // cola, Q 8.00
    VDR_WAIT_EQ_T(qtyOf(sale, 2), 1.0, kWaitMs);
    ASSERT_TRUE(scan(text(products[0], "sku").toLower())); // water, Q 5.00; codes ignore case
    VDR_WAIT_EQ_T(qtyOf(sale, 1), 1.0, kWaitMs);
    auto* search = sale->catalogColumn()->search();
    EXPECT_TRUE(search->text().isEmpty()); // ready for the next scan
    EXPECT_TRUE(search->hasFocus());
    const qint64 sizeId = size->at("id").to_number<qint64>();
    ASSERT_TRUE(scan(text(*size, "sub_sku")));
    VDR_WAIT_EQ_T(qtyOf(sale, sizeId), 1.0, kWaitMs);
    EXPECT_FALSE(sale->variationChooser()->isOpen()); // the barcode named the size

    // "Agregar uno" on the cola's line.
    ASSERT_TRUE(pressRowAction(sale->ticketColumn()->lines(), text(products[1], "name"),
                               QStringLiteral("Agregar uno")));
    VDR_WAIT_EQ_T(qtyOf(sale, 2), 2.0, kWaitMs);

    const std::vector<CartLine>& lines = sale->model().ticket().lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].variationId, 2);
    EXPECT_EQ(lines[1].variationId, 1);
    EXPECT_EQ(lines[2].variationId, sizeId);
    EXPECT_EQ(lines[0].price.cents(), 800);
    EXPECT_EQ(lines[1].price.cents(), 500);
    const Money sizePrice = Money::fromWire(Num(size->at("sell_price_inc_tax")));
    EXPECT_EQ(lines[2].price, sizePrice);
    const Money total = Money::fromCents(2 * 800 + 500) + sizePrice;
    EXPECT_EQ(sale->ticketColumn()->totalLabel()->text(), fmtMoney(total, QStringLiteral("Q")));

    // A search finds a product beyond the first thousand.
    const QString farName = text(*sized, "name");
    ASSERT_TRUE(typeInto(QStringLiteral("Buscar producto o escanear código…"), farName));
    ProductGridModel* tiles = sale->catalogColumn()->gridModel();
    VDR_WAIT_TRUE_T(tiles->rowCount() >= 1, kWaitMs);
    EXPECT_EQ(tiles->productAt(0)->id(), sized->at("id").to_number<qint64>());
}

TEST_F(PosSaleE2E, WithTheServerGoneTheGuardCountsWhatASuspendedTicketHolds) {
    sim().setOverselling(false);
    PosSale* sale = openCentral();
    ASSERT_TRUE(sale);
    VDR_WAIT_TRUE_T(sale->model().blocking(), kWaitMs);
    VDR_WAIT_TRUE_T(sale->model().catalog().size() > 1000, kWaitMs);
    const boost::json::array products = branchProducts(kCentral);
    const QString rice = text(products[2], "name"); // 3 in stock at this branch
    const QString riceSku = text(products[2], "sku");
    const qint64 before = sim().lastTransactionId();

    sim().down();
    // Tickets go on being built from the device's catalog.
    ASSERT_TRUE(scan(riceSku));
    VDR_WAIT_EQ_T(qtyOf(sale, 3), 1.0, kWaitMs);
    ASSERT_TRUE(scan(riceSku));
    VDR_WAIT_EQ_T(qtyOf(sale, 3), 2.0, kWaitMs);
    ASSERT_TRUE(tapTile(text(products[0], "name")));
    VDR_WAIT_EQ_T(qtyOf(sale, 1), 1.0, kWaitMs);

    // Suspended while the server is away: the draft waits in the outbox and holds its 2 rice.
    ASSERT_TRUE(clickButton(QStringLiteral("Suspender")));
    VDR_WAIT_EQ_T(sale->model().flash(), QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."),
                  kWaitMs);
    EXPECT_TRUE(sale->model().ticket().empty());
    // Held from the moment the flash shows, so a scan right after it cannot sell them again.
    EXPECT_EQ(tileBadge(sale, 3), QStringLiteral("1 disp."));
    VDR_WAIT_EQ_T(useSync().pending(), 1, kWaitMs); // the sync badge counts the queued draft

    // 3 in the last snapshot, 2 held by the queued draft: one more sells, the next is refused.
    ASSERT_TRUE(scan(riceSku));
    VDR_WAIT_EQ_T(qtyOf(sale, 3), 1.0, kWaitMs);
    ASSERT_TRUE(scan(riceSku));
    const QString refusal = QStringLiteral("Sin stock suficiente de \"%1\": 1 disponible(s).").arg(rice);
    VDR_WAIT_EQ_T(sale->ticketColumn()->errorLine()->text(), refusal, kWaitMs);
    EXPECT_TRUE(sale->ticketColumn()->errorLine()->isVisible());
    EXPECT_EQ(qtyOf(sale, 3), 1.0);
    // "Agregar uno" on the line meets the same guard.
    sale->model().clearMessages();
    ASSERT_TRUE(pressRowAction(sale->ticketColumn()->lines(), rice, QStringLiteral("Agregar uno")));
    VDR_WAIT_EQ_T(sale->model().error(), refusal, kWaitMs);
    EXPECT_EQ(qtyOf(sale, 3), 1.0);
    EXPECT_EQ(sim().lastTransactionId(), before); // nothing reached the server
}

TEST_F(PosSaleE2E, ATicketSuspendedAtOneTillIsTakenOverAtAnother) {
    const qint64 before = sim().lastTransactionId();
    PosSale* sale = openCentral();
    ASSERT_TRUE(sale);
    VDR_WAIT_TRUE_T(sale->model().catalog().size() > 1000, kWaitMs);
    const boost::json::array products = branchProducts(kCentral);
    ASSERT_TRUE(scan(text(products[1], "sku"))); // cola
    VDR_WAIT_EQ_T(qtyOf(sale, 2), 1.0, kWaitMs);
    ASSERT_TRUE(scan(text(products[1], "sku")));
    VDR_WAIT_EQ_T(qtyOf(sale, 2), 2.0, kWaitMs);
    ASSERT_TRUE(clickButton(QStringLiteral("Suspender")));
    VDR_WAIT_EQ_T(sale->model().flash(), QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."),
                  kWaitMs);
    const boost::json::array held = sim().salesAfter(before);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].at("is_suspend").to_number<int>(), 1);
    const qint64 heldId = held[0].at("id").to_number<qint64>();
    const QString number = QStringLiteral("#%1").arg(heldId);

    // The other till, same branch: "Suspendidas" lists it and "Cobrar" on its row takes it over.
    useDevice(1);
    sale = openCentral();
    ASSERT_TRUE(sale);
    VDR_WAIT_TRUE_T(sale->model().catalog().size() > 1000, kWaitMs);
    HeldSalesButton* heldButton = sale->header()->heldSales();
    ASSERT_TRUE(clickButton(heldButton->accessibleName()));
    VDR_WAIT_TRUE_T(heldButton->dialog()->isOpen(), kWaitMs);
    ASSERT_TRUE(pressRowAction(heldButton->dialog()->list(), number, QStringLiteral("Cobrar")));
    VDR_WAIT_TRUE_T(!heldButton->dialog()->isOpen(), kWaitMs);

    QLabel* chip = sale->header()->chargingChip();
    VDR_WAIT_TRUE_T(chip->isVisible(), kWaitMs);
    EXPECT_EQ(chip->text(), QStringLiteral("Cobrando venta suspendida ") + number);
    ASSERT_EQ(sale->model().ticket().lines().size(), 1u);
    EXPECT_EQ(qtyOf(sale, 2), 2.0);
    EXPECT_EQ(sale->model().ticket().lines()[0].price.cents(), 800);
    EXPECT_FALSE(sale->ticketColumn()->suspendButton()->isEnabled());

    // Charged here, the held sale itself becomes final: no second sale appears.
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    VDR_WAIT_EQ_T(sale->model().flash(), QStringLiteral("Venta cobrada con éxito."), kWaitMs);
    const boost::json::array after = sim().salesAfter(before);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].at("id").to_number<qint64>(), heldId);
    EXPECT_EQ(std::string(after[0].at("status").as_string()), "final");
    EXPECT_EQ(after[0].at("is_suspend").to_number<int>(), 0);
    EXPECT_FALSE(chip->isVisible());
}
