/*
 * Checks three parts of product handling: turning the form into a create or edit request,
 * filtering the catalog together with its stock per branch, and converting a picture file into a
 * JPEG data URL. The form tests build a ProductForm, pass it to productRequest and compare either
 * the JSON body or the refusal text. The filter tests feed stock sums into filterCatalog and
 * expect positions in the catalog, not ids. The photo tests write real files into a temporary
 * folder and decode what comes back.
 */
#include "features/products/product_form.h"
#include "features/products/product_photo.h"
#include "features/products/products_model.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

using namespace vdr;

namespace {

Product product(const char* text) {
    return Product(boost::json::parse(text));
}

// Folds both outcomes of productRequest into one string, so a table can expect either in the same
// column. A refusal gets the prefix "line: ", which no JSON object can start with; otherwise the
// NewProduct is serialized.
std::string bodyOf(const ProductForm& form) {
    const ProductRequest request = productRequest(form);
    if (const QString* line = std::get_if<QString>(&request))
        return "line: " + line->toStdString();
    return boost::json::serialize(std::get<NewProduct>(request).toJson());
}

// Starts from the prefilled edit form and then applies the change, as a user would. What the form
// showed at first matters, because an unchanged price has to stay out of the request.
ProductForm edited(const char* productJson, const std::function<void(ProductForm&)>& change) {
    ProductForm f = editProductForm(product(productJson));
    change(f);
    return f;
}

// The price has a third decimal on purpose: the form shows 12.35 while the product holds 12.345.
// Sending the shown text back would alter the price without the user having touched it.
constexpr const char* kPriced =
    R"({"id":7,"name":"Café 1 lb","image_url":"http://x/cafe.jpg",
        "product_variations":[{"variations":[{"id":70,"sell_price_inc_tax":"12.345"}]}]})";
// Has no selling price at all, so an empty price field here means unchanged, while for kPriced it
// means the user erased it.
constexpr const char* kFree = R"({"id":8,"name":"Bolsa","product_variations":[{"variations":[{"id":80}]}]})";

} // namespace

