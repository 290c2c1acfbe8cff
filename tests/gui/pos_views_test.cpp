/*
 * Drives the point-of-sale product tiles, the ticket lines and the general action list as real
 * widgets, and checks their data, signals, focus, scrolling and accessible tree. Each test gets a
 * fresh sale with stub services and three products; the list models read from that sale, the views
 * show the models, and presses come back as signals carrying ids. Some tests connect those signals
 * back to the sale to close the loop. Tile models hold pointers into the sale's catalog, so the
 * catalog must be set before the product list is taken from it. Clicks are aimed at rectangles the
 * views report, so a view is shown before it is clicked.
 */
#include "components/ui/action_list.h"
#include "components/ui/theme.h"
#include "features/pos/product_grid.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_list.h"
#include "support/await_task.h"
#include "support/scripted_server.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Used both for the stock rows that product() writes and for the sale under test. The two must
// agree: stock at another location counts as no row here, and the water would then show as sold
// out.
constexpr qint64 kViewsLocation = 3;
// The soda is the only fixture product with a price for this group, so choosing it moves one price
// and leaves the others alone.
constexpr qint64 kGroup = 2;

// A product with one variation per entry: its price, its stock at the location (none: no row),
// and optionally a price for group 2.
struct V {
    qint64 id;
    // Prices stay text all the way into the JSON and must not be null. By contrast, a null
    // groupPrice is valid and means the variation has no price for the group.
    const char* price;
    std::optional<double> stock = {};
    const char* groupPrice = nullptr;
};

// Builds the nested JSON that Product is constructed from, so tests describe a product by its
// variations alone. For example, the entry {20, "8.50", {}, "7.25"} becomes variation 20 with an
// empty stock list and one group price of 7.25.
Product product(qint64 id, const QString& name, std::vector<V> variations, bool tracked = true,
                const QString& image = {}) {
    json::array rows;
    for (const V& v : variations) {
        json::object row{{"id", v.id}, {"sell_price_inc_tax", v.price}};
        json::array stock;
        if (v.stock)
            stock.push_back(json::object{{"location_id", kViewsLocation}, {"qty_available", *v.stock}});
        // The key is written even when there is no stock, so "no row for the location" reaches
        // Product as an empty list. The group price key is different: it is left out entirely when
        // there is no group price.
        row["variation_location_details"] = std::move(stock);
        if (v.groupPrice)
            row["group_prices"] =
                json::array{json::object{{"price_group_id", kGroup}, {"price_inc_tax", v.groupPrice}}};
        rows.push_back(std::move(row));
    }
    // All variations go under a single product_variations entry, and the tracked flag is written
    // as the number 1 or 0, not as a boolean.
    json::object p{{"id", id},
                   {"name", name.toStdString()},
                   {"enable_stock", tracked ? 1 : 0},
                   {"product_variations", json::array{json::object{{"variations", std::move(rows)}}}}};
    if (!image.isEmpty())
        p["image_url"] = image.toStdString();
    return Product(std::move(p));
}

// The sale model's world: the server is known offline, so the guard reads the catalog only and
// never waits; overselling is allowed unless a test says otherwise.
PosSaleServices offlineServices() {
    PosSaleServices s;
    // The coroutine lambdas here capture nothing, so a task that outlives its std::function has no
    // closure data to lose. Keep it so when adding a service: captures live in the lambda object,
    // not in the coroutine frame.
    s.productStock = [](StockFilters) -> QCoro::Task<std::vector<ProductStockRow>> {
        co_return {};
    };
    s.serverOffline = [] {
        return true;
    };
    s.reservedStock = [](qint64) -> QCoro::Task<ReservedQuantities> {
        co_return ReservedQuantities{};
    };
    s.createSell = [](SellInput) -> QCoro::Task<Sell> {
        co_return Sell(json::object{{"id", 1}});
    };
    // A constant clock and a constant date text keep results independent of when the tests run. No
    // time passes between two calls, so a test that needs time to advance must replace this
    // function.
    s.nowMs = [] {
        return qint64(1'000'000);
    };
    s.transactionDate = [] {
        return QStringLiteral("2025-03-15 10:42:00");
    };
    return s;
}

// Encodes a real picture in memory, so whatever decodes it does real work without a file on disk.
// The 8 by 8 size matters: the HTTP test compares the decoded pixmap with it.
QByteArray pngBytes() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture source that records what is asked and answers at once: a small picture, or a failure
// for addresses containing "broken".
struct FakePictures {
    // Declared before images so that it exists before the loader can run and is destroyed after
    // it. The loader captures this, so a FakePictures must stay where it was built: a copy or a
    // move would still write to the first object.
    QStringList asked;
    TileImages images{[this](QString url) {
        return load(std::move(url));
    }};

