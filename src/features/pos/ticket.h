#pragma once

// The sale ticket: its lines, their prices per price group, and the total in whole cents. Plain
// data with no widgets, so every decision about it is tested without a window.

#include "lib/erp/catalog.h"
#include "lib/money.h"

#include <QString>
#include <optional>
#include <vector>

namespace vdr {

// The variation's own price for a group: its group price when it has one, else its price with
// tax, else its default price (0 without any). For the first variation this is
// productPriceForGroup; with several variations each line keeps its own.
Money variationPriceForGroup(const ProductVariationRow& variation, std::optional<qint64> priceGroupId);
// The sellable variations of a product, in catalog order.
std::vector<ProductVariationRow> variationsOf(const Product& product);
std::optional<ProductVariationRow> findVariation(const Product& product, qint64 variationId);

// One ticket line; the ticket's key is the variation.
struct CartLine {
    Product product;
    qint64 variationId = 0;
    double qty = 0; // whole units from the buttons; a held sale may bring a fraction
    Money price;    // unit price with tax
    // A held sale's product that the catalog lacks: "Producto #{id}", no variations, and its
    // price is the agreed one whatever the price group.
    bool placeholder = false;

    // The product's name, with the variation's when the product has several.
    QString name() const;
    Money amount() const { return price.times(qty); }
};

// The lines in the order they were first added, one per variation.
class Ticket {
public:
    const std::vector<CartLine>& lines() const { return m_lines; }
    bool empty() const { return m_lines.empty(); }
    const CartLine* find(qint64 variationId) const;
    double qtyOf(qint64 variationId) const;

    // A line of the variation gains one (keeping its price), or a new line with one is appended.
    void addOne(const Product& product, qint64 variationId, Money price);
    // Changes the line's quantity by `delta` against what it holds now; at 0 or below the line
    // goes. A line that is not there is left alone. Answers whether a line was there.
    bool changeBy(qint64 variationId, double delta);
    void remove(qint64 variationId);
    void replace(std::vector<CartLine> lines) { m_lines = std::move(lines); }
    void clear() { m_lines.clear(); }
    // Every line from the catalog takes its variation's price for the group; placeholder lines
    // keep theirs (there is no catalog price to give them).
    void reprice(std::optional<qint64> priceGroupId);

    // The sum of the line amounts, each rounded to the cent.
    Money total() const;

private:
    std::vector<CartLine> m_lines;
};

// A quantity as people read it: 3, 2.5.
QString quantityText(double qty);

// The grid's product list: name or SKU containing the text (lower case, untrimmed), then the
// category and brand filters, at most `limit` in catalog order.
inline constexpr int kGridLimit = 80;
std::vector<const Product*> filterProducts(const std::vector<Product>& catalog, const QString& search,
                                           std::optional<qint64> categoryId, std::optional<qint64> brandId,
                                           int limit = kGridLimit);

// What Enter in the search field sells: the variation whose SKU or sub_sku equals the text
// (trimmed, any case); failing that, the only product the search shows.
struct CodeMatch {
    const Product* product = nullptr;
    std::optional<qint64> variationId; // set when a code named the variation
};
std::optional<CodeMatch> matchForEnter(const std::vector<Product>& catalog, const QString& search,
                                       std::optional<qint64> categoryId, std::optional<qint64> brandId);
// "Sin coincidencia exacta para «…»."
QString noExactMatchText(const QString& search);

} // namespace vdr
