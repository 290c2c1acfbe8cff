#pragma once

// "Nueva compra": the catalog search beside the order (branch, status, supplier, date, lines,
// discount, tax, shipping, pay term, payment now), then its own confirmation after a success.
// Everything typed stays through a failure; while the request runs the form ignores presses.

#include "features/purchases/purchase_form_model.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <string>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace vdr {

class ProductSearchPanel;
struct ProductChoice;
class QueryObserver;

namespace ui {
class AmountInput;
class Button;
class DateInput;
class Input;
class Select;
} // namespace ui

class PurchaseForm : public QWidget {
    Q_OBJECT
public:
    // `latestPrices`: the latest purchase price of each variation the client knows, for lines whose
    // variation has no purchase price of its own.
    explicit PurchaseForm(std::map<qint64, Money> latestPrices = {}, QWidget* parent = nullptr);
    ~PurchaseForm() override;

    const PurchaseDraft& draft() const { return m_draft; }
    PurchaseTotals totals() const { return purchaseTotals(m_draft); }
    bool isSaving() const { return m_saving; }
    bool confirmed() const;
    QString errorLine() const { return m_error; }
    ProductSearchPanel* search() const { return m_search; }
    ui::Button* submitButton() const { return m_submit; }

    void pick(const ProductChoice& choice);
    void submit();

Q_SIGNALS:
    // "Volver a compras" or "Ver compras".
    void done();

private:
    QWidget* buildOrder();
    void addOrderFields(QVBoxLayout* column, QWidget* body);
    void addCharges(QVBoxLayout* column, QWidget* body);
    void addFooter(QVBoxLayout* column, QWidget* body);
    QWidget* buildConfirmation();
    void addSelectRow(QVBoxLayout* column, QWidget* left, QWidget* right);
    void bindQueries();
    void refreshSuppliers();
    void refreshTaxes();
    void refreshCatalog();
    void rebuildLines();
    void linesChanged();
    QWidget* lineRow(std::size_t line);
    void refreshTotals();
    void refreshState();
    void finish(bool ok, const QString& error);
    void leave();

    PurchaseDraft m_draft;
    std::map<qint64, Money> m_latestPrices;
    bool m_saving = false;
    QString m_error;
    // One key per submission, reused when the same purchase is sent again after a failure, so the
    // server books it once; a changed form is another purchase and gets a new key.
    std::string m_key;
    std::string m_keyedBody;
    Money m_confirmedTotal;

    QueryObserver* m_products = nullptr;
    QueryObserver* m_suppliers = nullptr;
    QueryObserver* m_taxes = nullptr;

    QStackedWidget* m_pages = nullptr;
    ui::Button* m_back = nullptr;
    ProductSearchPanel* m_search = nullptr;
    ui::Select* m_location = nullptr;
    ui::Select* m_status = nullptr;
    ui::Select* m_supplier = nullptr;
    ui::DateInput* m_date = nullptr;
    QWidget* m_linesBox = nullptr;
    QVBoxLayout* m_lines = nullptr;
    ui::Select* m_discountType = nullptr;
    ui::AmountInput* m_discount = nullptr;
    ui::Select* m_tax = nullptr;
    ui::AmountInput* m_shipping = nullptr;
    ui::Input* m_payTerm = nullptr;
    ui::Select* m_payTermType = nullptr;
    ui::AmountInput* m_paidNow = nullptr;
    QLabel* m_errorBox = nullptr;
    QLabel* m_subtotal = nullptr;
    QLabel* m_total = nullptr;
    ui::Button* m_submit = nullptr;
    QLabel* m_confirmedLabel = nullptr;
};

} // namespace vdr
