/*
 * Compares CatalogSearch with filterProducts, the plain filter over the whole catalog, on random
 * catalogs. One search object lives through 400 random edits of the text and filters, so anything
 * it keeps from earlier calls is put to the test. The results are pointers into the catalog
 * vector, which therefore has to stay alive and in place while a search uses it.
 */
#include "features/pos/catalog_search.h"

#include <gtest/gtest.h>
#include <random>

using namespace vdr;

namespace {

// Names and codes built from letters whose lower case is special (accents, Ñ, the dotted İ that
// lower-cases to two characters, ß) so that any difference in case handling shows.
std::vector<Product> randomCatalog(std::mt19937& rng, int size) {
    const std::vector<QString> pieces = {"a", "g", "u", "A", "G", "U", "Á", "á",
                                         "ñ", "Ñ", "İ", "ß", " ", "1", "-"};
    auto pick = [&](int n) {
        // Gives 0 to n-1, so n must be at least 1; callers that pass a length check for empty text
        // first.
        return std::uniform_int_distribution<int>(0, n - 1)(rng);
    };
    auto word = [&] {
        QString w;
        // Counting down from 0..7 through zero gives one to eight pieces, so a word is never
        // empty.
        for (int i = pick(8); i >= 0; --i)
            w += pieces[std::size_t(pick(int(pieces.size())))];
        return w;
    };
    auto idMember = [&]() -> json::value {
        // Ids stay within 1 to 3 so that filters match often; the other forms are the same ids as
        // text, a null and a text that is no number.
        switch (pick(4)) {
        case 0:
            return json::value(pick(3) + 1);
        case 1:
            return json::value(std::to_string(pick(3) + 1)); // ids as text, as some servers send them
        case 2:
            return json::value(nullptr);
        default:
            return json::value(json::string("x"));
        }
    };
    std::vector<Product> catalog;
    for (int i = 0; i < size; ++i) {
        json::object o{{"id", i + 1}};
        if (pick(6))
            o["name"] = toJson(word());
        // The fifth outcome leaves sku out altogether, which differs from the null and empty ones
        // above.
        switch (pick(5)) {
        case 0:
            o["sku"] = toJson(word());
            break;
        case 1:
            o["sku"] = 1000 + pick(50); // numeric codes are searched as their digits
            break;
        case 2:
            o["sku"] = nullptr;
            break;
        case 3:
            o["sku"] = "";
            break;
        default:
            break;
        }
        if (pick(3))
            o["category_id"] = idMember();
        if (pick(3))
            o["brand_id"] = idMember();
        catalog.emplace_back(std::move(o));
    }
    return catalog;
}

// Typing, deleting, pasting and changing filters in random order, against the plain filter.
TEST(CatalogSearch, AnswersAsTheFullScanForEveryInput) {
    // The fixed seed repeats the same sequence on each run, so the round and step in a failure
    // message lead back to the same input.
    std::mt19937 rng(20240611);
    auto pick = [&](int n) {
        return std::uniform_int_distribution<int>(0, n - 1)(rng);
    };
    const std::vector<QString> keys = {"a", "g", "u",  "A", "á", "Á", "ñ", "i",
                                       "İ", "ß", "ss", " ", "1", "0", "-"};
    // Catalogs hold 300 to 699 products, so 100000 never cuts the result, while 0 and 1 test the
    // lower edge. The limit changes from step to step even when the text does not.
    const std::vector<int> limits = {kGridLimit, 1, 5, 0, 100000};
    for (int round = 0; round < 8; ++round) {
        const std::vector<Product> catalog = randomCatalog(rng, 300 + pick(400));
        CatalogSearch search(catalog);
        QString text;
        std::optional<qint64> category, brand;
        for (int step = 0; step < 400; ++step) {
            switch (pick(10)) {
            case 0:
                if (!text.isEmpty())
                    text.chop(1 + pick(int(text.size())));
                break;
            case 1:
                // Half of the time the filter is cleared; otherwise it is 0 to 3, where 0 is an id
                // the catalog never contains.
                category = pick(2) ? std::optional<qint64>(pick(4)) : std::nullopt;
                break;
            case 2:
                brand = pick(2) ? std::optional<qint64>(pick(4)) : std::nullopt;
                break;
            case 3:
                // The new text no longer begins with the old one, so a search cannot simply treat
                // it as more typing at the end.
                text = keys[std::size_t(pick(int(keys.size())))] + text; // typed in front
                break;
            case 4:
                if (!text.isEmpty())
                    text.chop(1);
                break;
            default:
                text += keys[std::size_t(pick(int(keys.size())))];
            }
            const int limit = limits[std::size_t(pick(int(limits.size())))];
            ASSERT_EQ(search.filter(text, category, brand, limit),
                      filterProducts(catalog, text, category, brand, limit))
                << "round " << round << " step " << step << " text «" << text.toStdString() << "»";
        }
    }
}

TEST(CatalogSearch, FollowsANewCatalogAndAnEmptyOne) {
    const std::vector<Product> first = {Product(json::object{{"id", 1}, {"name", "Agua pura"}}),
                                        Product(json::object{{"id", 2}, {"name", "Aguacate"}})};
    const std::vector<Product> second = {Product(json::object{{"id", 3}, {"name", "Agua mineral"}})};
    CatalogSearch search;
    // A search without a catalog answers with an empty list.
    EXPECT_TRUE(search.filter("agua", std::nullopt, std::nullopt).empty());
    search.setCatalog(first);
    EXPECT_EQ(search.filter("AGUA", std::nullopt, std::nullopt).size(), 2u);
    search.setCatalog(second);
    const auto shown = search.filter("agua", std::nullopt, std::nullopt);
    ASSERT_EQ(shown.size(), 1u);
    // Compares addresses: the result must point into the second vector, not to a copy or to the
    // replaced catalog.
    EXPECT_EQ(shown[0], &second[0]);
}

} // namespace
