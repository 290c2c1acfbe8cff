/*
 * Checks readCatalog against a plain reference that parses the whole text and then takes the
 * products from it. expectSameReading sends a text through both and demands the same success or
 * failure, the same number of products, and in each product the same members in the same order
 * with the same kinds of value. The texts are odd hand-written ones, a list of 4000 products and
 * pages from a demo server process. Two more tests cover who owns the memory of the records and
 * catalogRecords, which starts from a list already parsed.
 */
#include "lib/erp/catalog_reader.h"
#include "lib/erp/wire.h"
#include "support/erp_sim_process.h"

#include <boost/json/serialize.hpp>
#include <cstring>
#include <gtest/gtest.h>

using namespace vdr;

namespace {

// The reading the new one must match: the whole text parsed, the products taken over.
std::optional<std::vector<Product>> plainReading(std::string_view text) {
    // No value here means the text did not parse, which stays distinct from a readable text with
    // zero products.
    std::optional<json::value> parsed = parseJson(text);
    if (!parsed)
        return std::nullopt;
    // A bare array is the form of the stored list. Anything else, even a number, goes to dataList
    // as if it were a server answer.
    if (parsed->is_array())
        return recordsOf<Product>(std::move(*parsed));
    return dataList<Product>(std::move(*parsed));
}

// Same members in the same order with values of the same kind (an int64 1 is not a double 1).
bool same(const json::value& a, const json::value& b);

// Boost.JSON's own comparison of objects ignores member order, so the two are walked in step
// instead. The size check comes first so that the second iterator cannot run past its end.
bool sameObject(const json::object& a, const json::object& b) {
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->key() != y->key() || !same(x->value(), y->value()))
            return false;
    return true;
}

bool same(const json::value& a, const json::value& b) {
    // Boost.JSON's == calls an int64 1 and a uint64 1 equal, so the kinds must be compared before
    // the default case below relies on it.
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case json::kind::object:
        return sameObject(a.get_object(), b.get_object());
    case json::kind::array: {
        const json::array &x = a.get_array(), &y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i]))
                return false;
        return true;
    }
    case json::kind::double_: {
        const double x = a.get_double(), y = b.get_double();
        return std::memcmp(&x, &y, sizeof(double)) == 0; // -0.0 too
    }
    default:
        return a == b;
    }
}

void expectSameReading(std::string_view text, const std::string& label) {
    const std::optional<std::vector<Product>> expected = plainReading(text);
    const std::optional<std::vector<Product>> actual = readCatalog(text);
    // A failed ASSERT leaves only this helper, not the test that called it, so the remaining texts
    // are still tried. The label is what identifies the text in the output.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << label;
    if (!expected)
        return;
    // Must hold before the loop, which indexes both lists with one counter.
    ASSERT_EQ(actual->size(), expected->size()) << label;
    for (std::size_t i = 0; i < expected->size(); ++i)
        ASSERT_TRUE(sameObject((*actual)[i].raw(), (*expected)[i].raw()))
            << label << " product " << i << ": " << json::serialize((*actual)[i].raw()) << " vs "
            << json::serialize((*expected)[i].raw());
}

