/*
 * Runs the products screen and its create and edit dialog against scripted HTTP answers, then
 * checks the cards' text, the filters, the request bodies and the failure lines. The fixture
 * scripts a good answer per endpoint first, and a test replaces some of them before the step that
 * sends the request. Loading is asynchronous, so a test waits for the model or the dialog to reach
 * a state before asserting on it. The photo picker and the CSV path asker are static hooks that
 * outlive a test, so they are put back afterwards.
 */
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/filter_picker.h"
#include "components/ui/input.h"
#include "components/ui/select.h"
#include "components/ui/write_dialog.h"
#include "features/products/product_cards.h"
#include "features/products/product_form_modal.h"
#include "features/products/products_screen.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <boost/json/parse.hpp>

using namespace vdr;
using namespace vdr::test;

namespace {

// The prices come in three shapes: a string with three decimals, a whole string, and a number
// under default_sell_price. The first rounds from 12.345 to 12.35, which the edit test relies on.
// Azúcar has neither category nor brand, so a category filter drops it.
constexpr char kProducts[] = R"({"data":[
  {"id":7,"name":"Café 1 lb","sku":"CAF-1","category_id":10,"brand_id":3,
   "product_variations":[{"variations":[{"id":70,"sell_price_inc_tax":"12.345"}]}]},
  {"id":8,"name":"Té verde","sku":"TE-2","category_id":11,
   "product_variations":[{"variations":[{"id":80,"sell_price_inc_tax":"30"}]}]},
  {"id":9,"name":"Azúcar","sku":"AZ-3","product_variations":[{"variations":[{"id":90,"default_sell_price":5}]}]}]})";
// Product 7 has 3 in branch 1 and 4 in branch 2, so its card shows 7 until a branch is chosen.
// Product 8 has a row with zero and reads "Agotado", while product 9 has no row and shows no
// stock.
constexpr char kStock[] = R"({"data":[
  {"product_id":7,"location_id":1,"stock":"3"},{"product_id":7,"location_id":2,"stock":4},
  {"product_id":8,"location_id":1,"stock":0}]})";

class ProductsScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Answers match on part of the path. The question mark keeps this one from also matching
        // product-stock-report, which starts with the same words.
        answer("GET", "/connector/api/product?", 200, kProducts);
        answer("GET", "/connector/api/product-stock-report", 200, kStock);
        // Category 11 sits inside 10, which gives the filter one option at level 0 and one at
        // level 1.
        answer("GET", "/connector/api/taxonomy", 200,
               R"({"data":[{"id":10,"name":"Bebidas","sub_categories":[{"id":11,"name":"Tés"}]}]})");
        answer("GET", "/connector/api/brand", 200, R"({"data":[{"id":3,"name":"Ceiba"}]})");
        answer("GET", "/connector/api/unit", 200,
               R"({"data":[{"id":1,"actual_name":"Unidad"},{"id":2,"actual_name":"Libra"}]})");
        answer("GET", "/connector/api/tax", 200, R"({"data":[{"id":4,"name":"IVA","amount":12}]})");
        answer("POST", "/connector/api/product", 200, R"({"data":{"id":50,"name":"Nuevo"}})");
        // The closing slash lets this one answer serve a PUT for a given id, such as
        // /connector/api/product/7.
        answer("PUT", "/connector/api/product/", 200, R"({"data":{"id":7,"name":"Café 1 lb"}})");
    }
    void TearDown() override {
        // The picker is static: left in place, a lambda holding one test's file path would still
        // answer in the next test.
        ProductFormModal::setPhotoPicker({});
        ScreenTest::TearDown();
    }

    // Returns without waiting for the answers, so the caller waits for rows itself. An answer
    // meant for the first load must be scripted before this call.
    ProductsScreen& open() { return show(std::make_unique<ProductsScreen>()); }

    // Reads the names from the model as it stands after search and filters, in the order shown.
    static QStringList names(ProductsScreen& s) {
        QStringList out;
        for (int r = 0; r < s.model().rowCount(); ++r)
            out << s.model().index(r, 0).data().toString();
        return out;
    }
    // Asks the cards for the whole row text: name, SKU, price and, where known, stock.
    static QString rowName(ProductsScreen& s, int row) { return s.cards()->rowName(row); }
};