    // The address is taken by value so that the coroutine frame owns it. It is recorded before the
    // failure check, so failed fetches are counted too. The exception does not leave the call
    // itself; it is stored in the task and rethrown to whoever awaits it.
    QCoro::Task<QByteArray> load(QString url) {
        asked.append(url);
        if (url.contains(QLatin1String("broken")))
            throw std::runtime_error("404");
        co_return pngBytes();
    }
};

// Member order matters: members are destroyed in reverse, so the window and the views it owns go
// before the sale. Since the window is a QWidget member, the QApplication must exist before the
// fixture is constructed, not merely before SetUp runs.
struct PosViewsTest : ::testing::Test {
    PosSaleModel sale{kViewsLocation, offlineServices()};
    // The three products cover the three kinds of stock: the water is tracked with 12 in stock,
    // the soda is tracked without a stock row, and the bag is not tracked. The water alone has a
    // picture.
    Product water = product(1, QStringLiteral("Agua pura 600 ml"), {{10, "5.00", 12}}, true,
                            QStringLiteral("http://127.0.0.1:8787/uploads/img/agua.png"));
    Product soda = product(2, QStringLiteral("Gaseosa"), {{20, "8.50", {}, "7.25"}});
    Product bag = product(3, QStringLiteral("Bolsa"), {{30, "0.50"}}, /*tracked=*/false);
    QWidget window;

    void SetUp() override {
        ui::installTheme(*qApp);
        // The sale gets copies, so the fixture's own products stay usable after a test replaces
        // the catalog. Their addresses are not those of the catalog's products; use shown() for
        // those.
        sale.setCatalog({water, soda, bag});
        window.resize(900, 700);
        // A layout constructed with a widget as parent installs itself there and is owned by it,
        // so no pointer is kept. Without margins a lone view gets the full window width, which the
        // column tests count on.
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }

    // A failed ASSERT returns from this helper only, not from the test that called it, so the
    // caller's next lines still run after a failure. The same holds for add().
    void show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Collects pointers to the catalog's own products, in catalog order. They are valid until the
    // next setCatalog, after which the list has to be taken again.
    std::vector<const Product*> shown() const {
        std::vector<const Product*> out;
        for (const Product& p : sale.catalog())
            out.push_back(&p);
        return out;
    }

    // Waits for each addition before starting the next, so the ticket is settled on return. Adding
    // the same product again raises its line instead of making a second one: add(water, 2) gives
    // one line with quantity 2.
    void add(const Product& p, int times = 1) {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(awaitTask(sale.addProduct(p)), AddOutcome::Added);
    }
};

// An index outside the model or a role without a value also reads as an empty string. An expected
// empty text therefore proves little by itself, which is why the tests check the row count first.
QString textOf(const QAbstractItemModel& model, int row, int role) {
    return model.index(row, 0).data(role).toString();
}

QPoint centreOf(const QRect& r) {
    return r.center();
}

// Two quick taps as the window system delivers them: press, release, double-click, release.
void doubleTap(QWidget* widget, QPoint pos) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    // On a widget, mouseDClick sends just the double-click event, so the button has to be released
    // by hand. Qt reports the second press of a quick pair as that event, and a view handling
    // plain presses alone would lose the second tap.
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

} // namespace

// --- the tiles ----------------------------------------------------------------------------------

