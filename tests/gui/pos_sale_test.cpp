/*
 * Drives the point-of-sale screen with clicks, keys and emitted signals, and checks the ticket,
 * the visible texts, the focus and what reaches the device's storage. A scripted server answers
 * each request from fields of the fixture, so a test shapes the branch by setting those fields
 * before it opens the screen, or changes them midway to drop the connection. The usual path is
 * open, then ready, then actions through the helpers, with results read back from the sale model
 * and the widgets. Adding to the ticket may finish later than the tap or key that started it, so
 * most such steps wait for the expected lines instead of reading them at once. Setup and teardown
 * change and restore process-wide state: the theme's animations, the timings, the clock and the
 * signed-in session.
 */
#include "components/ui/button.h"
#include "components/ui/filter_picker.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/pos/catalog_column.h"
#include "features/pos/customer_bar.h"
#include "features/pos/customer_picker_dialog.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_reference.h"
#include "features/pos/pos_sale.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/product_grid.h"
#include "features/pos/register_close_dialog.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "features/pos/ticket_list.h"
#include "features/pos/variation_chooser.h"
#include "hooks/use_catalog.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/offline_db.h"
#include "lib/outbox.h"
#include "lib/pos_store.h"
#include "lib/query/query_client.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/full_disk.h"
#include "support/scripted_server.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// The branch used throughout: the stock entries in kProducts carry location_id 3 and reg() opens
// the register there, so changing one without the others would detach the stock figures from the
// screen.
constexpr qint64 kLocation = 3;
// One hour in milliseconds, the unit of the clock; 25 * kHour is an age just past one day.
constexpr qint64 kHour = 3'600'000;

// A small branch: a tracked single product with a barcode and a group price, a shirt in three
// sizes, an untracked bag, and a second water so "agua" matches two products.
const char* kProducts = R"([
  {"id":1,"name":"Agua pura","sku":"AG-1","enable_stock":1,"category_id":5,"brand_id":8,
   "product_variations":[{"variations":[{"id":11,"name":"DUMMY","sub_sku":"7401000000011",
     "sell_price_inc_tax":"5.00","group_prices":[{"price_group_id":2,"price_inc_tax":"4.50"}],
     "variation_location_details":[{"location_id":3,"qty_available":"5"}]}]}]},
  {"id":2,"name":"Camisa","sku":"CAM","enable_stock":1,"category_id":6,
   "product_variations":[{"variations":[
     {"id":21,"name":"S","sub_sku":"CAM-S","sell_price_inc_tax":"50","variation_location_details":[{"location_id":3,"qty_available":2}]},
     {"id":22,"name":"M","sub_sku":"CAM-M","sell_price_inc_tax":"50","variation_location_details":[{"location_id":3,"qty_available":0}]},
     {"id":23,"name":"L","sub_sku":"CAM-L","sell_price_inc_tax":"55","variation_location_details":[{"location_id":3,"qty_available":4}]}]}]},
  {"id":3,"name":"Bolsa","sku":"BO-1","enable_stock":0,
   "product_variations":[{"variations":[{"id":31,"name":"DUMMY","sell_price_inc_tax":"1"}]}]},
  {"id":4,"name":"Agua mineral","sku":"AM-1","enable_stock":1,
   "product_variations":[{"variations":[{"id":41,"name":"DUMMY","sell_price_inc_tax":"7",
     "variation_location_details":[{"location_id":3,"qty_available":50}]}]}]}
])";

// The reply fields are declared before the server because its handler reads them: they are built
// first and destroyed last. The client follows the server since it is created from the server's
// origin, and TearDown releases it while the server still exists.
struct PosSaleTest : ::testing::Test {
    // While true, requests are still received and recorded but the connection closes with no
    // reply, which the program sees as a lost network.
    bool down = false;
    // Sent as allow_overselling: 1 lets a sale go past the stock, 0 turns on blocking mode.
    int overselling = 1;
    QByteArray stockBody = R"({"data":[]})";
    QByteArray priceGroups = R"({"data":[]})";
    QByteArray categories = R"({"data":[]})";
    // The default customer is deliberately second in the list, so a screen that merely took the
    // first contact would show Juan and fail the opening test.
    QByteArray contacts =
        R"({"data":[{"id":70,"name":"Juan"},{"id":1,"name":"Consumidor Final","contact_id":"CF"}]})";
    ScriptedServer server{[this](const RecordedRequest& r) {
        return answer(r);
    }};
    std::unique_ptr<TestClient> client;

