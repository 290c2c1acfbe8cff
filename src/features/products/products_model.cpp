/*
 * Supplies product data to the screens: query keys, fetchers that return JSON for the query cache,
 * and plain functions that derive prices, stock totals, filtered rows and stock pills. Stock rows
 * are first summed by stockSums(), and filterCatalog() then uses those sums to tell which products
 * have stock rows in the chosen branches, so both must be given the same branches.
 */
#include "features/products/products_model.h"

#include "features/pos/ticket.h"

#include <limits>

namespace vdr {

// The first variation's price with no price group. A product without variations, or an amount out
// of range, counts as zero, so one odd record does not throw into the caller.
Money productSellPrice(const Product& product) {
    const auto variation = firstVariation(product);
    try {
        return variation ? variationPriceForGroup(*variation, std::nullopt) : Money();
    } catch (const AmountOutOfRange&) {
        return {};
    }
}

QueryKey productsKey() {
    return QueryKey{"products"};
}
QueryKey stockAllKey() {
    return QueryKey{"stock-all"};
}
QueryKey categoriesKey() {
    return QueryKey{"categories"};
}
QueryKey brandsKey() {
    return QueryKey{"brands"};
}
QueryKey unitsKey() {
    return QueryKey{"units"};
}
QueryKey taxesKey() {
    return QueryKey{"taxes"};
}
// Only the beginning of the sale screen's keys, used to invalidate its per-branch catalogs
// together.
QueryKey posCatalogPrefix() {
    return QueryKey{"catalog"};
}

QCoro::Task<json::value> fetchProductList() {
    // Read to the end: on a catalog longer than one page, products created last would never show.
    co_return json::value(co_await getAllProducts(ProductQuery{}, kProductsPerPage, kProductsMax));
}

QCoro::Task<json::value> fetchStockAll() {
    co_return toJsonArray(co_await getProductStock());
}

QCoro::Task<json::value> fetchCategories() {
    co_return toJsonArray(co_await getCategories());
}

QCoro::Task<json::value> fetchBrands() {
    co_return toJsonArray(co_await getBrands());
}

QCoro::Task<json::value> fetchUnits() {
    co_return toJsonArray(co_await getUnits());
}

QCoro::Task<json::value> fetchTaxes() {
    co_return toJsonArray(co_await getTaxes());
}

// With rows of 3 in branch 1 and 4 in branch 2, a product totals 7 when no branch is chosen and 4
// for branch 2 alone. Rows without a branch count only when none is chosen.
StockSums stockSums(const std::vector<ProductStockRow>& rows, const std::set<qint64>& branches) {
    StockSums sums;
    for (const ProductStockRow& row : rows) {
        const std::optional<qint64> product = row.productId();
        if (!product)
            continue;
        if (!branches.empty()) {
            const std::optional<qint64> location = row.locationId();
            if (!location || !branches.count(*location))
                continue;
        }
        // Creates the entry even when the stock is 0; filterCatalog() relies on that presence.
        sums[*product] += row.stock();
    }
    return sums;
}

// Returns positions in the catalog: in catalog order for an empty search, otherwise in the order
// the search gives.
std::vector<std::uint32_t> filterCatalog(const CatalogSearch& search, const std::vector<Product>& catalog,
                                         const ProductFilters& filters, const StockSums& sums) {
    std::vector<std::uint32_t> kept;
    const std::vector<const Product*> found =
        search.filter(filters.search, filters.categoryId, filters.brandId, std::numeric_limits<int>::max());
    // The search engine skips products with neither name nor SKU; an empty text keeps those too.
    if (filters.search.isEmpty()) {
        for (std::uint32_t i = 0; i < catalog.size(); ++i) {
            const Product& p = catalog[i];
            if ((filters.categoryId && p.categoryId() != filters.categoryId) ||
                (filters.brandId && p.brandId() != filters.brandId))
                continue;
            // Tests for an entry, not an amount, so a product with zero stock in a chosen branch
            // stays listed.
            if (!filters.branches.empty() && !sums.count(p.id()))
                continue;
            kept.push_back(i);
        }
        return kept;
    }
    kept.reserve(found.size());
    for (const Product* p : found) {
        if (!filters.branches.empty() && !sums.count(p->id()))
            continue;
        // Valid only if the search was built over this same vector; a pointer to its third product
        // gives 2.
        kept.push_back(std::uint32_t(p - catalog.data()));
    }
    return kept;
}

// No figure gives no pill. Zero and below read "Agotado", 5 is still a warning, 5.5 is neutral.
std::optional<StockPill> stockPill(std::optional<double> figure) {
    if (!figure)
        return std::nullopt;
    if (*figure <= 0)
        return StockPill{QStringLiteral("Agotado"), PillTone::Danger};
    return StockPill{stockFigureText(*figure), *figure <= 5 ? PillTone::Warning : PillTone::Neutral};
}

QString stockFigureText(double figure) {
    return QString::number(figure, 'g', 15);
}

} // namespace vdr