// nested(3) gives [[[]]], so the argument is the number of levels added.
std::string nested(int depth) {
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// Odd texts, as a stored list and inside an answer: every one must read exactly as before,
// including the ones that do not read at all.
TEST(CatalogReader, OddTextsReadAsTheWholeTextParse) {
    // The numbers sit on type borders: 18446744073709551615 is the largest uint64 and the next one
    // up no longer fits, and likewise -9223372036854775808 for int64. Elements that are not
    // objects are mixed in to see that both readings treat them alike. The last product has 508
    // nested arrays; the list and the product make 510 levels, and the answer object 511, a depth
    // the end of this test shows to be readable.
    const std::vector<std::string> products = {
        R"({"id":"7","name":"Agua","sku":12345,"enable_stock":"1","category_id":null})",
        R"({"id":1,"product_variations":[{"variations":[{"id":2,"sell_price_inc_tax":"5.5000",)"
        R"("default_sell_price":4.4642857142857142,"group_prices":[{"price_group_id":"1","price_inc_tax":4.5}],)"
        R"("variation_location_details":[{"location_id":"1","qty_available":"1e400"}]}]}]})",
        R"({"id":2,"name":"Caf\u00e9 \ud83d\ude00 \"fuerte\" \\","sku":"a\/b\n"})",
        R"({"id":3,"name":"dup","name":"último","x":18446744073709551615,"y":18446744073709551616,"z":-0,)"
        R"("w":-0.0,"v":-9223372036854775808,"u":-9223372036854775809,"t":1E2,"s":0.1e-400,"r":123456789012345678901234567890})",
        R"({})",
        R"({"id":4,"name":"\\","sku":"\\\""})",
        R"(3)",
        R"("text")",
        R"(null)",
        R"([1,{"a":2}])",
        R"({"id":5,"deep":)" + nested(508) + "}",
    };
    std::string list = "[";
    for (std::size_t i = 0; i < products.size(); ++i)
        list += (i ? "," : "") + products[i];
    list += "]";
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"list", list},
        {"list with spaces", " \n\t[ " + products[0] + " ,\r\n " + products[2] + " ] \n"},
        {"answer", R"({"data":)" + list + "}"},
        {"answer with paging", R"({"links":{"next":null},"data":)" + list + R"(,"meta":{"total":11}})"},
        {"answer with data twice", R"({"data":[{"id":1}],"data":[{"id":2}]})"},
        {"answer without data", R"({"meta":{"total":0}})"},
        {"answer with data not a list", R"({"data":{"id":1}})"},
        {"answer with an escaped data key", R"({"d\u0061ta":[{"id":1}]})"},
        {"empty answer", "{}"},
        {"empty list", "[]"},
        {"a number", "42"},
        {"nothing", ""},
        {"only spaces", "   "},
        {"depth at the limit", "[" + nested(510) + "]"},
        {"depth just at the limit", "[" + nested(511) + "]"},
        {"depth over the limit", "[" + nested(512) + "]"},
        {"answer depth at the limit", R"({"data":[)" + nested(509) + "]}"},
        {"answer depth just at the limit", R"({"data":[)" + nested(510) + "]}"},
        {"answer depth over the limit", R"({"data":[)" + nested(511) + "]}"},
        {"lone surrogate", R"([{"name":"\ud800"}])"},
        {"invalid UTF-8", "[{\"name\":\"\xff\"}]"},
        {"raw control character", "[{\"name\":\"a\nb\"}]"},
        {"trailing comma", R"([{"id":1},])"},
        {"missing comma", R"([{"id":1} {"id":2}])"},
        {"text after the list", R"([{"id":1}] x)"},
        {"unclosed string", R"([{"name":"abc}])"},
        {"unclosed list", R"([{"id":1})"},
        {"comment", R"([/* x */{"id":1}])"},
        {"bad member in an answer", R"({"data":[{"id":1}],"meta":tru})"},
        {"bad number", R"([{"id":01}])"},
    };
    for (const auto& [label, text] : texts)
        expectSameReading(text, label);
    // The limit is really met on both sides.
    EXPECT_TRUE(readCatalog("[" + nested(510) + "]"));
    // Fixes the outcome itself: 511 levels must read and 513 must not. The comparison alone would
    // also pass if both readings refused every deep text.
    EXPECT_FALSE(readCatalog("[" + nested(512) + "]"));
}