    // Picks the reply by the start of the request target, first match wins. The fields are read on
    // each call, so a value changed during a test shows in the next answer.
    ScriptedReply answer(const RecordedRequest& r) {
        const QByteArray t = r.target;
        // Anything not matched below gets a 404, including a GET on the sell endpoint, since that
        // branch accepts just POST.
        ScriptedReply reply = ScriptedReply::json(404, "{}");
        // The question mark matters: without it this prefix would also catch product-stock-report
        // and answer a stock reading with the catalog.
        if (t.startsWith("/connector/api/product?"))
            reply = ScriptedReply::json(200, "{\"data\":" + QByteArray(kProducts) + "}");
        else if (t.startsWith("/connector/api/business-details"))
            reply = ScriptedReply::json(200, R"({"data":{"pos_settings":{"allow_overselling":)" +
                                                 QByteArray::number(overselling) + "}}}");
        else if (t.startsWith("/connector/api/contactapi"))
            reply = ScriptedReply::json(200, contacts);
        else if (t.startsWith("/connector/api/user"))
            reply = ScriptedReply::json(200, R"({"data":[{"id":4,"first_name":"Ana","last_name":"López"}]})");
        else if (t.startsWith("/connector/api/selling-price-group"))
            reply = ScriptedReply::json(200, priceGroups);
        else if (t.startsWith("/connector/api/taxonomy") && r.method == "GET")
            reply = ScriptedReply::json(200, categories);
        else if (t.startsWith("/connector/api/taxonomy") && r.method == "POST") {
            // Creating a category also changes the list, so a later GET of the taxonomy includes
            // id 9 just as a server that had stored it would. The reply is fixed: whatever name is
            // posted, "Ropa" comes back.
            categories = R"({"data":[{"id":5,"name":"Bebidas"},{"id":9,"name":"Ropa"}]})";
            reply = ScriptedReply::json(200, R"({"data":{"id":9,"name":"Ropa"}})");
        } else if (t.startsWith("/connector/api/brand"))
            reply = ScriptedReply::json(200, R"({"data":[]})");
        else if (t.startsWith("/connector/api/product-stock-report"))
            reply = ScriptedReply::json(200, stockBody);
        else if (t.startsWith("/connector/api/sell") && r.method == "POST")
            reply = ScriptedReply::json(200, R"({"data":[{"id":501,"invoice_no":"0501"}]})");
        else if (t.startsWith("/api/pos/cash-register/"))
            reply = ScriptedReply::json(200, R"({"data":{"id":7}})");
        // Set after the branch is chosen, so it covers all endpoints alike. A category POST still
        // changes the list above even when its answer is withheld.
        reply.closeWithoutAnswer = down;
        return reply;
    }

    // The order counts: the client is created before the stores are used, and the session is
    // hydrated last, once the token, tenant, user and business it starts from have been written.
    void SetUp() override {
        ui::installTheme(*qApp);
        // Without animations dialogs open and close at once, so tests can check them without
        // waiting. The keyboard test turns them on again for itself.
        ui::setAnimationsEnabled(false);
        // Requests to a dropped server are retried; a backoff of 1 ms keeps those tests short.
        timings().retryBackoffMs = 1;
        client = std::make_unique<TestClient>(server.origin());
        client->useTestOrigin();
        useAuth().setRefreshers({});
        awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
        awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
        awaitTask(
            secureStore().set(STORE_KEYS.user, json::value{{"id", 4}, {"name", "Ana"}, {"role", "Cajero"}}));
        // The currency symbol stored here is the "Q" in the totals that the tests compare, such as
        // "Q 5.00".
        awaitTask(secureStore().set(STORE_KEYS.business,
                                    json::value{{"name", "Tienda"}, {"currency_symbol", "Q"}}));
        awaitTask(useAuth().hydrate());
    }
    // Waits for background reads before the client goes, then puts back the timings, clock and
    // animations, which outlive the fixture and would otherwise leak into the next test. The
    // screens are gone by now, being locals of the test bodies.
    void TearDown() override {
        awaitQuiet();
        settleClient();
        client.reset();
        timings() = Timings{};
        clock::setForTesting({});
        ui::setAnimationsEnabled(true);
    }

    // Reads the screen left running (a background stock reading, a retried reference list) land
    // before the client's services go away under them.
    void awaitQuiet() {
        // True if at least one query in the client is still being fetched; the loop visits them
        // all and combines their flags.
        const auto fetching = [] {
            bool any = false;
            queryClient().forEach(
                [&any](const QueryKey&, const QueryState& state) { any |= state.isFetching; });
            return any;
        };
        // Quiet means one 50 ms round with no new request and nothing fetching at its end. The
        // request count is needed too, because a fetch could start and finish inside a single
        // round. After 40 rounds, about 2 seconds, it gives up without failing the test.
        for (int round = 0; round < 40; ++round) {
            const std::size_t before = server.requests().size();
            QTest::qWait(50);
            if (server.requests().size() == before && !fetching())
                return;
        }
    }

    // The open register handed to the screen. Its id 7 agrees with the one in the server's
    // cash-register reply, and the location name appears in the header chip.
    static OpenRegister reg() {
        OpenRegister r;
        r.id = 7;
        r.locationId = kLocation;
        r.locationName = QStringLiteral("Centro");
        r.openedAt = 1;
        return r;
    }