TEST_F(PosViewsTest, TilesShowNamePriceAndTheBadgeOfEachKindOfStock) {
    ProductGridModel model(sale);
    // Checks the model's structure and its change signals as they happen. In Fatal mode the first
    // inconsistency ends the whole test program instead of marking one test as failed.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setProducts(shown());
    ASSERT_EQ(model.rowCount(), 3);

    struct Case {
        int row;
        const char* name;
        const char* price;
        const char* badge;
        bool soldOut;
    };
    const Case cases[] = {
        {0, "Agua pura 600 ml", "Q 5.00", "12 disp.", false}, // tracked with stock
        {1, "Gaseosa", "Q 8.50", "Agotado", true},            // tracked, no row for the location
        {2, "Bolsa", "Q 0.50", "", false},                    // not tracked: no badge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(model, c.row, ProductGridModel::NameRole), QString::fromUtf8(c.name));
        EXPECT_EQ(textOf(model, c.row, ProductGridModel::PriceTextRole), QString::fromUtf8(c.price));
        EXPECT_EQ(textOf(model, c.row, ProductGridModel::BadgeTextRole), QString::fromUtf8(c.badge));
        EXPECT_EQ(model.index(c.row, 0).data(ProductGridModel::SoldOutRole).toBool(), c.soldOut);
    }
    EXPECT_EQ(textOf(model, 0, ProductGridModel::ImageUrlRole),
              QStringLiteral("http://127.0.0.1:8787/uploads/img/agua.png"));
    EXPECT_EQ(textOf(model, 1, ProductGridModel::ImageUrlRole), QString());
    // Compares addresses, not contents: the model must hand out the catalog's own product, not a
    // copy of it.
    EXPECT_EQ(model.productAt(1), &sale.catalog()[1]);

    // A change of price group re-prices the tiles in place: only the tile whose price moved.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // With group 2 the soda goes from 8.50 to 7.25, while the water and the bag have no price for
    // it and keep theirs. That is why one dataChanged is expected, with row 1 as both its first
    // and its last row.
    sale.choosePriceGroup(kGroup);
    EXPECT_EQ(textOf(model, 1, ProductGridModel::PriceTextRole), QStringLiteral("Q 7.25"));
    EXPECT_EQ(textOf(model, 0, ProductGridModel::PriceTextRole), QStringLiteral("Q 5.00"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(reset.count(), 0);

    // The business's own symbol.
    model.setCurrencySymbol(QStringLiteral("$"));
    EXPECT_EQ(textOf(model, 0, ProductGridModel::PriceTextRole), QStringLiteral("$ 5.00"));

    // A new catalog (a refresh from the server) empties the tiles instead of reading the old
    // one's freed products; the next list fills them again.
    sale.setCatalog({bag, water});
    EXPECT_EQ(model.rowCount(), 0);
    // shown() is called again because the earlier pointers belonged to the replaced catalog. The
    // order follows the new one, so row 0 is now the bag.
    model.setProducts(shown());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(textOf(model, 0, ProductGridModel::NameRole), QStringLiteral("Bolsa"));
}

TEST_F(PosViewsTest, GridColumnsFollowTheWindowWidth) {
    // The widths sit on both sides of each step, so an off-by-one shows up: 639 still gives 3
    // columns and 640 gives 4, and the same goes for 1023 and 1024, and for 1535 and 1536.
    const std::pair<int, int> cases[] = {{480, 3},  {639, 3},  {640, 4},  {1023, 4},
                                         {1024, 5}, {1535, 5}, {1536, 6}, {1920, 6}};
    for (const auto& [width, columns] : cases)
        EXPECT_EQ(gridColumnsFor(width), columns) << width;

    std::vector<Product> many;
    // Twenty products reach into a second row even at six columns, so the index used below for the
    // first tile of the second row exists at each width.
    for (int i = 0; i < 20; ++i)
        many.push_back(product(100 + i, QStringLiteral("P%1").arg(i), {{1000 + i, "1.00"}}, false));
    sale.setCatalog(many);
    ProductGridModel model(sale);
    model.setProducts(shown());
    auto* view = new ProductGridView(&window);
    view->setModel(&model);
    window.layout()->addWidget(view);
    show();
    for (const auto& [width, columns] : {std::pair{600, 3}, {800, 4}, {1100, 5}, {1600, 6}}) {
        window.resize(width, 700);
        // The new window size reaches the view through the layout and events, so the column count
        // is waited for. The rectangles are read after that; read earlier, they could still
        // describe the previous width.
        VDR_WAIT_EQ(view->columnCount(), columns);
        QApplication::processEvents();
        // The last tile of the first row and the first of the second, as laid out.
        const QRect lastOfRow = view->visualRect(model.index(columns - 1, 0));
        const QRect nextRow = view->visualRect(model.index(columns, 0));
        // With 4 columns, for example, tile 3 must share its top with tile 0, and tile 4 must
        // start lower. This ties the reported column count to what is really laid out.
        EXPECT_EQ(lastOfRow.top(), view->visualRect(model.index(0, 0)).top()) << width;
        EXPECT_GT(nextRow.top(), lastOfRow.top()) << width;
    }
}

TEST_F(PosViewsTest, AClickEnterOrSpaceOnATileTapsItsProduct) {
    ProductGridModel model(sale);
    model.setProducts(shown());
    auto* view = new ProductGridView(&window);
    FakePictures pictures;
    view->setImages(&pictures.images);
    view->setModel(&model);
    auto* search = new QLineEdit(&window);
    window.layout()->addWidget(search);
    window.layout()->addWidget(view);
    show();
    search->setFocus();
    // The spy is never cleared, so the counts below are running totals: 1 after the click, 3 after
    // the double tap and 5 after the two keys.
    QSignalSpy tapped(view, &ProductGridView::productTapped);

    // visualRect gives viewport coordinates, so the click must go to the viewport and not to the
    // view, whose own coordinates may be shifted by a frame.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(view->visualRect(model.index(1, 0))));
    ASSERT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped[0][0].toLongLong(), 2);
    // The search field keeps the keyboard, so the next scan still lands there.
    EXPECT_TRUE(search->hasFocus());

    // Two quick taps are two taps.
    doubleTap(view->viewport(), centreOf(view->visualRect(model.index(0, 0))));
    ASSERT_EQ(tapped.count(), 3);
    EXPECT_EQ(tapped[2][0].toLongLong(), 1);

    view->setFocus();
    view->setCurrentIndex(model.index(0, 0));
    // Right moves the current tile from row 0 to row 1, where Return taps product 2. The next
    // Right moves to row 2, where Space taps product 3.
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_EQ(tapped.count(), 5);
    EXPECT_EQ(tapped[3][0].toLongLong(), 2);
    EXPECT_EQ(tapped[4][0].toLongLong(), 3);
}

TEST_F(PosViewsTest, ArrowKeysMoveThroughTheGridByRowsAndColumns) {
    std::vector<Product> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(product(100 + i, QStringLiteral("P%1").arg(i), {{1000 + i, "1.00"}}, false));
    sale.setCatalog(many);
    ProductGridModel model(sale);
    model.setProducts(shown());
    auto* view = new ProductGridView(&window);
    FakePictures pictures;
    view->setImages(&pictures.images);
    view->setModel(&model);
    window.layout()->addWidget(view);
    window.resize(800, 700); // four columns
    show();
    // Up and Down move by a whole row of tiles, so the keys are sent only once the four columns
    // are in place.
    VDR_WAIT_EQ(view->columnCount(), 4);
    view->setFocus();
    view->setCurrentIndex(model.index(1, 0));
    // In four columns, tile 1 is the second of the first row. Down adds 4 and gives 5, Left gives
    // 4, the first tile of the second row, and Up takes 4 away and gives 0.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 5);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->currentIndex().row(), 4);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->currentIndex().row(), 0);
}

TEST_F(PosViewsTest, PicturesAreFetchedOnlyForTilesOnScreenAndAFailureIsNotRetried) {
    std::vector<Product> many;
    // Eighty tiles at this window width make 20 rows of four, far more than fit. The failing
    // picture belongs to tile 1, in the first row, so it is requested without any scrolling.
    for (int i = 0; i < 80; ++i)
        many.push_back(product(100 + i, QStringLiteral("Producto %1").arg(i), {{1000 + i, "1.00"}}, false,
                               i == 1 ? QStringLiteral("http://127.0.0.1:8787/uploads/img/broken.png")
                                      : QStringLiteral("http://127.0.0.1:8787/uploads/img/p%1.png").arg(i)));
    sale.setCatalog(many);
    ProductGridModel model(sale);
    model.setProducts(shown());
    FakePictures pictures;
    auto* view = new ProductGridView(&window);
    view->setImages(&pictures.images);
    view->setModel(&model);
    window.layout()->addWidget(view);
    window.resize(700, 500);
    show();
    VDR_WAIT_TRUE(pictures.asked.contains(QStringLiteral("http://127.0.0.1:8787/uploads/img/p0.png")));

    // Only tiles in the viewport asked, each once.
    const QRect visible = view->viewport()->rect();
    for (const QString& url : pictures.asked) {
        const int row =
            url.contains(QLatin1String("broken")) ? 1 : url.section('p', -1).section('.', 0, 0).toInt();
        EXPECT_TRUE(view->visualRect(model.index(row, 0)).intersects(visible)) << url.toStdString();
    }
    EXPECT_LT(pictures.asked.size(), 40);
    // removeDuplicates returns how many entries it removed, so 0 means that no address was asked
    // for twice.
    EXPECT_EQ(pictures.asked.removeDuplicates(), 0);
    EXPECT_EQ(pictures.images.state(QStringLiteral("http://127.0.0.1:8787/uploads/img/p0.png")),
              TileImages::State::Ready);

    // The broken picture failed once and stays failed while the grid repaints.
    const QString broken = QStringLiteral("http://127.0.0.1:8787/uploads/img/broken.png");
    VDR_WAIT_EQ(pictures.images.state(broken), TileImages::State::Failed);
    for (int i = 0; i < 5; ++i) {
        // repaint() paints at once instead of merging with later updates, and processEvents then
        // runs whatever the painting queued. A retry started by painting would raise the count
        // checked below.
        view->viewport()->repaint();
        QApplication::processEvents();
    }
    EXPECT_EQ(pictures.asked.count(broken), 1);

    // Scrolling down brings the last tiles' pictures.
    view->scrollToBottom();
    // Scrolling jumps straight to the end, so the tiles in between are never on screen. Tile 40 is
    // in the middle, in row 10 of 20 counted from 0, and its picture must still not have been
    // asked for.
    VDR_WAIT_TRUE(pictures.asked.contains(QStringLiteral("http://127.0.0.1:8787/uploads/img/p79.png")));
    EXPECT_FALSE(pictures.asked.contains(QStringLiteral("http://127.0.0.1:8787/uploads/img/p40.png")));
}

TEST_F(PosViewsTest, PicturesComeOnlyFromTheErpOriginsAndAMissingOneFails) {
    ScriptedServer server([](const RecordedRequest& r) {
        if (r.target == "/uploads/img/agua.png") {
            ScriptedReply reply{200, pngBytes()};
            reply.contentType = "image/png";
            return reply;
        }
        return ScriptedReply::json(404, R"({"message":"No encontrado"})");
    });
    TestClient client(server.origin());
    // Uses the real HTTP fetcher in place of the fake one, so the requests and the decoding are
    // exercised together.
    TileImages images(TileImages::fetchOverHttp);
    const QString good = server.origin() + QStringLiteral("/uploads/img/agua.png");
    const QString missing = server.origin() + QStringLiteral("/uploads/img/nada.png");
    // Has the same path as the good address, so the origin is the one thing that can make the two
    // results differ.
    const QString foreign = QStringLiteral("http://203.0.113.7/uploads/img/agua.png");
    for (const QString& url : {good, missing, foreign})
        images.request(url);
    VDR_WAIT_EQ(images.state(good), TileImages::State::Ready);
    VDR_WAIT_EQ(images.state(missing), TileImages::State::Failed);
    VDR_WAIT_EQ(images.state(foreign), TileImages::State::Failed);
    EXPECT_EQ(images.pixmap(good).size(), QSize(8, 8));
    EXPECT_EQ(server.requests().size(), 2u); // the foreign address never left the program
}

// --- the ticket lines ---------------------------------------------------------------------------

TEST_F(PosViewsTest, TicketLinesShowNameUnitPriceAndQuantity) {
    // Created while the ticket is still empty, so the lines arrive as change signals that the
    // tester can check, instead of being there from the start.
    TicketListModel model(sale);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    add(water, 2);
    add(soda);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(textOf(model, 0, TicketListModel::NameRole), QStringLiteral("Agua pura 600 ml"));
    EXPECT_EQ(textOf(model, 0, TicketListModel::UnitPriceTextRole), QStringLiteral("Q 5.00 c/u"));
    EXPECT_EQ(textOf(model, 0, TicketListModel::QtyTextRole), QStringLiteral("2"));
    EXPECT_EQ(model.index(0, 0).data(TicketListModel::VariationIdRole).toLongLong(), 10);
    EXPECT_EQ(textOf(model, 1, TicketListModel::QtyTextRole), QStringLiteral("1"));

    // The order of this list is also the numbering of a line's controls, which actionRect and the
    // accessible children use below. The quantity is one of the entries, though it is not a
    // button, and its spoken name is the number itself.
    const ui::RowActions actions =
        model.index(0, 0).data(ui::ActionListRole::Actions).value<ui::RowActions>();
    QStringList names;
    for (const ui::RowAction& a : actions)
        names.append(a.spokenName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Quitar uno"), QStringLiteral("2"),
                                  QStringLiteral("Agregar uno"), QStringLiteral("Eliminar línea")}));

    // A new price group re-prices the line's "c/u" text.
    sale.choosePriceGroup(kGroup);
    EXPECT_EQ(textOf(model, 1, TicketListModel::UnitPriceTextRole), QStringLiteral("Q 7.25 c/u"));
}

