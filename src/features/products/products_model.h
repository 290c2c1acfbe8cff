#pragma once

// What the products screen decides, apart from its widgets: the reads it makes, the stock figure
// of each product within the chosen branches, which products the filters keep, and the stock pill.

#include "features/pos/catalog_search.h"
#include "hooks/use_query.h"
#include "lib/erp/catalog.h"
#include "lib/money.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace vdr {

// The catalog as the back office reads it, without location: pages of this many products, up to
// the most the screen holds.
inline constexpr int kProductsPerPage = 1000;
inline constexpr int kProductsMax = 20000;
// Categories and brands change rarely; the filters keep them this long before asking again.
inline constexpr qint64 kProductTaxonomyStaleMs = 30 * 60 * 1000;

// Query keys. Every list of the catalog that a write must refresh starts with "products".
// The product's selling price with tax (its first variation's, as the sale screen reads it), in
// money; 0 without a variation or for an amount beyond any real price.
Money productSellPrice(const Product& product);

QueryKey productsKey();
QueryKey stockAllKey();
QueryKey categoriesKey();
QueryKey brandsKey();
QueryKey unitsKey();
QueryKey taxesKey();
// The sale screen's per-branch catalogs, which a new or changed product must refresh too.
QueryKey posCatalogPrefix();

// Loaders: each answers what the cache keeps (a JSON list of records).
QCoro::Task<json::value> fetchProductList();
QCoro::Task<json::value> fetchStockAll();
QCoro::Task<json::value> fetchCategories();
QCoro::Task<json::value> fetchBrands();
QCoro::Task<json::value> fetchUnits();
QCoro::Task<json::value> fetchTaxes();

// Stock per product over the report rows in scope: every row when no branch is chosen, else the
// rows of the chosen branches. A product with no row in scope has no entry (no pill); variations
// of one product add up into one figure.
using StockSums = std::unordered_map<qint64, double>;
StockSums stockSums(const std::vector<ProductStockRow>& rows, const std::set<qint64>& branches);

struct ProductFilters {
    QString search; // lower-cased and used as typed (not trimmed)
    std::optional<qint64> categoryId;
    std::optional<qint64> brandId;
    std::set<qint64> branches; // empty: all
};

// The positions in `catalog` of the products the filters keep, in the server's order. `search` is
// the sale screen's search engine over the same catalog; `sums` are the stock figures of the
// chosen branches (a product without a figure there is left out when branches are chosen).
std::vector<std::uint32_t> filterCatalog(const CatalogSearch& search, const std::vector<Product>& catalog,
                                         const ProductFilters& filters, const StockSums& sums);

enum class PillTone { Danger, Warning, Neutral };
struct StockPill {
    QString text;
    PillTone tone = PillTone::Neutral;
    bool operator==(const StockPill&) const = default;
};
// "Agotado" at 0 or less, the figure in amber up to 5, neutral above; no pill without a figure.
std::optional<StockPill> stockPill(std::optional<double> figure);
// The plain sum, without fixed decimals ("7", "2.5").
QString stockFigureText(double figure);

} // namespace vdr
