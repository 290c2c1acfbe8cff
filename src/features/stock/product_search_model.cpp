/*
 * Flattens the catalog into a list with one row per pickable variation and filters it by name, SKU
 * or sub_sku. setCatalog prepares what the search needs, the name and SKU engine and a table of
 * lower-case sub_skus; setQuery and setLimit just change their value. All three end in rebuild,
 * which resets the model and fills the rows again. The free functions give the pickers the shared
 * cache key, the fetcher and the products out of the cached data.
 */
#include "features/stock/product_search_model.h"

#include "features/pos/ticket.h"
#include "features/products/products_model.h"
#include "lib/erp/wire.h"

#include <algorithm>
#include <limits>

namespace vdr {

namespace {

// A price far beyond real money (a typo on the server) must not keep the rest of the catalog
// from being offered; it reads as 0.
template <typename F> Money priceOr0(F read) {
    // Only an out-of-range amount is turned into 0; any other exception still reaches the caller.
    try {
        return read();
    } catch (const AmountOutOfRange&) {
        return {};
    }
}

} // namespace

std::vector<ProductChoice> choicesOf(const Product& product) {
    const std::vector<ProductVariationRow> variations = variationsOf(product);
    std::vector<ProductChoice> out;
    out.reserve(variations.size());
    for (const ProductVariationRow& v : variations) {
        ProductChoice c;
        c.product = product;
        c.variationId = v.id();
        // The suffix appears only when there is something to tell apart: "Camisa" with variations
        // M and L gives "Camisa · M" and "Camisa · L", while a single variation leaves plain
        // "Camisa". The variation's name is used only if its value is absent; a value that is
        // present but empty adds no suffix.
        c.name = product.name();
        // Labelled as the sale screen labels a variation.
        if (const QString label = v.variationValue().value_or(v.name());
            variations.size() > 1 && !label.isEmpty())
            c.name += QStringLiteral(" · ") + label;
        c.subSku = v.subSku().value_or(QString());
        // Each price is guarded separately, so one out of range leaves the other intact.
        c.purchasePrice = priceOr0([&] { return v.money("default_purchase_price"); });
        c.sellPrice = priceOr0([&] { return variationPriceForGroup(v, std::nullopt); });
        out.push_back(std::move(c));
    }
    return out;
}

QueryKey productCatalogKey() {
    return productsKey();
}

QueryFn productCatalogFetcher() {
    return [] {
        return fetchProductList();
    };
}

std::shared_ptr<const std::vector<Product>> productsFromCache(const json::value* data) {
    if (data && data->is_object())
        data = dataOf(*data);
    return std::make_shared<const std::vector<Product>>(recordsOf<Product>(data));
}

ProductSearchModel::ProductSearchModel(QObject* parent) : QAbstractListModel(parent) {
}

void ProductSearchModel::setCatalog(std::shared_ptr<const std::vector<Product>> catalog) {
    // A null catalog becomes an empty list, so the rest of the class can dereference m_catalog
    // without checking.
    m_catalog = catalog ? std::move(catalog) : std::make_shared<const std::vector<Product>>();
    m_search.setCatalog(*m_catalog);
    m_subSkus.clear();
    m_subSkus.reserve(m_catalog->size());
    for (const Product& product : *m_catalog) {
        std::vector<QString> skus;
        for (const ProductVariationRow& v : variationsOf(product))
            if (const auto sku = v.subSku(); sku && !sku->isEmpty())
                skus.push_back(sku->toLower());
        // A product without any sub_sku still gets its empty entry, because subSkuMatches finds
        // the entry by the product's position in the catalog.
        m_subSkus.push_back(std::move(skus));
    }
    rebuild();
}

void ProductSearchModel::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void ProductSearchModel::setLimit(int products) {
    if (products == m_limit)
        return;
    m_limit = products;
    rebuild();
}

// Finds the needle anywhere in a sub_sku, so "b12" matches "ab123". The needle must already be in
// lower case, like the table.
bool ProductSearchModel::subSkuMatches(std::size_t product, const QString& needle) const {
    const std::vector<QString>& skus = m_subSkus[product];
    return std::any_of(skus.begin(), skus.end(), [&](const QString& s) { return s.contains(needle); });
}

void ProductSearchModel::rebuild() {
    beginResetModel();
    m_rows.clear();
    const QString needle = m_query.toLower();
    // Name and SKU matches come from the sale screen's engine, in catalog order; a product whose
    // only match is a variation's sub_sku is merged in at its place.
    const std::vector<const Product*> byName =
        m_search.filter(m_query, std::nullopt, std::nullopt, std::numeric_limits<int>::max());
    // Walks the catalog and the matches side by side, which works only while the matches keep
    // catalog order and point into m_catalog itself. With products A, B, C, D, name matches A and
    // D, and a sub_sku match on C, the result is A, C, D.
    auto next = byName.begin();
    int shown = 0;
    for (std::size_t i = 0; i < m_catalog->size() && shown < m_limit; ++i) {
        const Product* product = &(*m_catalog)[i];
        const bool named = next != byName.end() && *next == product;
        // The step forward comes before the check for empty choices; otherwise a matching product
        // without variations would hold up every name match after it.
        if (named)
            ++next;
        if (!named && !subSkuMatches(i, needle))
            continue;
        std::vector<ProductChoice> choices = choicesOf(*product);
        if (choices.empty())
            continue; // nothing of it can be picked
        // The limit counts products, not rows: 30 products with four variations each give 120
        // rows. Products with nothing to pick do not use it up, which is why the filter above is
        // asked for all matches.
        ++shown;
        std::move(choices.begin(), choices.end(), std::back_inserter(m_rows));
    }
    endResetModel();
}

int ProductSearchModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a row has no children of its own.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ProductSearchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const ProductChoice& c = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return c.name;
    case SubSkuRole:
        return c.subSku;
    case VariationIdRole:
        return c.variationId;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProductSearchModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names[SubSkuRole] = "subSku";
    names[VariationIdRole] = "variationId";
    return names;
}

} // namespace vdr