TEST_F(PosViewsTest, TicketRowsChangeMinimallyAndKeepScrollAndCurrentRow) {
    std::vector<Product> many;
    // Row n holds product 100 + n and variation 1000 + n, so the ids below can be read as rows:
    // 1120 is row 120. The products are not tracked, so no stock is involved.
    for (int i = 0; i < 200; ++i)
        many.push_back(product(100 + i, QStringLiteral("Línea %1").arg(i), {{1000 + i, "1.00"}}, false));
    sale.setCatalog(many);
    TicketListModel model(sale);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const Product& p : sale.catalog())
        add(p);
    auto* view = new TicketListView(&window);
    view->setModel(&model);
    window.layout()->addWidget(view);
    show();
    ASSERT_EQ(model.rowCount(), 200);
    view->setCurrentIndex(model.index(120, 0));
    view->scrollTo(model.index(120, 0), QAbstractItemView::PositionAtCenter);
    const int scroll = view->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    // Created after the 200 additions, so the counts start at zero for the steps that follow.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The second argument is a step, not a new quantity: the line goes from 1 to 2.
    ASSERT_EQ(awaitTask(sale.changeQty(1120, 1)), AddOutcome::Added); // "+" on the current line
    EXPECT_EQ(textOf(model, 120, TicketListModel::QtyTextRole), QStringLiteral("2"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 120);

    // Variation 1010 is row 10. Its removal moves variation 1120 from row 120 to 119, so the
    // current line is checked by its variation id; a check by row number would not show whether
    // the view still follows the same line.
    sale.removeLine(1010); // a line above the current one goes
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 10);
    EXPECT_EQ(view->currentIndex().data(TicketListModel::VariationIdRole).toLongLong(), 1120);

    // Catalog entry 10 is the product just removed. With 199 lines left, its new line gets index
    // 199 and does not return to its old place.
    add(sale.catalog()[10]); // back at the end
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 199);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(view->currentIndex().data(TicketListModel::VariationIdRole).toLongLong(), 1120);
    EXPECT_NEAR(view->verticalScrollBar()->value(), scroll, 60); // one row's height at most

    // Taking a held sale over replaces the ticket: a reset.
    sale.takeOver(
        Sell(json::object{{"id", 9},
                          {"sell_lines", json::array{json::object{{"product_id", 100},
                                                                  {"variation_id", 1000},
                                                                  {"quantity", 1},
                                                                  {"unit_price_inc_tax", "1.00"}},
                                                     json::object{{"product_id", 7},
                                                                  {"variation_id", 70},
                                                                  {"quantity", 2.5},
                                                                  {"unit_price_inc_tax", "3.10"}}}}}));
    // Product 100 is in the catalog and gets its name from there. Product 7 is not, so its line
    // falls back to "Producto #7", with the price taken from the sale itself and the fractional
    // quantity 2.5 kept.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(textOf(model, 0, TicketListModel::NameRole), QStringLiteral("Línea 0"));
    EXPECT_EQ(textOf(model, 1, TicketListModel::NameRole), QStringLiteral("Producto #7"));
    EXPECT_EQ(textOf(model, 1, TicketListModel::UnitPriceTextRole), QStringLiteral("Q 3.10 c/u"));
    EXPECT_EQ(textOf(model, 1, TicketListModel::QtyTextRole), QStringLiteral("2.5"));
    sale.reset();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(PosViewsTest, LineButtonsAndKeysSignalTheirOwnLine) {
    TicketListModel model(sale);
    add(water);
    add(soda);
    auto* view = new TicketListView(&window);
    view->setModel(&model);
    window.layout()->addWidget(view);
    show();
    // These signals are not connected to the sale here, so pressing the bin leaves the line in
    // place and the later steps can still use both rows. Each signal carries the variation id: 20
    // for the soda in row 1, 10 for the water in row 0.
    QSignalSpy increase(view, &TicketListView::increaseLine);
    QSignalSpy decrease(view, &TicketListView::decreaseLine);
    QSignalSpy remove(view, &TicketListView::removeLine);

    // Controls: 0 "−", 1 quantity, 2 "+", 3 bin.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->actionRect(1, 2).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->actionRect(0, 0).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->actionRect(1, 3).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->actionRect(0, 1).center()); // the quantity
    ASSERT_EQ(increase.count(), 1);
    EXPECT_EQ(increase[0][0].toLongLong(), 20);
    ASSERT_EQ(decrease.count(), 1);
    EXPECT_EQ(decrease[0][0].toLongLong(), 10);
    ASSERT_EQ(remove.count(), 1);
    EXPECT_EQ(remove[0][0].toLongLong(), 20);

    // A quick double tap on "+" is two.
    doubleTap(view->viewport(), view->actionRect(0, 2).center());
    ASSERT_EQ(increase.count(), 3);

    // Keyboard: the row, then right to "−", "+" (the quantity is skipped), the bin; Enter presses.
    view->setFocus();
    view->setCurrentIndex(model.index(1, 0));
    // From the row itself, the first Right reaches control 0 and the second skips the quantity and
    // lands on control 2.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->focusedAction(), 2);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(increase.count(), 4);
    EXPECT_EQ(increase[3][0].toLongLong(), 20);
    // Up keeps control 2 and moves to the water line, then Left skips the quantity back to control
    // 0, so Space asks to decrease variation 10.
    QTest::keyClick(view, Qt::Key_Up); // same control on the line above
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_EQ(decrease.count(), 2);
    EXPECT_EQ(decrease[1][0].toLongLong(), 10);
}

