#pragma once

// The product dialog's form and the request it turns into. Every field holds text (or a choice)
// until sending; the body carries only what the person gave or changed, so an edit never resends
// a value the form merely showed (a price rounded for display would otherwise overwrite the
// stored one).

#include "lib/erp/catalog.h"

#include <QString>
#include <optional>
#include <variant>

namespace vdr {

enum class ProductFormMode { Create, Edit };

struct ProductForm {
    ProductFormMode mode = ProductFormMode::Create;
    std::optional<qint64> productId; // edit only
    QString name;
    std::optional<qint64> unitId; // in edit: none means no change
    std::optional<qint64> categoryId;
    std::optional<qint64> brandId;
    std::optional<qint64> taxId;
    QString purchasePrice;
    QString salePrice;
    QString sku;                  // create only
    QString alertQuantity;        // create only
    std::optional<QString> photo; // the JPEG data URL of a newly picked photo
    QString photoUrl;             // edit: the stored photo shown as the preview

    // What the edit started from: the sale price as shown. Unchanged, it is not sent.
    QString salePriceShown;
};

// A blank create form.
ProductForm newProductForm();
// An edit form filled from the product: its name, its photo as preview, and its sale price
// (`productPrice`) unless that is 0.
ProductForm editProductForm(const Product& product);

// The sale price as a person would type it: "150", "150.5", "0.05".
QString priceText(Money amount);

// Whether the primary button may be pressed: a name and, when creating, a unit.
bool canSaveProduct(const ProductForm& form);

// The request of the form, or the Spanish line that stops it (an unreadable amount, a price that
// was emptied in an edit).
using ProductRequest = std::variant<NewProduct, QString>;
ProductRequest productRequest(const ProductForm& form);

// The lines of the dialog.
QString productSaveFailedText(); // "No se pudo guardar el producto."
QString photoFailedText();       // "No se pudo procesar la imagen."
QString salePriceEmptiedText();  // an edit cannot clear the sale price

} // namespace vdr
