/*
 * Answers product searches from lower-cased names and SKUs prepared once per catalog. setCatalog
 * builds the entries in catalog order, so one index serves both lists; matchesOf finds and
 * remembers the indices for a text; filter applies category, brand and limit afterwards, so a
 * remembered list fits any filter choice. The memory changes inside const calls, so threads
 * sharing one object need a lock.
 */
#include "features/pos/catalog_search.h"

#include <algorithm>

namespace vdr {

namespace {

// Enough for a word typed and deleted again, and a few filters tried meanwhile.
constexpr std::size_t kRecentSearches = 16;

} // namespace

void CatalogSearch::setCatalog(const std::vector<Product>& catalog) {
    m_catalog = &catalog;
    m_entries.clear();
    m_entries.reserve(catalog.size());
    m_searchable.clear();
    // The remembered indices belong to the previous catalog and would pick wrong products in the
    // new one.
    m_recent.clear();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const Product& p = catalog[i];
        const std::optional<QString> sku = p.sku();
        Entry e{p.name().toLower(), sku ? sku->toLower() : QString(), p.categoryId(), p.brandId()};
        if (!e.name.isEmpty() || !e.sku.isEmpty())
            m_searchable.push_back(std::uint32_t(i));
        m_entries.push_back(std::move(e));
    }
}

const CatalogSearch::Matches& CatalogSearch::matchesOf(const QString& needle) const {
    // Whatever contains this needle contains any needle inside it: start from the smallest such
    // earlier list.
    const std::vector<std::uint32_t>* from = &m_searchable;
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if (it->needle == needle) {
            std::rotate(it, it + 1, m_recent.end()); // now the most recent
            return m_recent.back();
        }
        if (needle.contains(it->needle) && it->indices.size() < from->size())
            from = &it->indices;
    }
    Matches found{needle, {}};
    // If "ca" left 40 matches, "cam" tests only those 40.
    for (std::uint32_t i : *from) {
        const Entry& e = m_entries[i];
        if ((!e.name.isEmpty() && e.name.contains(needle)) || (!e.sku.isEmpty() && e.sku.contains(needle)))
            found.indices.push_back(i);
    }
    // from may point into the entry erased here, so it must not be read after this.
    if (m_recent.size() >= kRecentSearches)
        m_recent.erase(m_recent.begin());
    m_recent.push_back(std::move(found));
    return m_recent.back();
}

std::vector<const Product*> CatalogSearch::filter(const QString& search, std::optional<qint64> categoryId,
                                                  std::optional<qint64> brandId, int limit) const {
    std::vector<const Product*> shown;
    if (!m_catalog || limit <= 0)
        return shown;
    for (std::uint32_t i : matchesOf(search.toLower()).indices) {
        const Entry& e = m_entries[i];
        if ((categoryId && e.categoryId != categoryId) || (brandId && e.brandId != brandId))
            continue;
        shown.push_back(&(*m_catalog)[i]);
        if (int(shown.size()) >= limit)
            break;
    }
    return shown;
}

} // namespace vdr