// The ids match the location_id values in kStock. Two branches are needed for the chips to appear.
json::array twoBranches() {
    return json::array{json::object{{"id", 1}, {"name", "Central"}},
                       json::object{{"id", 2}, {"name", "Norte"}}};
}

} // namespace

TEST_F(ProductsScreenTest, CardsShowPriceAndStockAndTheFiltersNarrowThem) {
    signIn("Admin", {}, twoBranches());
    ProductsScreen& screen = open();
    EXPECT_EQ(screen.list()->state(), ui::AsyncListView::State::Loading);
    VDR_WAIT_EQ(names(screen), (QStringList{"Café 1 lb", "Té verde", "Azúcar"})); // the server's order
    // Three products do not fill a page of 1000, so one request ends the reading.
    EXPECT_EQ(requests("/connector/api/product?per_page=1000").size(), 1u);
    // Stock comes from its own request and can land after the rows, so the full text is waited for
    // even though the names are already there.
    VDR_WAIT_EQ(rowName(screen, 0), QStringLiteral("Café 1 lb, CAF-1, Q 12.35, 7"));
    EXPECT_EQ(rowName(screen, 1), QStringLiteral("Té verde, TE-2, Q 30.00, Agotado"));
    EXPECT_EQ(rowName(screen, 2), QStringLiteral("Azúcar, AZ-3, Q 5.00")); // no stock rows, no pill

    // Only the SKU "TE-2" holds this text, so the match shows that the search covers SKUs and
    // ignores case.
    screen.setSearch(QStringLiteral("te-"));
    EXPECT_EQ(names(screen), (QStringList{"Té verde"}));
    screen.setSearch(QStringLiteral("zzz"));
    EXPECT_EQ(screen.list()->state(), ui::AsyncListView::State::Empty);
    EXPECT_EQ(screen.list()->emptyText(), QStringLiteral("Sin productos que coincidan."));
    screen.setSearch(QString());

    // The categories and the brands are loaded by separate requests, and each filter shows once it
    // has something to offer.
    VDR_WAIT_TRUE(screen.categoryFilter()->isVisible() && screen.brandFilter()->isVisible());
    ASSERT_EQ(screen.categoryFilter()->options().size(), 2u); // the tree, indented
    EXPECT_EQ(screen.categoryFilter()->options()[1].level, 1);
    screen.setCategory(10);
    EXPECT_EQ(names(screen), (QStringList{"Café 1 lb"})); // not the sub-category's tea
    screen.setCategory(std::nullopt);

    // Branch chips: only branch 1 counts, then "Todas" returns to every branch.
    EXPECT_FALSE(named(&screen, QStringLiteral("Todas")));
    named(&screen, QStringLiteral("Central"))->click();
    // Té verde stays because it has a row for branch 1, even with zero stock. Azúcar has no stock
    // row at all and drops out.
    EXPECT_EQ(names(screen), (QStringList{"Café 1 lb", "Té verde"}));
    EXPECT_EQ(rowName(screen, 0), QStringLiteral("Café 1 lb, CAF-1, Q 12.35, 3"));
    named(&screen, QStringLiteral("Todas"))->click();
    EXPECT_EQ(names(screen).size(), 3);
    // An empty set of branches means no branch filter, not "no branch".
    EXPECT_TRUE(screen.filters().branches.empty());
}

TEST_F(ProductsScreenTest, FailuresOfTheListTheStockAndTheTaxonomy) {
    signIn("Admin", {}, twoBranches());
    answer("GET", "/connector/api/product?", 500, R"({"message":"x"})");
    answer("GET", "/connector/api/product-stock-report", 500, R"({"message":"x"})");
    // The two filters are hidden for different reasons: the categories load but are empty, while
    // the brands fail to load.
    answer("GET", "/connector/api/taxonomy", 200, R"({"data":[]})");
    answer("GET", "/connector/api/brand", 500, R"({"message":"x"})");
    ProductsScreen& screen = open();
    VDR_WAIT_EQ(screen.list()->state(), ui::AsyncListView::State::Error);
    EXPECT_EQ(screen.model().rowCount(), 0);
    EXPECT_FALSE(screen.categoryFilter()->isVisible());
    EXPECT_FALSE(screen.brandFilter()->isVisible());

    // Only the product answer is repaired. The stock report still fails, which is the state the
    // rest of the test needs.
    answer("GET", "/connector/api/product?", 200, kProducts);
    named(&screen, QStringLiteral("Reintentar"))->click();
    VDR_WAIT_EQ(screen.model().rowCount(), 3);
    EXPECT_EQ(rowName(screen, 0), QStringLiteral("Café 1 lb, CAF-1, Q 12.35")); // no pill without stock
    // With a branch chosen and no stock report, no product passes: never an empty "sin stock".
    named(&screen, QStringLiteral("Norte"))->click();
    EXPECT_EQ(screen.model().rowCount(), 0);
}