TEST_F(PosViewsTest, AnyModelGetsClickableRowsTrailingTextAndDisabledButtons) {
    // As the held-sales dialog uses it: a plain model, a whole row that opens, a "Cobrar" button.
    QStandardItemModel model;
    for (const auto& [title, enabled] : {std::pair{"Venta #12", true}, {"Venta #13", false}}) {
        auto* item = new QStandardItem(QString::fromUtf8(title));
        item->setData(QStringLiteral("María López"), ui::ActionListRole::Subtitle);
        item->setData(QStringLiteral("Q 45.00"), ui::ActionListRole::Trailing);
        ui::RowAction charge{
            QStringLiteral("charge"), {}, QStringLiteral("Cobrar"), {}, ui::RowAction::Tone::Accent};
        charge.enabled = enabled;
        item->setData(QVariant::fromValue(ui::RowActions{charge}), ui::ActionListRole::Actions);
        model.appendRow(item);
    }
    auto* list = new ui::ActionList(&window);
    // Makes the row itself something to press, beside its buttons. The checks below keep the two
    // apart: a press reports either the action or the row.
    list->setRowsClickable(true);
    list->setModel(&model);
    window.layout()->addWidget(list);
    show();
    QSignalSpy actions(list, &ui::ActionList::actionTriggered);
    QSignalSpy rows(list, &ui::ActionList::rowActivated);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(0, 0).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(1, 0).center()); // disabled
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(model.index(1, 0)).topLeft() + QPoint(20, 10));
    // Three clicks give one action and one row. The click on the disabled button counts as
    // neither: it must not fall through and open the row beneath it.
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions[0][0].toInt(), 0);
    EXPECT_EQ(actions[0][1].toString(), QStringLiteral("charge"));
    ASSERT_EQ(rows.count(), 1); // the row, not its button
    EXPECT_EQ(rows[0][0].toInt(), 1);

    // The row's spoken name joins title, subtitle and trailing text with commas, and its button is
    // a child of its own, so the button's label is not part of that name.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list)->child(1);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Venta #13, María López, Q 45.00"));
    EXPECT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    QAccessibleInterface* button = row->child(0);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Cobrar"));
    EXPECT_TRUE(button->state().disabled);
    // The disabled button is pressed before the row, so once the row's press has been counted, a
    // signal from the earlier press would have had its chance to arrive as well.
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    VDR_WAIT_EQ(rows.count(), 2);
    EXPECT_EQ(actions.count(), 1); // a disabled button stays silent for the layer too
}