    // Shows the screen at a width that gives two columns by default. The window has to be active
    // before the test goes on, because Qt reports hasFocus() as true just for a widget in the
    // active window. The caller owns the screen and it must die before TearDown resets the client.
    std::unique_ptr<PosSale> open(int width = 1280) {
        auto sale = std::make_unique<PosSale>(reg());
        sale->resize(width, 800);
        sale->show();
        sale->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sale.get()));
        return sale;
    }

    // Waits for the branch's catalog and the reference answers the sale screen works with.
    void ready(PosSale& s) {
        // Four is the number of products in kProducts. The other two waits cover the default
        // customer and the overselling rule, which arrive in separate answers. A test whose
        // contacts hold no default customer can't call this, as the second wait would never be
        // met.
        VDR_WAIT_EQ(s.model().catalog().size(), size_t(4));
        VDR_WAIT_TRUE(s.model().customer().has_value());
        VDR_WAIT_TRUE(s.reference()->allowOverselling().has_value());
    }

    static ui::Input* search(PosSale& s) { return s.catalogColumn()->search(); }
    // Replaces the whole text and presses Enter, as a finished scan would leave it. The field
    // needn't have the focus, since the key is sent straight to it.
    static void enter(PosSale& s, const QString& text) {
        search(s)->setText(text);
        QTest::keyClick(search(s), Qt::Key_Return);
    }
    // Emits the grid's own signal, so the tap doesn't depend on where the tile is drawn or whether
    // it is scrolled into view. The screen may add the product later, so callers wait for the
    // lines.
    static void tap(PosSale& s, qint64 productId) {
        Q_EMIT s.catalogColumn()->grid()->productTapped(productId);
    }

    using Line = std::pair<qint64, double>;
    // Reduces the ticket to variation id and quantity in line order, so one comparison checks
    // contents, quantities and sequence together. The id is the variation's, not the product's:
    // Agua pura is 11, not 1.
    static std::vector<Line> lines(const PosSale& s) {
        std::vector<Line> out;
        for (const CartLine& l : s.model().ticket().lines())
            out.emplace_back(l.variationId, l.qty);
        return out;
    }
    // Searches the rows the grid currently shows, so a product hidden by a search or filter gives
    // "<not shown>", which turns up readably in a failed comparison.
    static QString badgeOf(PosSale& s, qint64 productId) {
        ProductGridModel* m = s.catalogColumn()->gridModel();
        for (int row = 0; row < m->rowCount(); ++row)
            if (m->data(m->index(row), ProductGridModel::ProductIdRole).toLongLong() == productId)
                return m->data(m->index(row), ProductGridModel::BadgeTextRole).toString();
        return QStringLiteral("<not shown>");
    }
    // "Cerrar caja" opens the cash count; its own "Cerrar caja" closes with the amount prefilled.
    static void confirmClose(PosSale& s) {
        // ASSERT macros return from the function they stand in, which is why this helper is void;
        // a failure here leaves the helper and the calling test continues.
        ASSERT_TRUE(s.closeDialog()->isOpen());
        auto* confirm =
            s.closeDialog()->modal().footer()->findChild<ui::Button*>(QStringLiteral("closeConfirm"));
        ASSERT_TRUE(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
    }
    // Counts recorded requests whose target starts with the prefix, including those made while the
    // server was down; each true comparison adds one.
    int requestsTo(const char* prefix) const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            n += r.target.startsWith(prefix);
        return n;
    }
};

} // namespace

TEST_F(PosSaleTest, OpensWithTheRegisterTheDefaultCustomerAndTheFocusInTheSearch) {
    auto s = open();
    ready(*s);
    EXPECT_EQ(s->header()->registerChip()->text(), QStringLiteral("Caja abierta · Centro"));
    EXPECT_FALSE(s->header()->chargingChip()->isVisible());
    EXPECT_EQ(s->model().customer()->name(), QStringLiteral("Consumidor Final"));
    EXPECT_EQ(search(*s)->placeholderText(), QStringLiteral("Buscar producto o escanear código…"));
    // Focus is waited for because it may settle after the window becomes active, later than the
    // checks above.
    VDR_WAIT_TRUE(search(*s)->hasFocus());
    EXPECT_TRUE(s->twoColumns());
    EXPECT_EQ(s->ticketColumn()->width(), PosSale::kTicketWidth);
    EXPECT_TRUE(s->ticketColumn()->emptyState()->isVisible());
    EXPECT_FALSE(s->ticketColumn()->cancelButton()->isVisible());
    EXPECT_FALSE(s->ticketColumn()->chargeButton()->isEnabled());
    EXPECT_FALSE(s->ticketColumn()->suspendButton()->isEnabled());
    // Accessible names are the visible texts; the keys are in the tooltips.
    EXPECT_EQ(s->ticketColumn()->suspendButton()->accessibleName(), QStringLiteral("Suspender"));
    EXPECT_EQ(s->ticketColumn()->suspendButton()->toolTip(), QStringLiteral("Suspender (F9)"));
    EXPECT_EQ(s->ticketColumn()->chargeButton()->toolTip(), QStringLiteral("Cobrar (F12)"));
    EXPECT_EQ(s->header()->closeButton()->accessibleName(), QStringLiteral("Cerrar caja"));
    // No price groups, one user: only the agent drop-down.
    VDR_WAIT_TRUE(s->ticketColumn()->agentSelect()->isVisible());
    EXPECT_FALSE(s->ticketColumn()->priceGroupSelect()->isVisible());
    // The single user sits at index 1, with the label joined from first_name and last_name.
    EXPECT_EQ(s->ticketColumn()->agentSelect()->itemText(1), QStringLiteral("Ana López"));
}

TEST_F(PosSaleTest, TapsAndScansAddOneProductEachAndAnAmbiguousEnterSaysSo) {
    auto s = open();
    ready(*s);
    tap(*s, 1);
    // Product 1 has a single variation, so the tap adds variation 11 directly, with no chooser.
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 1}}));
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 5.00"));
    EXPECT_TRUE(s->ticketColumn()->cancelButton()->isVisible());
    EXPECT_TRUE(s->ticketColumn()->chargeButton()->isEnabled());

    // A scanner types the barcode and Enter: one more of that product, and the field is ready
    // for the next scan.
    enter(*s, QStringLiteral("7401000000011"));
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 2}}));
    EXPECT_EQ(search(*s)->text(), QString());
    EXPECT_TRUE(search(*s)->hasFocus());

    // The exact code of one size sells that size, with no chooser.
    enter(*s, QStringLiteral("cam-l "));
    // The typed code is in lower case with a trailing space while the catalog has "CAM-L", so
    // matching must ignore both. The new line goes after the existing one.
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 2}, {23, 1}}));
    EXPECT_FALSE(s->variationChooser()->isOpen());

    // Two products shown: nothing added, the hint under the field, the text kept for a fix.
    enter(*s, QStringLiteral("agua"));
    // "agua" is part of the names of products 1 and 4 and the exact code of neither, so there is
    // no single product to add.
    VDR_WAIT_TRUE(s->catalogColumn()->hint()->isVisible());
    EXPECT_EQ(s->catalogColumn()->hint()->text(), QStringLiteral("Sin coincidencia exacta para «agua»."));
    EXPECT_EQ(search(*s)->text(), QStringLiteral("agua"));
    EXPECT_EQ(lines(*s).size(), 2u);
    EXPECT_FALSE(s->ticketColumn()->errorLine()->isVisible()); // said once, under the field

    // Text set through the accessibility layer searches as typing does; the one product shown
    // is then what Enter adds.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(search(*s));
    ASSERT_TRUE(field && field->editableTextInterface());
    // Replaces the range from 0 to the current length, 4 for "agua", so nothing of the old search
    // remains in front of the new text.
    field->editableTextInterface()->replaceText(0, int(search(*s)->text().size()), QStringLiteral("bols"));
    EXPECT_EQ(search(*s)->text(), QStringLiteral("bols"));
    EXPECT_FALSE(s->catalogColumn()->hint()->isVisible());
    EXPECT_EQ(s->catalogColumn()->gridModel()->rowCount(), 1);
    QTest::keyClick(search(*s), Qt::Key_Return);
    // "bols" is no exact code, but it leaves one row in the grid, Bolsa, whose one variation is
    // 31.
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 2}, {23, 1}, {31, 1}}));

    // Escape clears the search.
    search(*s)->setText(QStringLiteral("zzz"));
    // First proves that the search hides all the products, so the four rows after Escape show that
    // the filter was lifted as well as the text cleared.
    EXPECT_EQ(s->catalogColumn()->gridModel()->rowCount(), 0);
    QTest::keyClick(search(*s), Qt::Key_Escape);
    EXPECT_EQ(search(*s)->text(), QString());
    EXPECT_EQ(s->catalogColumn()->gridModel()->rowCount(), 4);
}