TEST_F(ProductsScreenTest, OneBranchShowsNoChips) {
    signIn("Admin", {}, json::array{json::object{{"id", 1}, {"name", "Central"}}});
    ProductsScreen& screen = open();
    VDR_WAIT_EQ(screen.model().rowCount(), 3);
    EXPECT_FALSE(screen.branchBar()->isVisible());
    EXPECT_FALSE(named(&screen, QStringLiteral("Central")));
}

TEST_F(ProductsScreenTest, CreateWithAPhotoSendsItOnceAndRefreshesTheLists) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("foto.png"));
    // Twice as wide as the picture expected in the request, so the form has to shrink it.
    QImage big(2048, 1024, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    ASSERT_TRUE(big.save(photo));
    // The picker hands back the path at once, so the test has no file dialog to drive.
    ProductFormModal::setPhotoPicker([photo](QWidget*) { return photo; });

    ProductsScreen& screen = open();
    VDR_WAIT_EQ(screen.model().rowCount(), 3);
    screen.newButton()->click();
    // The same form object is used after the save and again on the second opening, so it must
    // outlive its own closing.
    ProductFormModal* form = screen.formModal();
    ASSERT_TRUE(form->isOpen());
    EXPECT_EQ(form->dialog()->modal().title(), QStringLiteral("Nuevo producto"));
    ui::Button* create = form->dialog()->confirmButton();
    EXPECT_EQ(create->text(), QStringLiteral("Crear producto"));
    EXPECT_FALSE(create->isEnabled());

    auto* name = namedAnywhere<ui::Input>(QStringLiteral("Nombre del producto *"));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("Miel de abeja"));
    EXPECT_FALSE(create->isEnabled()); // a unit too
    auto* unit = namedAnywhere<ui::Select>(QStringLiteral("Unidad *"));
    ASSERT_TRUE(unit);
    VDR_WAIT_EQ(unit->count(), 3); // placeholder + the two units
    // Index 0 is the placeholder, so index 2 is Libra, whose id 2 is expected later as unit_id.
    unit->setCurrentIndex(2);
    EXPECT_TRUE(create->isEnabled());
    QTest::keyClicks(namedAnywhere<ui::Input>(QStringLiteral("Precio venta (c/imp.)")),
                     QStringLiteral("45.50"));
    // The spaces around the SKU are typed on purpose: the body must carry "MIEL-1" without them.
    QTest::keyClicks(namedAnywhere<ui::Input>(QStringLiteral("SKU (opcional)")), QStringLiteral(" MIEL-1 "));

    namedAnywhere(QStringLiteral("Foto del producto"))->click();
    // The photo is prepared after the click returns, so the test waits for both the result and the
    // end of the busy state before saving.
    VDR_WAIT_TRUE(form->form().photo.has_value() && !form->photoBusy());

    // A slow answer: the button is busy and a second press sends nothing more.
    answer("POST", "/connector/api/product", 200, R"({"data":{"id":50,"name":"Miel de abeja"}})", 300);
    create->click();
    EXPECT_TRUE(form->dialog()->isBusy());
    create->click();
    // Calling submit() goes around the disabled button, so the form's own guard against a second
    // send is tested too.
    form->dialog()->submit();
    VDR_WAIT_TRUE(!form->isOpen());
    ASSERT_EQ(requests("/connector/api/product", "POST").size(), 1u);
    const json::object body = lastBody("/connector/api/product", "POST").as_object();
    EXPECT_EQ(body.at("name"), "Miel de abeja");
    EXPECT_EQ(body.at("unit_id"), 2);
    EXPECT_EQ(body.at("sku"), "MIEL-1");
    // Read through to_number because the value may be stored as an integer or a double. The typed
    // "45.50" becomes 45.5.
    EXPECT_EQ(body.at("single_dsp_inc_tax").to_number<double>(), 45.5);
    EXPECT_FALSE(body.contains("enable_stock"));
    const std::string image(body.at("image").as_string());
    // rfind with position 0 tests whether the text starts with this prefix. The prefix is 23
    // characters long, which is where the base64 data is cut from below. The PNG file must have
    // become a JPEG.
    ASSERT_EQ(image.rfind("data:image/jpeg;base64,", 0), 0u);
    QImage sent;
    sent.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(image.substr(23))), "JPEG");
    // The longer side is brought down to 1024 and the proportions are kept: 2048 x 1024 halves to
    // 1024 x 512.
    EXPECT_EQ(sent.size(), QSize(1024, 512));
    // The catalog is read again after the save.
    VDR_WAIT_TRUE(requests("/connector/api/product?per_page=1000").size() >= 2);

    // The next opening is blank.
    screen.newButton()->click();
    EXPECT_TRUE(namedAnywhere<ui::Input>(QStringLiteral("Nombre del producto *"))->text().isEmpty());
    EXPECT_FALSE(form->form().photo);
}