TEST_F(PosViewsTest, AClickOnARowFarDownPressesThatRowWhenTheListGetsFocusFromIt) {
    // The list gains focus from the click itself: it must not first make another row current and
    // scroll the rows under the pointer.
    QStandardItemModel model;
    for (int i = 0; i < 40; ++i) {
        auto* item = new QStandardItem(QStringLiteral("Venta #%1").arg(i));
        item->setData(
            QVariant::fromValue(ui::RowActions{{QStringLiteral("pay"), {}, QStringLiteral("Pagar")}}),
            ui::ActionListRole::Actions);
        model.appendRow(item);
    }
    // Created before the list because the default tab order follows creation order: Tab from this
    // field must lead to the list.
    auto* field = new QLineEdit(&window);
    auto* list = new ui::ActionList(&window);
    list->setModel(&model);
    window.layout()->addWidget(field);
    window.layout()->addWidget(list);
    show();
    // A widget has the keyboard focus only while its window is active, so the window is activated
    // first and the focus is waited for.
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    list->scrollTo(model.index(30, 0));
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QSignalSpy actions(list, &ui::ActionList::actionTriggered);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->actionRect(30, 0).center());
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions[0][0].toInt(), 30);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);

    // Tabbing in still puts the keyboard on a row, the first one in sight.
    list->clearFocus();
    // Forgets the row left current by the click, so the list has to choose one itself when it
    // gains focus. Row 0 is scrolled out of sight by now, and choosing it would move the scroll
    // position checked below.
    list->setCurrentIndex({});
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->currentIndex())));
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
}