TEST_F(PosSaleTest, AProductWithSizesOpensTheChooserAndARowAddsThatSize) {
    auto s = open();
    ready(*s);
    tap(*s, 2);
    VDR_WAIT_TRUE(s->variationChooser()->isOpen());
    EXPECT_EQ(s->variationChooser()->modal()->title(), QStringLiteral("Camisa"));
    QStringList texts;
    for (QPushButton* row : s->variationChooser()->rows()) {
        texts << row->text();
        EXPECT_EQ(row->accessibleName(), row->text());
    }
    // Stock comes from the entries for location 3: 2, 0 and 4. A size with none left is still
    // listed, marked "Agotado".
    EXPECT_EQ(texts,
              (QStringList{"S · Q 50.00 · 2 disp.", "M · Q 50.00 · Agotado", "L · Q 55.00 · 4 disp."}));
    // Opening the chooser adds nothing by itself; the line appears once a size is picked.
    EXPECT_TRUE(lines(*s).empty());

    QTest::mouseClick(s->variationChooser()->rows()[2], Qt::LeftButton);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{23, 1}}));
    EXPECT_FALSE(s->variationChooser()->isOpen());
    EXPECT_EQ(s->model().ticket().lines()[0].name(), QStringLiteral("Camisa (L)"));
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 55.00"));

    // Enter on a focused row adds it too.
    enter(*s, QStringLiteral("cam")); // the sku names the product, not one size
    VDR_WAIT_TRUE(s->variationChooser()->isOpen());
    ASSERT_EQ(s->variationChooser()->rows().size(), 3u);
    // Row 0 is S, variation 21. It lands after 23, so the ticket keeps the order of adding, not
    // that of the ids or the chooser.
    QTest::keyClick(s->variationChooser()->rows()[0], Qt::Key_Return);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{23, 1}, {21, 1}}));
    EXPECT_FALSE(s->variationChooser()->isOpen());
}

TEST_F(PosSaleTest, BlockingModeRefusesBeyondTheLiveStockAndSaysWhatIsLeft) {
    // Both fields are set before the screen opens, so its first answers already carry them. The
    // catalog says 5 of variation 11 and the live report says 1: a refusal at the second unit
    // shows that the live figure decides.
    overselling = 0;
    stockBody = R"({"data":[{"product_id":1,"variation_id":11,"stock":"1"}]})";
    auto s = open();
    ready(*s);
    VDR_WAIT_TRUE(s->model().blocking());
    tap(*s, 1);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 1}}));
    // One unit is on the ticket and one is in stock, so the second tap asks for 2 and is refused
    // with the line unchanged.
    tap(*s, 1);
    VDR_WAIT_TRUE(s->ticketColumn()->errorLine()->isVisible());
    EXPECT_EQ(s->ticketColumn()->errorLine()->text(),
              QStringLiteral("Sin stock suficiente de \"Agua pura\": 1 disponible(s)."));
    EXPECT_EQ(lines(*s), (std::vector<Line>{{11, 1}}));
    // Two taps needed a stock figure but one request was made, so the second was judged from the
    // reading already held.
    EXPECT_EQ(requestsTo("/connector/api/product-stock-report"), 1); // the reading serves 8 s
    // The badge follows the live reading, 1, not the catalog's 5, and the unit on the ticket isn't
    // subtracted from it.
    EXPECT_EQ(badgeOf(*s, 1), QStringLiteral("1 disp."));

    // "+" on the line is judged the same way; "−" then empties it, which clears nothing else.
    Q_EMIT s->ticketColumn()->lines()->increaseLine(11);
    // A refusal leaves the line as it was, so there is no change to wait for; the short pause
    // gives a wrong increase time to show.
    QTest::qWait(20);
    EXPECT_EQ(lines(*s), (std::vector<Line>{{11, 1}}));
    // An untracked product is never blocked, and an add that passes clears the error.
    tap(*s, 3);
    VDR_WAIT_EQ(lines(*s).size(), 2u);
    EXPECT_FALSE(s->ticketColumn()->errorLine()->isVisible());
}

