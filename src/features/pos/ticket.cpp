/*
 * Keeps the ticket's lines, prices them and finds products for the grid and the Enter key. Prices
 * come from the variation rows inside each line's own product, so re-pricing needs no catalog at
 * hand. The search functions answer pointers into the catalog vector they are given, which must
 * outlive the result unchanged.
 */
#include "features/pos/ticket.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace vdr {

Money variationPriceForGroup(const ProductVariationRow& variation, std::optional<qint64> priceGroupId) {
    // A group id of 0 counts as no group, so it falls through to the variation's own price just as
    // an absent id does.
    if (priceGroupId && *priceGroupId != 0)
        for (const GroupPrice& g : variation.groupPrices())
            if (g.priceGroupId() == priceGroupId)
                return g.money("price_inc_tax");
    if (variation.sellPriceIncTax())
        return variation.money("sell_price_inc_tax");
    return variation.money("default_sell_price");
}

std::vector<ProductVariationRow> variationsOf(const Product& product) {
    std::vector<ProductVariationRow> all;
    for (const ProductVariationGroup& group : product.variationGroups())
        for (ProductVariationRow& v : group.variations())
            all.push_back(std::move(v));
    return all;
}

std::optional<ProductVariationRow> findVariation(const Product& product, qint64 variationId) {
    for (const ProductVariationGroup& group : product.variationGroups())
        for (ProductVariationRow& v : group.variations())
            if (v.id() == variationId)
                return std::move(v);
    return std::nullopt;
}

QString CartLine::name() const {
    const std::vector<ProductVariationRow> variations = variationsOf(product);
    if (variations.size() > 1)
        for (const ProductVariationRow& v : variations)
            if (v.id() == variationId) {
                // The variation's value is preferred over its name; when the chosen label is empty
                // the line shows the bare product name instead of "()".
                const QString label = v.variationValue().value_or(v.name());
                if (!label.isEmpty())
                    return product.name() + QStringLiteral(" (") + label + QLatin1Char(')');
            }
    return product.name();
}

// The pointer leads into m_lines, so adding, removing or replacing lines can leave it dangling;
// use it before the ticket changes.
const CartLine* Ticket::find(qint64 variationId) const {
    const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                                 [variationId](const CartLine& l) { return l.variationId == variationId; });
    return it == m_lines.end() ? nullptr : &*it;
}

double Ticket::qtyOf(qint64 variationId) const {
    const CartLine* line = find(variationId);
    return line ? line->qty : 0;
}

void Ticket::addOne(const Product& product, qint64 variationId, Money price) {
    // This search is what keeps one line per variation. find and changeBy stop at the first match,
    // so a second line of the same variation would be counted in the total but not reached by
    // them.
    for (CartLine& l : m_lines)
        if (l.variationId == variationId) {
            l.qty += 1;
            return;
        }
    m_lines.push_back(CartLine{product, variationId, 1, price, false});
}

bool Ticket::changeBy(qint64 variationId, double delta) {
    const auto it = std::find_if(m_lines.begin(), m_lines.end(),
                                 [variationId](const CartLine& l) { return l.variationId == variationId; });
    if (it == m_lines.end())
        return false;
    // A fraction from a held sale steps by whole units: 2.5 with −1 becomes 1.5, while 0.5 with −1
    // falls to −0.5 and drops the line.
    const double next = it->qty + delta;
    if (next <= 0)
        m_lines.erase(it);
    else
        it->qty = next;
    return true;
}

void Ticket::remove(qint64 variationId) {
    std::erase_if(m_lines, [variationId](const CartLine& l) { return l.variationId == variationId; });
}

void Ticket::reprice(std::optional<qint64> priceGroupId) {
    for (CartLine& l : m_lines) {
        if (l.placeholder)
            continue;
        // When the line's product no longer holds the variation, the product-level price for the
        // group is used.
        if (const auto v = findVariation(l.product, l.variationId))
            l.price = variationPriceForGroup(*v, priceGroupId);
        else
            l.price = Money::fromMajor(productPriceForGroup(l.product, priceGroupId));
    }
}

Money Ticket::total() const {
    Money sum;
    for (const CartLine& l : m_lines)
        sum += l.amount();
    return sum;
}

QString quantityText(double qty) {
    if (!std::isfinite(qty) || qty == 0)
        return QStringLiteral("0");
    // Six decimals are always printed, so the dot shields the zeros of whole numbers: 10.000000
    // loses ".000000" and reads 10, and 2.500000 reads 2.5.
    return QString::number(qty, 'f', 6).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

namespace {

bool shows(const Product& p, const QString& needle) {
    const QString name = p.name();
    const std::optional<QString> sku = p.sku();
    const bool hasName = !name.isEmpty();
    const bool hasSku = sku && !sku->isEmpty();
    // Needed because an empty needle is contained in every string: an empty search lists the whole
    // catalog, except products with neither name nor SKU.
    if (!hasName && !hasSku)
        return false;
    return (hasName && name.toLower().contains(needle)) || (hasSku && sku->toLower().contains(needle));
}

bool passesFilters(const Product& p, std::optional<qint64> categoryId, std::optional<qint64> brandId) {
    return (!categoryId || p.categoryId() == categoryId) && (!brandId || p.brandId() == brandId);
}

} // namespace

std::vector<const Product*> filterProducts(const std::vector<Product>& catalog, const QString& search,
                                           std::optional<qint64> categoryId, std::optional<qint64> brandId,
                                           int limit) {
    const QString needle = search.toLower();
    std::vector<const Product*> shown;
    for (const Product& p : catalog) {
        // Checked before each product, so the scan stops once the limit is filled and a limit of 0
        // answers nothing.
        if (int(shown.size()) >= limit)
            break;
        if (shows(p, needle) && passesFilters(p, categoryId, brandId))
            shown.push_back(&p);
    }
    return shown;
}

// The two code passes look through the whole catalog and ignore category and brand, so a scan
// works whatever the grid is filtered to. The filters count in the last step alone. Blank text
// matches nothing, even when the grid shows a single product.
std::optional<CodeMatch> matchForEnter(const std::vector<Product>& catalog, const QString& search,
                                       std::optional<qint64> categoryId, std::optional<qint64> brandId) {
    const QString code = search.trimmed();
    if (code.isEmpty())
        return std::nullopt;
    const auto same = [&code](const std::optional<QString>& text) {
        return text && text->trimmed().compare(code, Qt::CaseInsensitive) == 0;
    };
    // A variation's own code first: a scanner reads the barcode of exactly one size or colour.
    for (const Product& p : catalog)
        for (const ProductVariationRow& v : variationsOf(p))
            if (same(v.subSku()))
                return CodeMatch{&p, v.id()};
    for (const Product& p : catalog)
        if (same(p.sku()))
            return CodeMatch{&p, std::nullopt};
    // Two results are enough to tell a single product from several. The untrimmed text is passed
    // on so that this step agrees with what the grid shows for it.
    const std::vector<const Product*> shown = filterProducts(catalog, search, categoryId, brandId, 2);
    if (shown.size() == 1)
        return CodeMatch{shown.front(), std::nullopt};
    return std::nullopt;
}

QString noExactMatchText(const QString& search) {
    return QStringLiteral("Sin coincidencia exacta para «") + search.trimmed() + QStringLiteral("».");
}

} // namespace vdr
