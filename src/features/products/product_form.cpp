/*
 * Turns the product form's typed text into a request body, or into the Spanish line that tells the
 * user why it was refused. editProductForm() fills a form from an existing product and remembers
 * the sale price it displayed; productRequest() later compares against that text to tell an edited
 * price from an untouched one. Checks run in order and the first failure is the one returned.
 */
#include "features/products/product_form.h"

#include "features/products/products_model.h"

#include <QRegularExpression>

namespace vdr {

namespace {

// A quantity typed by a person: digits with an optional decimal part after ".".
std::optional<double> parseQuantity(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,12}(\\.\\d{1,4})?$"));
    const QString t = text.trimmed();
    if (!pattern.match(t).hasMatch())
        return std::nullopt;
    return t.toDouble();
}

// An amount field: nothing when empty, the amount, or the line that refuses it.
std::variant<std::monostate, Money, QString> amountOf(const QString& text, const QString& label) {
    // Blank is kept apart from invalid, so callers can leave the field out of the request instead
    // of refusing it.
    if (text.trimmed().isEmpty())
        return std::monostate{};
    if (const std::optional<Money> m = parseAmount(text))
        return *m;
    return QStringLiteral("%1: %2").arg(label, amountFieldHint());
}

} // namespace

ProductForm newProductForm() {
    return ProductForm{};
}

// Shortest form for an input field: 1200 cents give "12", 1250 give "12.5" and 1205 give "12.05".
// Whole amounts have already returned, so at most one trailing zero needs cutting.
QString priceText(Money amount) {
    const std::int64_t cents = amount.cents();
    if (cents % 100 == 0)
        return QString::number(cents / 100);
    QString text = QString::fromStdString(fixed2(amount));
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

ProductForm editProductForm(const Product& product) {
    ProductForm form;
    form.mode = ProductFormMode::Edit;
    form.productId = product.id();
    form.name = product.name();
    form.photoUrl = product.imageUrl().value_or(QString()).trimmed();
    // A zero price leaves the field blank. The copy in salePriceShown is then blank too, so saving
    // without touching it is not taken for an emptied price.
    if (const Money price = productSellPrice(product); price != Money())
        form.salePrice = priceText(price);
    form.salePriceShown = form.salePrice;
    return form;
}

// Covers the name and, for a new product, the unit. Amounts are not examined here, so
// productRequest() can still refuse a form that passes.
bool canSaveProduct(const ProductForm& form) {
    if (form.name.trimmed().isEmpty())
        return false;
    return form.mode == ProductFormMode::Edit || form.unitId.has_value();
}

ProductRequest productRequest(const ProductForm& form) {
    const bool create = form.mode == ProductFormMode::Create;
    if (form.name.trimmed().isEmpty())
        return QStringLiteral("Escribe el nombre del producto.");
    if (create && !form.unitId)
        return QStringLiteral("Elige la unidad del producto.");

    NewProduct body;
    body.name = form.name.trimmed();
    body.unit_id = form.unitId;
    body.category_id = form.categoryId;
    body.brand_id = form.brandId;
    body.tax = form.taxId;

    const auto purchase = amountOf(form.purchasePrice, QStringLiteral("Precio compra"));
    if (const QString* line = std::get_if<QString>(&purchase))
        return *line;
    if (const Money* m = std::get_if<Money>(&purchase))
        body.single_dpp = m->toMajor();

    // Compares text, not amounts: with "12.5" displayed, leaving it alone sends no sale price,
    // while typing "12.50" counts as an edit and sends it.
    const bool saleUntouched = !create && form.salePrice == form.salePriceShown;
    if (!saleUntouched) {
        // Clearing a displayed price is refused when editing; a new product may leave it blank and
        // is sent without one.
        if (!create && form.salePrice.trimmed().isEmpty())
            return salePriceEmptiedText();
        const auto sale = amountOf(form.salePrice, QStringLiteral("Precio venta (c/imp.)"));
        if (const QString* line = std::get_if<QString>(&sale))
            return *line;
        if (const Money* m = std::get_if<Money>(&sale))
            body.single_dsp_inc_tax = m->toMajor();
    }

    // SKU and stock alert are read for new products alone; on an edit their fields are ignored,
    // even if filled in.
    if (create) {
        if (const QString sku = form.sku.trimmed(); !sku.isEmpty())
            body.sku = sku;
        if (!form.alertQuantity.trimmed().isEmpty()) {
            const std::optional<double> alert = parseQuantity(form.alertQuantity);
            if (!alert)
                return QStringLiteral("Alerta stock bajo: escribe una cantidad como 5 o 2.5.");
            body.alert_quantity = *alert;
        }
    }
    if (form.photo)
        body.image = *form.photo;
    return body;
}

QString productSaveFailedText() {
    return QStringLiteral("No se pudo guardar el producto.");
}

QString photoFailedText() {
    return QStringLiteral("No se pudo procesar la imagen.");
}

QString salePriceEmptiedText() {
    return QStringLiteral("El precio de venta no puede quedar vacío: escribe el precio nuevo o "
                          "deja el que tenía.");
}

} // namespace vdr