TEST_F(PosSaleTest, LineButtonsChangeTheQuantityAndTheBinRemovesTheLine) {
    auto s = open();
    ready(*s);
    // Product 4 has 50 in stock and overselling is allowed by default, so nothing here is refused
    // and the test sees plain quantity changes. The two taps merge into one line of 2.
    tap(*s, 4);
    tap(*s, 4);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{41, 2}}));
    TicketListView* view = s->ticketColumn()->lines();
    Q_EMIT view->increaseLine(41);
    Q_EMIT view->increaseLine(41); // two quick taps: neither is lost
    // 2 + 1 + 1 = 4 units at 7 each, which gives the Q 28.00 below. Were the second tap computed
    // from the quantity before the first, the line would stop at 3.
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{41, 4}}));
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 28.00"));
    Q_EMIT view->decreaseLine(41);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{41, 3}}));
    EXPECT_FALSE(s->header()->closeButton()->isEnabled()); // not with lines on the ticket
    Q_EMIT view->removeLine(41);
    VDR_WAIT_TRUE(lines(*s).empty());
    EXPECT_TRUE(s->ticketColumn()->emptyState()->isVisible());
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 0.00"));
    EXPECT_TRUE(s->header()->closeButton()->isEnabled());
}

TEST_F(PosSaleTest, ACustomerWithAPriceGroupRepricesTheTicket) {
    // Group id 2 is the one that variation 11 has a price for, 4.50 against the usual 5.00. With
    // the default empty list the price group drop-down stays hidden.
    priceGroups = R"({"data":[{"id":2,"name":"Mayorista"}]})";
    auto s = open();
    ready(*s);
    VDR_WAIT_TRUE(s->ticketColumn()->priceGroupSelect()->isVisible());
    tap(*s, 1);
    VDR_WAIT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 5.00"));
    // The contact's selling_price_group_id of 2 selects the group. The checks that follow don't
    // wait, so the ticket must be re-priced before the signal returns.
    Q_EMIT s->ticketColumn()->customerBar()->customerChosen(
        Contact(json::object{{"id", 80}, {"name", "Distribuidora"}, {"selling_price_group_id", 2}}));
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 4.50"));
    EXPECT_EQ(s->ticketColumn()->priceGroupSelect()->currentText(), QStringLiteral("Mayorista"));
    // Both drop-downs show their whole placeholder in the 400 px column.
    VDR_WAIT_TRUE(s->ticketColumn()->agentSelect()->isVisible());
    // A width below the size hint would cut the text; the object name in the message tells which
    // of the two failed.
    for (ui::Select* select : {s->ticketColumn()->priceGroupSelect(), s->ticketColumn()->agentSelect()})
        EXPECT_GE(select->width(), select->sizeHint().width()) << select->objectName().toStdString();
    EXPECT_TRUE(s->ticketColumn()->customerBar()->accessibleName().contains(QStringLiteral("Distribuidora")));

    // The cashier's own choice in the drop-down re-prices again.
    s->ticketColumn()->priceGroupSelect()->setCurrentIndex(0);
    EXPECT_EQ(s->model().priceGroup(), std::nullopt);
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 5.00"));
}

TEST_F(PosSaleTest, TakingOverAHeldSaleShowsItsChipAndCancellingDropsIt) {
    auto s = open();
    ready(*s);
    // A line is put on the ticket first so the test can show that taking over a held sale replaces
    // it instead of adding to it.
    tap(*s, 4);
    VDR_WAIT_EQ(lines(*s).size(), 1u);
    // Chosen to differ from the catalog: the price 4.75 isn't the 5.00 sold today, and product 99
    // isn't in the catalog at all.
    const Sell held(json::parse(R"({"id":55,"contact":{"id":70,"name":"Juan"},
        "sell_lines":[{"product_id":1,"variation_id":11,"quantity":2,"unit_price_inc_tax":"4.75"},
                      {"product_id":99,"variation_id":990,"quantity":1,"unit_price_inc_tax":"3"}]})"));
    Q_EMIT s->header()->heldSales()->retrieve(held);
    EXPECT_EQ(lines(*s), (std::vector<Line>{{11, 2}, {990, 1}}));
    EXPECT_EQ(s->model().ticket().lines()[1].name(), QStringLiteral("Producto #99"));
    // The held prices are kept: 2 × 4.75 + 1 × 3 = 12.50. With the catalog price it would be
    // 13.00. The missing product is named by its id.
    EXPECT_EQ(s->ticketColumn()->totalLabel()->text(), QStringLiteral("Q 12.50"));
    EXPECT_TRUE(s->header()->chargingChip()->isVisible());
    EXPECT_EQ(s->header()->chargingChip()->text(), QStringLiteral("Cobrando venta suspendida #55"));
    // A sale that is already suspended can't be suspended again, only charged or cancelled, while
    // charging stays possible.
    EXPECT_FALSE(s->ticketColumn()->suspendButton()->isEnabled());
    EXPECT_TRUE(s->ticketColumn()->chargeButton()->isEnabled());
    EXPECT_EQ(s->model().customer()->name(), QStringLiteral("Juan"));

    QTest::mouseClick(s->ticketColumn()->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(lines(*s).empty());
    EXPECT_FALSE(s->header()->chargingChip()->isVisible());
    EXPECT_EQ(s->model().customer()->name(), QStringLiteral("Juan")); // the customer stays
}

TEST_F(PosSaleTest, SuspendingOnlineAndWithTheServerDownEmptiesTheTicketWithTheSameFlash) {
    auto s = open();
    ready(*s);
    tap(*s, 1);
    VDR_WAIT_EQ(lines(*s).size(), 1u);
    QTest::mouseClick(s->ticketColumn()->suspendButton(), Qt::LeftButton);
    VDR_WAIT_TRUE(s->ticketColumn()->flashLine()->isVisible());
    EXPECT_EQ(s->ticketColumn()->flashLine()->text(),
              QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."));
    EXPECT_TRUE(lines(*s).empty());
    // Finds the first POST in the server's record, which is the suspended sale, as the earlier
    // steps just read data. The body wraps sales in a "sells" array.
    const auto posted = std::find_if(server.requests().begin(), server.requests().end(),
                                     [](const RecordedRequest& r) { return r.method == "POST"; });
    ASSERT_NE(posted, server.requests().end());
    const json::object sale = json::parse(posted->body.toStdString()).at("sells").at(0).as_object();
    EXPECT_EQ(sale.at("status"), "draft");
    EXPECT_EQ(sale.at("is_suspend"), 1);
    EXPECT_EQ(sale.at("location_id"), kLocation);
    EXPECT_EQ(sale.at("contact_id"), 1);

    // The server drops: the draft waits in the outbox and its units are held back from the shelf.
    down = true;
    tap(*s, 1);
    tap(*s, 1);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 2}}));
    // The expected message is the same as before; clearing it makes sure the text checked below
    // comes from the second suspension.
    s->ticketColumn()->flashLine()->clear();
    QTest::keyClick(search(*s), Qt::Key_F9);
    // Given up to 10 seconds, since the request has to fail before the draft is stored on the
    // device.
    VDR_WAIT_TRUE_T(lines(*s).empty(), 10000);
    EXPECT_EQ(s->ticketColumn()->flashLine()->text(),
              QStringLiteral("Venta suspendida. Otro cajero puede cobrarla."));
    // One entry: the first draft was answered by the server and isn't waiting here.
    EXPECT_EQ(awaitTask(outbox().count()), 1);
    // The catalog's 5 less the 2 units of the waiting draft leaves 3. The unit suspended online
    // isn't taken off by the device.
    VDR_WAIT_EQ(badgeOf(*s, 1), QStringLiteral("3 disp."));
}