// --- accessibility ------------------------------------------------------------------------------

TEST_F(PosViewsTest, AccessibleTreeNamesLinesAndTilesAndPressDoesWhatAClickDoes) {
    TicketListModel lines(sale);
    ProductGridModel tiles(sale);
    tiles.setProducts(shown());
    add(water, 3);
    auto* ticket = new TicketListView(&window);
    ticket->setModel(&lines);
    auto* grid = new ProductGridView(&window);
    FakePictures pictures;
    grid->setImages(&pictures.images);
    grid->setModel(&tiles);
    window.layout()->addWidget(grid);
    window.layout()->addWidget(ticket);
    show();
    // The sale model follows the line buttons as the sale screen wires them.
    QObject::connect(ticket, &TicketListView::increaseLine, &sale,
                     [this](qint64 v) { awaitTask(sale.changeQty(v, 1)); });
    QSignalSpy tapped(grid, &ProductGridView::productTapped);

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ticket);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface* row = list->child(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    // Compares the interface objects themselves: going down to a child and back up must lead to
    // the same object, so that a client can walk the tree in both directions.
    EXPECT_EQ(row->parent(), list);
    EXPECT_EQ(list->indexOfChild(row), 0);
    EXPECT_TRUE(row->text(QAccessible::Name).startsWith(QStringLiteral("Agua pura 600 ml, Q 5.00 c/u")));
    ASSERT_EQ(row->childCount(), 4);
    // Accessible rectangles are in screen coordinates, so those of the list and its controls can
    // be compared directly, without mapping between widgets.
    const QRect listRect = list->rect();
    QStringList names;
    for (int i = 0; i < row->childCount(); ++i) {
        QAccessibleInterface* control = row->child(i);
        names.append(control->text(QAccessible::Name));
        EXPECT_EQ(control->parent(), row);
        EXPECT_TRUE(listRect.contains(control->rect())) << i;
        EXPECT_FALSE(control->state().offscreen);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Quitar uno"), QStringLiteral("3"),
                                  QStringLiteral("Agregar uno"), QStringLiteral("Eliminar línea")}));
    EXPECT_EQ(row->child(0)->role(), QAccessible::Button);
    EXPECT_EQ(row->child(1)->role(), QAccessible::StaticText);

    QAccessibleActionInterface* plus = row->child(2)->actionInterface();
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The press travels through increaseLine to changeQty and takes the water from 3 to 4. The
    // result is waited for, since the signal need not come before doAction returns.
    plus->doAction(QAccessibleActionInterface::pressAction());
    VDR_WAIT_EQ(sale.ticket().qtyOf(10), 4);
    // The same objects read the new quantity: nothing was rebuilt.
    EXPECT_EQ(row->child(1)->text(QAccessible::Name), QStringLiteral("4"));
    EXPECT_EQ(list->child(0), row);

    QAccessibleInterface* gridIface = QAccessible::queryAccessibleInterface(grid);
    ASSERT_EQ(gridIface->childCount(), 3);
    QAccessibleInterface* tile = gridIface->child(0);
    EXPECT_EQ(tile->role(), QAccessible::Button);
    EXPECT_EQ(tile->text(QAccessible::Name), QStringLiteral("Agua pura 600 ml, Q 5.00, 12 disp."));
    // The bag has no stock badge, so its name ends after the price, with no empty part or extra
    // comma.
    EXPECT_EQ(gridIface->child(2)->text(QAccessible::Name), QStringLiteral("Bolsa, Q 0.50"));
    ASSERT_TRUE(gridIface->child(1)->actionInterface());
    // The soda is sold out, yet its tile can still be pressed and reports product 2; the view
    // leaves it to the receiver to decide what happens.
    gridIface->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    VDR_WAIT_EQ(tapped.count(), 1);
    EXPECT_EQ(tapped[0][0].toLongLong(), 2);
    EXPECT_EQ(gridIface->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);

    // The bin pressed through the layer removes the line, and the list has no child left.
    QObject::connect(ticket, &TicketListView::removeLine, &sale, [this](qint64 v) { sale.removeLine(v); });
    list->child(0)->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    VDR_WAIT_TRUE(sale.ticket().empty());
    EXPECT_EQ(list->childCount(), 0);
    // Asking for a child that is gone must give null and not the removed line's object.
    EXPECT_EQ(list->child(0), nullptr);
}

