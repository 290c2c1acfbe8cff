#pragma once

// The sale screen's search over the branch catalog, run on every keystroke. It answers exactly as
// filterProducts does, but the lower-case texts and the filter ids are worked out once per
// catalog, and a text that contains an earlier one only looks among that one's matches (typing
// narrows, deleting returns to a text already searched).

#include "features/pos/ticket.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vdr {

class CatalogSearch {
public:
    CatalogSearch() = default;
    explicit CatalogSearch(const std::vector<Product>& catalog) { setCatalog(catalog); }

    // The catalog to search. The results point into it, so it must stay alive and unchanged until
    // the next setCatalog.
    void setCatalog(const std::vector<Product>& catalog);

    // Name or SKU containing the text (lower case, untrimmed), then the category and brand
    // filters, at most `limit` in catalog order: the same products as filterProducts.
    std::vector<const Product*> filter(const QString& search, std::optional<qint64> categoryId,
                                       std::optional<qint64> brandId, int limit = kGridLimit) const;

private:
    struct Entry {
        QString name; // lower case; empty when the product has no name
        QString sku;  // lower case; empty when the product has none
        std::optional<qint64> categoryId;
        std::optional<qint64> brandId;
    };
    // The products whose text contains a needle, in catalog order.
    struct Matches {
        QString needle;
        std::vector<std::uint32_t> indices;
    };

    const Matches& matchesOf(const QString& needle) const;

    const std::vector<Product>* m_catalog = nullptr;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_searchable; // products with a name or a SKU
    mutable std::vector<Matches> m_recent;   // most recent last
};

} // namespace vdr