TEST_F(PosSaleTest, ClosingTheRegisterReturnsToNoRegisterEvenWithTheServerDown) {
    // Stores the register on the device as well as passing it to the screen, so that closing has a
    // record to remove.
    awaitTask(usePos().open(reg()));
    auto s = open();
    ready(*s);
    {
        // The device's record cannot be removed (a full disk): the register stays, and says so.
        FullDisk full;
        ASSERT_TRUE(full.active());
        QTest::mouseClick(s->header()->closeButton(), Qt::LeftButton);
        confirmClose(*s);
        VDR_WAIT_TRUE(s->ticketColumn()->errorLine()->isVisible());
        EXPECT_EQ(s->ticketColumn()->errorLine()->text(), QStringLiteral("No se pudo cerrar la caja."));
        // The register stays open in memory when its record can't be removed, and the button comes
        // back enabled so the cashier can try again.
        EXPECT_TRUE(usePos().openRegister().has_value());
        EXPECT_TRUE(s->header()->closeButton()->isEnabled());
    }
    down = true;
    QTest::mouseClick(s->header()->closeButton(), Qt::LeftButton);
    confirmClose(*s);
    // An unreachable server doesn't hold the register open: it closes on the device after the
    // request fails, hence the longer limit.
    VDR_WAIT_TRUE_T(!usePos().openRegister().has_value(), 10000);
    // Memory and storage must agree; a record left behind would still describe an open register.
    EXPECT_TRUE(awaitTask(secureStore().get("pos_open_register")).is_null());
}

TEST_F(PosSaleTest, CounterModeKeepsTheSearchAndANarrowWindowStacksOrHidesTheCatalog) {
    auto s = open();
    ready(*s);
    QTest::mouseClick(s->header()->gridToggle(), Qt::LeftButton);
    // The button is named for what the next click does, so with the grid hidden it offers to show
    // it.
    EXPECT_EQ(s->header()->gridToggle()->accessibleName(), QStringLiteral("Ver productos"));
    EXPECT_TRUE(s->catalogColumn()->counterBox()->isVisible());
    EXPECT_FALSE(s->catalogColumn()->grid()->isVisible());
    EXPECT_TRUE(search(*s)->isVisible());
    const auto* hint = s->catalogColumn()->counterBox()->findChild<QLabel*>(QStringLiteral("counterHint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(),
              QStringLiteral("Modo mostrador: busca por nombre o código y presiona Enter para agregar."));
    // A full SKU adds its product in counter mode too, though the grid isn't visible.
    enter(*s, QStringLiteral("AM-1"));
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{41, 1}}));
    EXPECT_EQ(search(*s)->text(), QString());

    // Narrow: counter mode keeps only the ticket; with the grid, the catalog stands above it.
    s->resize(900, 800);
    // Lets the resize reach the layout before positions and visibility are read.
    QTest::qWait(10);
    EXPECT_FALSE(s->twoColumns());
    EXPECT_FALSE(s->catalogColumn()->isVisible());
    EXPECT_TRUE(s->ticketColumn()->isVisible());
    QTest::mouseClick(s->header()->gridToggle(), Qt::LeftButton);
    EXPECT_EQ(s->header()->gridToggle()->accessibleName(), QStringLiteral("Ocultar productos"));
    QTest::qWait(10);
    EXPECT_TRUE(s->catalogColumn()->isVisible());
    // The catalog ending above the ticket's top edge proves they are stacked, and the ticket is
    // then wider than the fixed width it has in two columns.
    EXPECT_LT(s->catalogColumn()->geometry().bottom(), s->ticketColumn()->geometry().top());
    EXPECT_GT(s->ticketColumn()->width(), PosSale::kTicketWidth);
}