TEST(ProductFormRequest, BodiesOfCreateAndEdit) {
    // The spaces around the name and SKU must be gone in the body, and "1,250.00" must be read as
    // 1250. A comma is accepted there as a thousands separator, whereas "12,5" further down is
    // refused.
    ProductForm full = newProductForm();
    full.name = QStringLiteral("  Té verde ");
    full.unitId = 2;
    full.categoryId = 5;
    full.brandId = 6;
    full.taxId = 1;
    full.purchasePrice = QStringLiteral("10.5");
    full.salePrice = QStringLiteral("1,250.00");
    full.sku = QStringLiteral(" TV-1 ");
    full.alertQuantity = QStringLiteral("2.5");
    full.photo = QStringLiteral("data:image/jpeg;base64,AAAA");

    ProductForm minimal = newProductForm();
    minimal.name = QStringLiteral("Agua");
    minimal.unitId = 1;

    struct Case {
        const char* what;
        ProductForm form;
        std::string body;
    } cases[] = {
        {"create with every field", full,
         R"({"name":"Té verde","unit_id":2,"category_id":5,"brand_id":6,"tax":1,"sku":"TV-1","single_dpp":10.5,)"
         R"("single_dsp_inc_tax":1250,"alert_quantity":2.5,"image":"data:image/jpeg;base64,AAAA"})"},
        {"create with empty optional fields leaves them out", minimal, R"({"name":"Agua","unit_id":1})"},
        {"edit untouched sends the name only, not the price it showed rounded",
         editProductForm(product(kPriced)), R"({"name":"Café 1 lb"})"},
        {"edit with the price typed back as shown is still untouched",
         edited(kPriced, [](ProductForm& f) { f.salePrice = QStringLiteral("12.35"); }),
         R"({"name":"Café 1 lb"})"},
        {"edit with a new price sends it",
         edited(kPriced, [](ProductForm& f) { f.salePrice = QStringLiteral("13"); }),
         R"({"name":"Café 1 lb","single_dsp_inc_tax":13})"},
        {"edit with an emptied price is refused, never left out and reported saved",
         edited(kPriced, [](ProductForm& f) { f.salePrice = QStringLiteral("  "); }),
         "line: " + salePriceEmptiedText().toStdString()},
        {"edit of a product without price: empty stays untouched", editProductForm(product(kFree)),
         R"({"name":"Bolsa"})"},
        {"edit with a chosen unit, tax and purchase price and a new photo",
         edited(kFree,
                [](ProductForm& f) {
                    f.unitId = 3;
                    f.taxId = 2;
                    f.purchasePrice = QStringLiteral("4.10");
                    f.photo = QStringLiteral("data:image/jpeg;base64,BBBB");
                }),
         R"({"name":"Bolsa","unit_id":3,"tax":2,"single_dpp":4.1,"image":"data:image/jpeg;base64,BBBB"})"},
        {"edit never sends SKU or alert, hidden there",
         edited(kFree,
                [](ProductForm& f) {
                    f.sku = QStringLiteral("X");
                    f.alertQuantity = QStringLiteral("3");
                }),
         R"({"name":"Bolsa"})"},
        {"an amount that is not one is refused with its field",
         edited(kFree, [](ProductForm& f) { f.purchasePrice = QStringLiteral("12,5"); }),
         "line: Precio compra: " + amountFieldHint().toStdString()},
        {"an alert that is not a quantity is refused",
         [&] {
             // Works on a copy, so the form for the minimal create case keeps its empty alert
             // quantity.
             ProductForm f = minimal;
             f.alertQuantity = QStringLiteral("-1");
             return f;
         }(),
         "line: Alerta stock bajo: escribe una cantidad como 5 o 2.5."},
        {"an emptied name is refused", edited(kFree, [](ProductForm& f) { f.name = QStringLiteral("   "); }),
         "line: Escribe el nombre del producto."},
    };
    // Parsing and serializing the expected body evens out spelling, but two differences still
    // count. Boost.JSON keeps members in insertion order, so toJson must add them in the order
    // written above. It also writes the integer 1250 and the double 1250.0 differently, so whole
    // amounts must be stored as integers.
    for (const Case& c : cases) {
        // Numbers compared as JSON numbers, whatever their spelling.
        const std::string expected =
            c.body.rfind("line: ", 0) == 0 ? c.body : boost::json::serialize(boost::json::parse(c.body));
        EXPECT_EQ(bodyOf(c.form), expected) << c.what;
    }
}

TEST(ProductFormRequest, EditPrefillAndWhenTheButtonIsEnabled) {
    const ProductForm priced = editProductForm(product(kPriced));
    EXPECT_EQ(priced.name, QStringLiteral("Café 1 lb"));
    // The stored 12.345 is rounded to cents for display, with the half cent going up.
    EXPECT_EQ(priced.salePrice, QStringLiteral("12.35"));
    EXPECT_EQ(priced.photoUrl, QStringLiteral("http://x/cafe.jpg"));
    EXPECT_FALSE(priced.unitId);
    EXPECT_TRUE(editProductForm(product(kFree)).salePrice.isEmpty()); // 0 shows as empty
    // Trailing zeros are dropped, so 15050 cents reads 150.5 and not 150.50, but 5 cents keeps
    // both decimals and its leading zero.
    EXPECT_EQ(priceText(Money::fromCents(15050)), QStringLiteral("150.5"));
    EXPECT_EQ(priceText(Money::fromCents(5)), QStringLiteral("0.05"));

    // One form goes through the steps in turn: a name without a unit is not enough, both together
    // are, and a name of spaces counts as missing even with the unit set.
    ProductForm create = newProductForm();
    create.name = QStringLiteral("Agua");
    EXPECT_FALSE(canSaveProduct(create)); // no unit yet
    create.unitId = 1;
    EXPECT_TRUE(canSaveProduct(create));
    create.name = QStringLiteral("  ");
    EXPECT_FALSE(canSaveProduct(create));
    EXPECT_TRUE(canSaveProduct(priced)); // a name alone is enough to edit
}

