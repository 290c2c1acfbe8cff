#pragma once

// The small dialog a tap on a product with several variations opens: one row per variation with
// its name, its price for the current group and its stock badge. A row adds that variation.

#include "lib/erp/catalog.h"

#include <QObject>
#include <optional>
#include <vector>

class QPushButton;
class QWidget;

namespace vdr {

class PosSaleModel;
namespace ui {
class Modal;
}

// The row's text: "Talla M · Q 12.50 · 3 disp." (no badge for an untracked product).
QString variationRowText(const PosSaleModel& sale, const Product& product,
                         const ProductVariationRow& variation, const QString& currencySymbol);

class VariationChooser : public QObject {
    Q_OBJECT
public:
    VariationChooser(QWidget* owner, const PosSaleModel& sale);

    void setCurrencySymbol(const QString& symbol) { m_symbol = symbol; }
    void open(const Product& product);
    void close();
    bool isOpen() const;
    const std::optional<Product>& product() const { return m_product; }
    ui::Modal* modal() const { return m_modal; }
    // The rows while open, in the product's order.
    std::vector<QPushButton*> rows() const;

Q_SIGNALS:
    void chosen(const vdr::Product& product, qint64 variationId);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildBody();

    const PosSaleModel& m_sale;
    ui::Modal* m_modal;
    QString m_symbol = QStringLiteral("Q");
    std::optional<Product> m_product;
};

} // namespace vdr