TEST_F(PosSaleTest, FunctionKeysReachTheirActions) {
    auto s = open();
    ready(*s);
    // Counts requests to charge, whichever way they are made: the key gives the first and the
    // button the second.
    QSignalSpy charge(s.get(), &PosSale::chargeRequested);
    tap(*s, 4);
    VDR_WAIT_EQ(lines(*s).size(), 1u);
    // The focus is moved off the search field first; otherwise F2 would have nothing to prove.
    s->ticketColumn()->chargeButton()->setFocus();
    QTest::keyClick(s->ticketColumn()->chargeButton(), Qt::Key_F2);
    EXPECT_TRUE(search(*s)->hasFocus());
    // Plants an error so that the check after F12 sees it being cleared and not merely absent.
    s->model().setError(QStringLiteral("x"));
    QTest::keyClick(search(*s), Qt::Key_F12);
    EXPECT_EQ(charge.count(), 1);
    EXPECT_TRUE(s->model().error().isEmpty()); // "Cobrar" clears the error line
    EXPECT_TRUE(s->paymentDialog()->isOpen());
    // While a dialog is open the screen's keys wait: no second dialog over it.
    QTest::keyClick(search(*s), Qt::Key_F4);
    EXPECT_FALSE(s->ticketColumn()->customerBar()->dialog()->isOpen());
    s->paymentDialog()->close();
    QTest::mouseClick(s->ticketColumn()->chargeButton(), Qt::LeftButton);
    EXPECT_EQ(charge.count(), 2);
    s->paymentDialog()->close();
    QTest::keyClick(search(*s), Qt::Key_F4);
    VDR_WAIT_TRUE(s->ticketColumn()->customerBar()->dialog()->isOpen());
}

// With the dialogs animated as in the program: each dialog's field has the keyboard once its
// panel is in, closing any of them gives it back to the search field, and the till's keys and a
// scan work from wherever the focus sits, also on the shell's own button around the screen.
TEST_F(PosSaleTest, TheKeyboardStaysWithTheTillAfterEveryDialogAndFromAnyFocus) {
    ui::setAnimationsEnabled(true);
    QWidget shell;
    auto* column = new QVBoxLayout(&shell);
    auto* exit = new QPushButton(QStringLiteral("Salir del POS"), &shell);
    column->addWidget(exit);
    // The shell owns this screen as its Qt child, hence the plain pointer with no delete; the
    // shell is a local and takes it along when the test ends.
    auto* s = new PosSale(reg(), &shell);
    column->addWidget(s, 1);
    shell.resize(1280, 832);
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    ready(*s);
    const auto panelIn = [] {
        // The panel needs kAnimationMs to arrive; the extra 100 ms leaves room for the focus
        // change that follows.
        QTest::qWait(ui::Modal::kAnimationMs + 100);
    };
    // As a keyboard or a scanner types: each key to whichever widget has the focus then.
    const auto typeAtFocus = [](const QString& text) {
        // The focus is looked up again for each character, because the first one may move it:
        // after a key on the exit button, the rest must go to the search field.
        for (const QChar c : text)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    };

    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_F2);
    EXPECT_TRUE(search(*s)->hasFocus());
    // A scan typed while a button has the focus lands in the search field, over what it held.
    search(*s)->setText(QStringLiteral("cam"));
    exit->setFocus();
    typeAtFocus(QStringLiteral("7401000000011"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{11, 1}}));
    EXPECT_TRUE(search(*s)->hasFocus());

    // F12 from the shell's button: the amount field takes Enter, which charges; then the search.
    exit->setFocus();
    QTest::keyClick(exit, Qt::Key_F12);
    ASSERT_TRUE(s->paymentDialog()->isOpen());
    panelIn();
    auto* amount =
        s->paymentDialog()->modal().panel()->findChild<ui::Input*>(QStringLiteral("paymentAmount0"));
    ASSERT_TRUE(amount);
    EXPECT_TRUE(amount->hasFocus());
    // No amount is typed, so Enter charges with what the dialog filled in. The ticket emptying
    // along with the dialog closing shows that the sale went through.
    QTest::keyClick(amount, Qt::Key_Return);
    VDR_WAIT_TRUE(!s->paymentDialog()->isOpen() && s->model().ticket().empty());
    VDR_WAIT_TRUE(search(*s)->hasFocus());

    // F4 from a button of the screen: typing goes to the NIT field; the cross gives the search back.
    s->ticketColumn()->customerBar()->setFocus();
    QTest::keyClick(s->ticketColumn()->customerBar(), Qt::Key_F4);
    CustomerPickerDialog* customer = s->ticketColumn()->customerBar()->dialog();
    ASSERT_TRUE(customer && customer->isOpen());
    panelIn();
    // Typed at whatever has the focus, so the digits reach the NIT field just if the dialog really
    // took the keyboard from the button.
    typeAtFocus(QStringLiteral("1234567"));
    EXPECT_EQ(customer->nitField()->text(), QStringLiteral("1234567"));
    QTest::mouseClick(customer->modal()->panel()->findChild<QPushButton*>(QStringLiteral("modalClose")),
                      Qt::LeftButton);
    VDR_WAIT_TRUE(!customer->isOpen() && search(*s)->hasFocus());

    // The size chooser: Enter adds the size in focus, and the search has the keyboard again.
    tap(*s, 2);
    VDR_WAIT_TRUE(s->variationChooser()->isOpen());
    panelIn();
    // Sent to the focused widget with no row chosen first; variation 21 on the ticket shows that
    // the first size, S, had the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    VDR_WAIT_EQ(lines(*s), (std::vector<Line>{{21, 1}}));
    EXPECT_FALSE(s->variationChooser()->isOpen());
    VDR_WAIT_TRUE(search(*s)->hasFocus());
    QTest::keyClick(search(*s), Qt::Key_F9); // and the keys still work
    VDR_WAIT_TRUE(s->model().ticket().empty());
}