TEST(ProductsFilter, StockPerBranchFiltersAndPills) {
    // The expected lists below hold positions in this vector, so position 0 is product 1 and
    // position 3 is product 4.
    const std::vector<Product> catalog = {
        product(R"({"id":1,"name":"abc","sku":"A-1","category_id":10,"brand_id":3})"),
        product(R"({"id":2,"name":"Abc Sub","sku":"S-2","category_id":11})"),
        product(R"({"id":3,"name":"Otro","sku":"ABC-9","category_id":10})"),
        product(R"({"id":4})"), // neither name nor SKU
    };
    // Product 1 has 3 in branch 1, given as a string, and 4 in branch 2, given as a number; both
    // forms must be summed.
    const std::vector<ProductStockRow> rows = {
        ProductStockRow(
            boost::json::parse(R"({"product_id":1,"variation_id":1,"location_id":1,"stock":"3"})")),
        ProductStockRow(boost::json::parse(R"({"product_id":1,"variation_id":5,"location_id":2,"stock":4})")),
        ProductStockRow(boost::json::parse(R"({"product_id":3,"location_id":1,"stock":0})")),
        ProductStockRow(boost::json::parse(R"({"location_id":1,"stock":9})")), // no product
        ProductStockRow(boost::json::parse(R"({"product_id":2,"stock":1})")),  // no location
    };
    // The search is built from the same vector that filterCatalog receives, so that a position
    // means the same product in both.
    CatalogSearch search(catalog);
    // The branches in the filter also choose which rows are summed. Passing different sets to the
    // two would filter by one branch with the stock of another.
    const auto kept = [&](ProductFilters f) {
        return filterCatalog(search, catalog, f, stockSums(rows, f.branches));
    };
    using V = std::vector<std::uint32_t>;

    // An empty set of branches means all of them: 3 + 4 = 7. With branch 1 alone the sum is 3.
    EXPECT_EQ(stockSums(rows, {}).at(1), 7);
    EXPECT_EQ(stockSums(rows, {1}).at(1), 3);
    EXPECT_FALSE(stockSums(rows, {1}).count(2)); // a row without location is out of any branch
    // The values in braces fill the filter in the order text, category, brand, branches, and an
    // empty one does not restrict. Even product 4, without name, SKU or stock rows, is kept here.
    EXPECT_EQ(kept({}), (V{0, 1, 2, 3}));
    EXPECT_EQ(kept({QStringLiteral("abc")}), (V{0, 1, 2})); // name or SKU, any case
    EXPECT_EQ(kept({QStringLiteral("abc ")}), (V{1}));      // used as typed, not trimmed
    EXPECT_EQ(kept({{}, 10}), (V{0, 2}));                   // sub-category 11 is not included
    EXPECT_EQ(kept({{}, {}, 3}), (V{0}));
    // Product 3 stays although its stock in branch 1 is 0, because having a row there is what
    // counts. Product 2 drops out, since its only row names no location.
    EXPECT_EQ(kept({{}, {}, {}, {1}}), (V{0, 2}));
    EXPECT_EQ(kept({{}, {}, {}, {7}}), V{}); // a third branch: nothing there

    EXPECT_EQ(stockPill(7), (StockPill{QStringLiteral("7"), PillTone::Neutral}));
    EXPECT_EQ(stockPill(3), (StockPill{QStringLiteral("3"), PillTone::Warning}));
    EXPECT_EQ(stockPill(5), (StockPill{QStringLiteral("5"), PillTone::Warning}));
    EXPECT_EQ(stockPill(2.5), (StockPill{QStringLiteral("2.5"), PillTone::Warning}));
    EXPECT_EQ(stockPill(0), (StockPill{QStringLiteral("Agotado"), PillTone::Danger}));
    EXPECT_EQ(stockPill(-1), (StockPill{QStringLiteral("Agotado"), PillTone::Danger}));
    // Unknown stock gives no pill, unlike a known 0, which reads "Agotado".
    EXPECT_FALSE(stockPill(std::nullopt));
}

