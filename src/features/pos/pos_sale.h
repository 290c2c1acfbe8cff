#pragma once

// The cashier's working screen while a register is open: the catalog column (search, filters,
// tiles or counter mode) and the ticket column (customer, price group, agent, lines, total,
// "Suspender" and "Cobrar"). Every decision lives in PosSaleModel; this only shows it.

#include "lib/erp/sales.h"
#include "lib/pos_store.h"

#include <QStringList>
#include <QWidget>
#include <optional>

class QBoxLayout;

namespace vdr {

class CatalogColumn;
class Checkout;
class CloseRegisterDialog;
class PaymentDialog;
class CatalogObserver;
class PosReference;
class PosSaleHeader;
class PosSaleModel;
class TicketColumn;
class VariationChooser;

class PosSale : public QWidget {
    Q_OBJECT
public:
    explicit PosSale(OpenRegister reg, QWidget* parent = nullptr);
    ~PosSale() override;

    PosSaleModel& model() const;
    const OpenRegister& openRegister() const { return m_register; }

    // The parts a person uses, for tests and for the screens around it.
    PosSaleHeader* header() const { return m_header; }
    CatalogColumn* catalogColumn() const { return m_catalogColumn; }
    TicketColumn* ticketColumn() const { return m_ticketColumn; }
    VariationChooser* variationChooser() const { return m_chooser; }
    PosReference* reference() const { return m_reference; }
    CatalogObserver* catalog() const { return m_catalog; }
    Checkout& checkout() const { return *m_checkout; }
    PaymentDialog* paymentDialog() const { return m_payment; }
    CloseRegisterDialog* closeDialog() const { return m_closeDialog; }
    bool gridShown() const { return m_gridShown; }
    bool twoColumns() const;
    static constexpr int kTwoColumnWidth = 1024;
    static constexpr int kTicketWidth = 400;

Q_SIGNALS:
    // "Cobrar" (or F12) with a ticket that can be charged; the error and flash are already cleared.
    // The payment dialog opens on it.
    void chargeRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    void wireModel();
    void wireCatalog();
    void wireReference();
    void wireKeys();
    void render();
    void applyLayout();
    void onCatalogChanged();
    void onReferenceChanged();
    void onEnter(const QString& text);
    void onProductTapped(qint64 productId);
    void addProduct(const Product& product, std::optional<qint64> variationId);
    void suspend();
    void charge();
    void cancelSale();
    void openCloseDialog();
    void closeRegister(Money counted);
    void printSummary();
    void tallySale(const SellInput& sale, bool offline);
    void createCategory(const QString& name);
    void createBrand(const QString& name);
    void toggleGrid();
    void focusSearch();

    OpenRegister m_register;
    PosSaleModel* m_model;
    PosReference* m_reference;
    CatalogObserver* m_catalog;
    PosSaleHeader* m_header;
    CatalogColumn* m_catalogColumn;
    TicketColumn* m_ticketColumn;
    VariationChooser* m_chooser;
    Checkout* m_checkout;
    PaymentDialog* m_payment;
    CloseRegisterDialog* m_closeDialog;
    QBoxLayout* m_columns = nullptr;
    bool m_gridShown = true;
    bool m_closing = false;
    std::optional<qint64> m_catalogStamp;
    std::size_t m_catalogSize = 0;
    bool m_catalogFromDevice = false;
    std::optional<QString> m_tenant;
    qint64 m_pending = -1;
    // What the pickers were last filled with, so they are rebuilt only when their entries change.
    QStringList m_groupsShown;
    QStringList m_usersShown;
    QStringList m_categoriesShown;
    QStringList m_brandsShown;
};

} // namespace vdr