TEST_F(PosSaleTest, ACategoryCreatedInlineBecomesTheFilter) {
    // Starts without "Ropa", so typing that name finds nothing to pick and the picker offers a row
    // to create it.
    categories = R"({"data":[{"id":5,"name":"Bebidas"}]})";
    auto s = open();
    ready(*s);
    ui::FilterPicker* picker = s->catalogColumn()->categoryPicker();
    VDR_WAIT_TRUE(picker->isVisible());
    // The brand list is empty, and a picker with nothing to offer stays hidden.
    EXPECT_FALSE(s->catalogColumn()->brandPicker()->isVisible());
    picker->setOpen(true);
    picker->searchField()->setText(QStringLiteral("Ropa"));
    ASSERT_TRUE(picker->createRow());
    QTest::mouseClick(picker->createRow(), Qt::LeftButton);
    // 9 is the id from the server's reply to the POST, so the filter is set from the created
    // category and not from the typed text.
    VDR_WAIT_EQ(s->catalogColumn()->categoryFilter(), std::optional<qint64>(9));
    EXPECT_TRUE(s->catalogColumn()->clearFilters()->isVisible());
    // No product in kProducts has category_id 9, so the new filter empties the grid, and clearing
    // it brings back all 4.
    EXPECT_EQ(s->catalogColumn()->gridModel()->rowCount(), 0); // nothing in the new category yet
    QTest::mouseClick(s->catalogColumn()->clearFilters(), Qt::LeftButton);
    EXPECT_EQ(s->catalogColumn()->categoryFilter(), std::nullopt);
    EXPECT_EQ(s->catalogColumn()->gridModel()->rowCount(), 4);
}

TEST_F(PosSaleTest, ACatalogFromTheDeviceShowsItsAgeAmberBeyondADay) {
    // Writes a catalog to the device as if saved ageMs ago. The clock is held at that past moment
    // for the write and then released, so the screen, reading the real time, sees the full age.
    // The owner is built from "demo", the tenant stored in SetUp.
    const auto seed = [&](qint64 ageMs) {
        const qint64 at = QDateTime::currentMSecsSinceEpoch() - ageMs;
        clock::setForTesting([at] { return at; });
        awaitTask(offlineDb().cache(catalogScope(kLocation), awaitTask(catalogOwner(QStringLiteral("demo"))),
                                    json::parse(kProducts)));
        clock::setForTesting({});
    };
    // With the server unreachable the device's copy is the one source of products, so ready()
    // isn't used here.
    down = true;
    seed(3 * kHour);
    {
        auto s = open();
        VDR_WAIT_EQ(s->model().catalog().size(), size_t(4));
        VDR_WAIT_TRUE(s->header()->staleChip()->isVisible());
        EXPECT_EQ(s->header()->staleChip()->text(), QStringLiteral("Catálogo de hace 3 h"));
        EXPECT_EQ(s->header()->staleChip()->property("pill").toString(), QStringLiteral("muted"));
    }
    // Drops the query results held in memory, so the next screen has to load the newly written
    // copy instead of showing the previous one with its 3-hour age.
    queryClient().remove({});
    seed(25 * kHour);
    {
        auto s = open();
        VDR_WAIT_TRUE(s->header()->staleChip()->isVisible());
        // 25 hours is past the one-day limit: the text counts whole days and the pill turns from
        // muted to amber.
        EXPECT_EQ(s->header()->staleChip()->text(), QStringLiteral("Catálogo de hace 1 día"));
        EXPECT_EQ(s->header()->staleChip()->property("pill").toString(), QStringLiteral("amber"));
    }
    // A fresh answer from the server removes the chip.
    down = false;
    queryClient().remove({});
    auto s = open();
    // Both conditions are needed: before anything has loaded the catalog may not be marked as from
    // the device either, so products must be present as well.
    VDR_WAIT_TRUE_T(!s->catalog()->fromDevice() && !s->catalog()->products().empty(), 10000);
    EXPECT_FALSE(s->header()->staleChip()->isVisible());
}

TEST_F(PosSaleTest, WithoutADefaultCustomerTheTicketAsksForOne) {
    // With no contacts there is no default customer, and ready() would wait for one in vain; the
    // two waits it would otherwise share are written out below.
    contacts = R"({"data":[]})";
    auto s = open();
    VDR_WAIT_EQ(s->model().catalog().size(), size_t(4));
    VDR_WAIT_TRUE(s->reference()->allowOverselling().has_value());
    EXPECT_FALSE(s->ticketColumn()->noCustomerLine()->isVisible()); // not on an empty ticket
    tap(*s, 4);
    VDR_WAIT_EQ(lines(*s).size(), 1u);
    EXPECT_FALSE(s->model().customer().has_value());
    EXPECT_TRUE(s->ticketColumn()->noCustomerLine()->isVisible());
    EXPECT_FALSE(s->ticketColumn()->suspendButton()->isEnabled());
    EXPECT_FALSE(s->ticketColumn()->chargeButton()->isEnabled());
    // The key must obey the same rule as the disabled button: it leaves neither an error nor a
    // flash message.
    QTest::keyClick(search(*s), Qt::Key_F12); // nothing to charge without a customer
    EXPECT_TRUE(s->model().error().isEmpty() && s->model().flash().isEmpty());

    // Choosing a customer is the one thing that was missing, so the notice goes and both buttons
    // are enabled at once, with the line untouched.
    Q_EMIT s->ticketColumn()->customerBar()->customerChosen(
        Contact(json::object{{"id", 70}, {"name", "Juan"}}));
    EXPECT_FALSE(s->ticketColumn()->noCustomerLine()->isVisible());
    EXPECT_TRUE(s->ticketColumn()->suspendButton()->isEnabled());
    EXPECT_TRUE(s->ticketColumn()->chargeButton()->isEnabled());
}