TEST_F(ProductsScreenTest, EditSendsOnlyWhatChangedAndKeepsTheFormOnFailure) {
    ProductsScreen& screen = open();
    VDR_WAIT_EQ(screen.model().rowCount(), 3);
    // Row 0 is product 7, so the PUT requests below go to /connector/api/product/7.
    screen.cards()->activateRow(0);
    ProductFormModal* form = screen.formModal();
    ASSERT_TRUE(form->isOpen());
    EXPECT_EQ(form->dialog()->modal().title(), QStringLiteral("Editar producto"));
    EXPECT_EQ(form->dialog()->confirmButton()->text(), QStringLiteral("Guardar cambios"));
    auto* unit = namedAnywhere<ui::Select>(QStringLiteral("Unidad (sin cambio)"));
    ASSERT_TRUE(unit);
    // The placeholder is read whole beside the chevron (14 px padding left, 40 px right).
    QTest::qWait(20);
    EXPECT_GE(unit->width() - 54, unit->fontMetrics().horizontalAdvance(unit->currentText()));
    EXPECT_FALSE(namedAnywhere<ui::Input>(QStringLiteral("SKU (opcional)")));
    auto* sale = namedAnywhere<ui::Input>(QStringLiteral("Precio venta (c/imp.)"));
    // The field shows the rounded price while the server holds 12.345. Whether it changed has to
    // be judged against the shown text, or an untouched field would send 12.35.
    EXPECT_EQ(sale->text(), QStringLiteral("12.35"));

    // A refusal inside a 200 answer is a failure with the server's words; the dialog stays.
    answer("PUT", "/connector/api/product/", 200, R"({"error":{"message":"Producto bloqueado."}})");
    form->dialog()->confirmButton()->click();
    VDR_WAIT_EQ(form->dialog()->errorLine(), QStringLiteral("Producto bloqueado."));
    EXPECT_TRUE(form->isOpen());
    // Untouched, the rounded price is not sent back.
    EXPECT_EQ(lastBody("/connector/api/product/7", "PUT"), boost::json::parse(R"({"name":"Café 1 lb"})"));

    // An emptied price is refused with a line and nothing is sent.
    sale->clear();
    form->dialog()->confirmButton()->click();
    EXPECT_EQ(form->dialog()->errorLine(), salePriceEmptiedText());
    // The one PUT counted here is the refused one from before, so the emptied price added none.
    EXPECT_EQ(requests("/connector/api/product/7", "PUT").size(), 1u);

    // A proxy's page instead of the ERP's answer is a failure, never "guardado".
    ScriptedReply page = ScriptedReply::json(200, "<html>Mantenimiento</html>");
    // The status is still 200, so the form has to look at the answer itself to see that nothing
    // was saved.
    page.contentType = "text/html";
    answer("PUT", "/connector/api/product/", page);
    // The field was emptied above, so it now holds exactly "14". It must survive the failure,
    // because the next press sends it without retyping.
    QTest::keyClicks(sale, QStringLiteral("14"));
    form->dialog()->confirmButton()->click();
    VDR_WAIT_EQ(form->dialog()->errorLine(), QStringLiteral("No se pudo guardar el producto."));
    EXPECT_EQ(sale->text(), QStringLiteral("14"));

    answer("PUT", "/connector/api/product/", 200, R"({"data":{"id":7,"name":"Café 1 lb"}})");
    form->dialog()->confirmButton()->click();
    VDR_WAIT_TRUE(!form->isOpen());
    // Boost.JSON does not treat the integer 14 and the double 14.0 as equal, so the price has to
    // arrive as an integer here.
    EXPECT_EQ(lastBody("/connector/api/product/7", "PUT"),
              boost::json::parse(R"({"name":"Café 1 lb","single_dsp_inc_tax":14})"));
}