// Shown for tests/a11y/lists_probe.sh, which presses these lists' controls through the platform's
// accessibility bus (AT-SPI) the way a screen reader or an automation tool does.
TEST_F(PosViewsTest, ListsDrivenThroughTheAccessibilityBus) {
    // An ordinary run skips this test, since it waits for presses from another process and would
    // otherwise sit until its time limit.
    if (qEnvironmentVariableIsEmpty("VDR_A11Y_PROBE"))
        GTEST_SKIP() << "run by tests/a11y/lists_probe.sh";
    TicketListModel lines(sale);
    ProductGridModel tiles(sale);
    tiles.setProducts(shown());
    auto* grid = new ProductGridView(&window);
    FakePictures pictures;
    grid->setImages(&pictures.images);
    grid->setModel(&tiles);
    auto* ticket = new TicketListView(&window);
    ticket->setModel(&lines);
    window.layout()->addWidget(grid);
    window.layout()->addWidget(ticket);
    window.setWindowTitle(QStringLiteral("Listas del punto de venta"));
    // The task is not awaited, unlike in the test above: the coroutine starts at the call and
    // continues from the event loop, so the press is answered without a nested wait.
    QObject::connect(ticket, &TicketListView::increaseLine, &sale,
                     [this](qint64 v) { sale.changeQty(v, 1); });
    QObject::connect(ticket, &TicketListView::removeLine, &sale, [this](qint64 v) { sale.removeLine(v); });
    // A tap carries just the product id, so the product is looked up in the current catalog; an id
    // that is not there adds nothing.
    QObject::connect(grid, &ProductGridView::productTapped, &sale, [this](qint64 id) {
        for (const Product& p : sale.catalog())
            if (p.id() == id)
                sale.addProduct(p);
    });
    // Remembers that the soda line existed at some point. "No soda line" is already true at the
    // start, so without this the final condition could not tell a line that was added and removed
    // from one that was never added.
    bool sodaAdded = false;
    QObject::connect(&sale, &PosSaleModel::changed, &sale,
                     [&] { sodaAdded |= sale.ticket().find(20) != nullptr; });
    add(water);
    show();

    // The probe presses "Agregar uno" on the water line, taps the soda tile, then the soda line's bin.
    VDR_WAIT_TRUE_T(sale.ticket().qtyOf(10) == 2 && sodaAdded && !sale.ticket().find(20), 80000);
    QTest::qWait(3000); // the probe's last look at the tree
}
