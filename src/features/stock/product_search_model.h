#pragma once

// The back office's product search: every variation of the catalog products that match a text, so
// purchases and stock movements can pick the exact variation they move (not just a product's
// first one). Shared by the stock screens and the purchase form.

#include "features/pos/catalog_search.h"
#include "lib/erp/product.h"
#include "lib/money.h"
#include "lib/query/query_client.h"

#include <QAbstractListModel>
#include <QString>
#include <memory>
#include <vector>

namespace vdr {

// One pickable variation of a product.
struct ProductChoice {
    Product product;
    qint64 variationId = 0;
    // The product name, plus " · variation name" when the product has several variations.
    QString name;
    QString subSku;
    Money purchasePrice; // the variation's default_purchase_price
    Money sellPrice;     // its selling price with tax (else its default selling price)
};

// Every variation of the product, in the order the server lists them; none when it has none.
std::vector<ProductChoice> choicesOf(const Product& product);

// The whole catalog for the pickers, any location: the products screen's own list (the same key
// and reader, so whichever screen reads it first fills it for the other), which a product save
// invalidates.
QueryKey productCatalogKey();
QueryFn productCatalogFetcher();
// The products of the cached data (a list, or an answer whose `data` is one).
std::shared_ptr<const std::vector<Product>> productsFromCache(const boost::json::value* data);

class ProductSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Equal to the action list's subtitle role, so a list shows the sub_sku under the name.
    enum Role : int { SubSkuRole = Qt::UserRole + 200, VariationIdRole = Qt::UserRole + 300 };

    explicit ProductSearchModel(QObject* parent = nullptr);

    void setCatalog(std::shared_ptr<const std::vector<Product>> catalog);
    void setQuery(const QString& query);
    // How many products (each with all its variations) are shown at most.
    void setLimit(int products);

    const QString& query() const { return m_query; }
    int limit() const { return m_limit; }
    const ProductChoice& choiceAt(int row) const { return m_rows.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void rebuild();
    bool subSkuMatches(std::size_t product, const QString& needle) const;

    std::shared_ptr<const std::vector<Product>> m_catalog = std::make_shared<const std::vector<Product>>();
    CatalogSearch m_search;                      // name and SKU, as the sale screen searches them
    std::vector<std::vector<QString>> m_subSkus; // lower case, per product
    QString m_query;
    int m_limit = 30;
    std::vector<ProductChoice> m_rows;
};

} // namespace vdr