TEST_F(ProductsScreenTest, AnUnreadablePhotoKeepsThePreviousOne) {
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("roto.jpg"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name ends in .jpg but the content is no picture, so it is the decoding that fails.
    f.write("nope");
    // Closing writes the buffered bytes to disk before the form reads the file.
    f.close();
    ProductFormModal::setPhotoPicker([bad](QWidget*) { return bad; });
    ProductsScreen& screen = open();
    VDR_WAIT_EQ(screen.model().rowCount(), 3);
    screen.newButton()->click();
    ProductFormModal* form = screen.formModal();
    form->pickPhoto();
    VDR_WAIT_EQ(form->dialog()->errorLine(), QStringLiteral("No se pudo procesar la imagen."));
    // The form was opened without a photo, and the failed pick leaves it that way and no longer
    // busy.
    EXPECT_FALSE(form->form().photo);
    EXPECT_FALSE(form->photoBusy());
}

TEST_F(ProductsScreenTest, ACatalogLongerThanOnePageIsReadToItsEnd) {
    QByteArray full = R"({"data":[)";
    // Exactly 1000 products fill the first page, which is the sign that another page may follow.
    // The second holds one, so reading stops there with 1001 in total.
    for (int i = 1; i <= 1000; ++i)
        full += (i > 1 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":"P)" +
                QByteArray::number(i) + R"("})";
    full += "]}";
    answer("GET", "/connector/api/product?per_page=1000", 200, full);
    // The first page's path is also the start of this one, so the answer for page 2 needs its own,
    // longer path.
    answer("GET", "/connector/api/product?per_page=1000&page=2", 200,
           R"({"data":[{"id":1001,"name":"Recién creado"}]})");
    ProductsScreen& screen = open();
    VDR_WAIT_EQ(screen.model().rowCount(), 1001);
    EXPECT_EQ(requests("/connector/api/product?per_page=1000").size(), 2u); // the first names no page
    // The match comes from the second page, so the search covers the joined catalog and not just
    // the first read.
    screen.setSearch(QStringLiteral("recién"));
    EXPECT_EQ(names(screen), (QStringList{"Recién creado"}));
}

TEST_F(ProductsScreenTest, ExportWritesTheCardsShown) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("productos.csv"));
    // The asker is shared by the export buttons, so the one in place is kept and restored once the
    // click is done.
    const ui::CsvExportButton::AskPath before = ui::CsvExportButton::askPath();
    ui::CsvExportButton::setAskPath([file](QWidget*, const QString&) { return file; });
    ProductsScreen& screen = open();
    // Waits for the 7 as well as the name, because the file has a stock column and the stock
    // arrives separately.
    VDR_WAIT_EQ(rowName(screen, 0), QStringLiteral("Café 1 lb, CAF-1, Q 12.35, 7"));
    screen.setSearch(QStringLiteral("caf"));
    // The file is read right after this click without waiting, so the export has to be written
    // before click() returns.
    named(&screen, QStringLiteral("Exportar CSV"))->click();
    ui::CsvExportButton::setAskPath(before);
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The file opens with the UTF-8 byte order mark, which spreadsheets use to read accents
    // correctly. Its lines end in CRLF, and the price is a bare 12.35 without the "Q" of the card.
    EXPECT_EQ(csv.readAll(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Producto,SKU,Precio,Stock\r\n"
                                                                         "Café 1 lb,CAF-1,12.35,7\r\n")
                                                              .toUtf8());
}