// Large enough to be read by two threads: a fault in the second half must fail the whole text,
// and the order must be the list's.
TEST(CatalogReader, LargeListsKeepOrderAndFailAsAWhole) {
    std::string list = "[";
    for (int i = 0; i < 4000; ++i)
        list += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) +
                R"(,"name":"Producto de prueba con un nombre bastante largo )" + std::to_string(i) +
                R"(","price":")" + std::to_string(i) + R"(.50"})";
    list += "]";
    // Keeps the premise true if the product text is ever shortened: a smaller list might not be
    // split, and the test would then prove nothing about it.
    ASSERT_GT(list.size(), 256u * 1024);
    expectSameReading(list, "large list");
    expectSameReading(R"({"data":)" + list + "}", "large answer");
    std::string broken = list;
    // Twenty bytes from the end is the comma before the last product's "price". The byte 0xFF
    // there cannot be valid JSON, and it lies far into the second half.
    broken.replace(broken.size() - 20, 1, "\xff");
    expectSameReading(broken, "large list with a fault near its end");
    // Asks for the failure outright, so the thousands of good products before the fault must not
    // be returned as a partial list.
    EXPECT_FALSE(readCatalog(broken).has_value());
}

// Records read together share one block of memory; copies and moved-out records must outlive the
// list they came from, and copies must not be tied to it.
TEST(CatalogReader, RecordsOutliveTheirList) {
    // Declared outside the block so that they are still alive once the list inside it is
    // destroyed.
    std::optional<Product> copied, moved;
    std::optional<ProductVariationRow> variation;
    {
        auto products = readCatalog(
            R"([{"id":1,"name":"Agua pura","product_variations":[{"variations":[{"id":9,"sub_sku":"740123"}]}]},)"
            R"({"id":2,"name":"Café molido de altura"}])");
        ASSERT_TRUE(products && products->size() == 2);
        copied = (*products)[0];
        moved = std::move((*products)[1]);
        // Taken from the copy, not from the list, so it too must stay readable after the block
        // ends.
        variation = firstVariation(*copied);
        // Different storage shows that the copy has memory of its own and does not keep the list's
        // shared block alive.
        EXPECT_TRUE(copied->raw().storage().get() != (*products)[0].raw().storage().get());
    }
    EXPECT_EQ(copied->name(), "Agua pura");
    EXPECT_EQ(moved->name(), "Café molido de altura");
    ASSERT_TRUE(variation);
    EXPECT_EQ(variation->subSku(), "740123");
    // Assigning to an existing Product takes another path than the copies above, which were
    // constructed inside empty optionals.
    Product assigned;
    assigned = *moved;
    EXPECT_EQ(assigned.name(), "Café molido de altura");
}

TEST(CatalogReader, RecordsOfAParsedListMatchACopy) {
    // The 7 between the two objects checks that both functions treat an element that is not a
    // product alike.
    const json::value list = *parseJson(
        R"([{"id":1,"name":"Agua","sku":5,"product_variations":[{"variations":[{"id":1}]}]},7,{"id":2}])");
    const std::vector<Product> records = catalogRecords(list);
    const std::vector<Product> expected = recordsOf<Product>(&list);
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(sameObject(records[i].raw(), expected[i].raw())) << i;
    EXPECT_TRUE(catalogRecords(json::value(json::object{{"data", json::array{}}})).empty());
}

// The demo server's branch catalog, page by page as the point of sale asks for it, and the
// stored list the pages make.
TEST(CatalogReader, ErpSimCatalogReadsAsBefore) {
    test::ErpSimProcess sim;
    const auto session = sim.login();
    std::string stored = "[";
    // The pages are compared one by one and also joined into one list, the form in which the
    // catalog is stored.
    for (int page = 1; page <= 2; ++page) {
        const auto answer = sim.request(
            "GET", "connector/api/product?location_id=1&per_page=1000&page=" + std::to_string(page), nullptr,
            &session);
        ASSERT_EQ(answer.status, 200);
        expectSameReading(answer.body, "page " + std::to_string(page));
        const std::optional<std::vector<Product>> products = readCatalog(answer.body);
        ASSERT_TRUE(products);
        // A length above 1 means something already follows the opening bracket, so the first
        // product gets no comma, even across pages.
        for (const Product& p : *products)
            stored += (stored.size() > 1 ? "," : "") + json::serialize(p.raw());
    }
    stored += "]";
    expectSameReading(stored, "stored catalog");
    // With 1000 products asked for per page, a larger total needs the second page to have added
    // some.
    EXPECT_GT(readCatalog(stored)->size(), 1000u);
}

} // namespace