namespace {

// Uses EXPECT_TRUE for the save because the ASSERT macros of GoogleTest return without a value and
// cannot be used in a function that returns a path.
QString writeImage(const QTemporaryDir& dir, const char* name, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    // A gradient, so the encoder has detail to keep and the size bound means something.
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 stores each pixel in 32 bits, which is what makes reading the scan line as
        // QRgb valid.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), (x ^ y) & 0xFF);
    }
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// Strips the data URL prefix, decodes the base64 and loads the picture. If loading fails the image
// stays null, and its size then fails the caller's comparison.
QImage decodedPhoto(const QString& dataUrl) {
    const QString prefix = QStringLiteral("data:image/jpeg;base64,");
    EXPECT_TRUE(dataUrl.startsWith(prefix));
    QImage image;
    image.loadFromData(QByteArray::fromBase64(dataUrl.mid(prefix.size()).toLatin1()), "JPEG");
    return image;
}

} // namespace

TEST(ProductPhoto, ShrinksToTheLongEdgeAndReencodesAsJpeg) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QSize in;
        const char* format;
        // The long edge becomes 1024 and the other side follows in proportion: 3000 * 1024 / 4000
        // = 768, and 1000 * 1024 / 3000 = 341.3, kept as 341.
        QSize out;
    } cases[] = {
        {"big.jpg", {4000, 3000}, "JPEG", {1024, 768}},
        {"small.png", {500, 300}, "PNG", {500, 300}}, // never enlarged, only re-encoded
        {"tall.png", {1000, 3000}, "PNG", {341, 1024}},
    };
    for (const Case& c : cases) {
        const PhotoResult result = imageToDataUrl(writeImage(dir, c.name, c.in, c.format));
        // Stops here on an error result, since std::get on the wrong alternative would throw.
        ASSERT_TRUE(std::holds_alternative<PhotoData>(result)) << c.name;
        const PhotoData& photo = std::get<PhotoData>(result);
        EXPECT_EQ(photo.size, c.out) << c.name;
        EXPECT_EQ(decodedPhoto(photo.dataUrl).size(), c.out) << c.name;
    }
    // Reads the big.jpg that the loop above wrote, so this has to come after it. The bound is on
    // the base64 text, which is about a third longer than the JPEG itself: 409600 characters hold
    // roughly 300 KB of picture.
    const PhotoData big = std::get<PhotoData>(imageToDataUrl(dir.filePath(QStringLiteral("big.jpg"))));
    // A 1024 px JPEG at quality 82 of this picture stays far below what the upload allows.
    EXPECT_LT(big.dataUrl.size(), 400 * 1024);
}

TEST(ProductPhoto, FailuresSayWhy) {
    QTemporaryDir dir;
    // The name ends in .jpg but the content is text, so the file can be read and only the decoding
    // fails.
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    // Closing writes the buffered text to disk before imageToDataUrl opens the same path.
    f.close();
    // A success maps to "ok", so an unexpected one shows up as a plain mismatch and not as an
    // exception.
    const auto code = [](const PhotoResult& r) {
        return std::holds_alternative<PhotoError>(r) ? std::get<PhotoError>(r).code : QStringLiteral("ok");
    };
    EXPECT_EQ(code(imageToDataUrl(dir.filePath(QStringLiteral("missing.jpg")))),
              QStringLiteral("read-failed"));
    EXPECT_EQ(code(imageToDataUrl(text)), QStringLiteral("decode-failed"));
}
