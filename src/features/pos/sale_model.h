#pragma once

// Everything the sale screen decides, apart from its widgets: the ticket, the stock guard, the
// customer with its price group, the commission agent, taking over a held sale, suspending, the
// error and flash lines. The screen binds these; the checkout plugs into the same model.

#include "features/pos/catalog_search.h"
#include "features/pos/stock_guard.h"
#include "features/pos/ticket.h"
#include "lib/erp/contacts.h"
#include "lib/erp/sales.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vdr {

// The model's reach into the rest of the client; tests put fakes in.
struct PosSaleServices {
    std::function<QCoro::Task<std::vector<ProductStockRow>>(StockFilters)> productStock;
    std::function<bool()> serverOffline;
    std::function<QCoro::Task<ReservedQuantities>(qint64 locationId)> reservedStock;
    std::function<QCoro::Task<Sell>(SellInput)> createSell;
    std::function<qint64()> nowMs;
    std::function<QString()> transactionDate; // YYYY-MM-DD HH:MM:SS, local

    // The real ones.
    static PosSaleServices live();
};

// How an add or a quantity increase ended.
enum class AddOutcome {
    Added,
    Refused,       // the guard said no; the error line says why
    ChooseVariant, // the product has several variations and none was named
    Ignored,       // nothing to add (no variation, or the line is gone)
};

// What Enter in the search field did.
enum class EnterOutcome { Added, Refused, ChooseVariant, NoMatch };

class PosSaleModel : public QObject {
    Q_OBJECT
public:
    PosSaleModel(qint64 locationId, PosSaleServices services, QObject* parent = nullptr);

    // --- reference data ----------------------------------------------------------------------
    // The catalog the grid shows and held sales resolve against.
    void setCatalog(std::vector<Product> products);
    // The catalog observer's list as it is, without a copy.
    void setCatalog(std::shared_ptr<const std::vector<Product>> products);
    const std::vector<Product>& catalog() const { return *m_catalog; }
    // The grid's search over that catalog, built once per catalog (run on every keystroke).
    const CatalogSearch& search() const { return m_search; }
    // The business's overselling answer; none (not known yet, or failed) never blocks.
    void setOverselling(std::optional<bool> allowed);
    bool blocking() const { return m_blocking; }
    // Price groups that arrive late re-price the ticket for its customer's group, unless its prices
    // were agreed (a held sale taken over, a ticket kept with its approved card charge).
    void setHasPriceGroups(bool has);
    // The `cf-default` answer: while no customer is set, pickCF's choice becomes the customer.
    void setDefaultCustomers(const std::vector<Contact>& answer);
    // Reads the outbox's queued quantities for the location again (screen shown, pending count
    // changed, a sale or suspension queued).
    QCoro::Task<> refreshReserved();

    // --- state -------------------------------------------------------------------------------
    const Ticket& ticket() const { return m_ticket; }
    Money total() const { return m_ticket.total(); }
    const std::optional<Contact>& customer() const { return m_customer; }
    std::optional<qint64> priceGroup() const { return m_priceGroup; }
    std::optional<qint64> agent() const { return m_agent; }
    std::optional<qint64> chargingId() const { return m_chargingId; }
    const QString& error() const { return m_error; }
    const QString& flash() const { return m_flash; }
    bool suspending() const { return m_suspending; }
    bool canSuspend() const;
    bool canCharge() const { return m_customer && !m_ticket.empty(); }
    const StockFigures& stock() const { return m_stock; }
    // The badge of a product's tile (its first variation), or of one variation.
    std::optional<double> badgeFor(const Product& product) const;
    std::optional<double> badgeFor(const Product& product, qint64 variationId) const;
    // The tile's price: the first variation's price for the current group.
    Money tilePrice(const Product& product) const;
    Money variationPrice(const ProductVariationRow& variation) const;

    // --- actions -----------------------------------------------------------------------------
    // A tap on a tile (variation none: the product's only variation), or a pick in the chooser.
    QCoro::Task<AddOutcome> addProduct(Product product, std::optional<qint64> variationId = {});
    // "+" (1) and "−" (−1), applied to the ticket as it is when the change lands.
    QCoro::Task<AddOutcome> changeQty(qint64 variationId, double delta);
    void removeLine(qint64 variationId); // the bin
    // Enter in the search field: the exact code, else the only product shown.
    QCoro::Task<EnterOutcome> enterSearch(QString search, std::optional<qint64> categoryId = {},
                                          std::optional<qint64> brandId = {});
    // The customer the cashier chose; its price group applies when the business has groups.
    void chooseCustomer(Contact contact);
    // The cashier's own choice of group re-prices every catalog line.
    void choosePriceGroup(std::optional<qint64> groupId);
    void chooseAgent(std::optional<qint64> agentId) { m_agent = agentId, Q_EMIT changed(); }
    // Takes a held sale over, discarding the ticket: its lines keep their agreed prices, and its
    // price group and agent come back with it.
    void takeOver(const Sell& held);
    // "Cancelar venta": the ticket and the charging id go; customer, group, agent and flash stay.
    void reset();
    // A ticket kept on the device (a card charge approved for it, its sale not recorded) comes
    // back as it was: lines at their prices, customer, group, agent and the held sale it charged.
    void restoreTicket(std::vector<CartLine> lines, std::optional<Contact> customer,
                       std::optional<qint64> priceGroup, std::optional<qint64> agent,
                       std::optional<qint64> chargingId);
    // "Suspender". Answers whether the sale was suspended.
    QCoro::Task<bool> suspend();
    // A sale the server recorded online (from the checkout).
    void recordOnlineSale(const std::vector<SellProductLine>& lines);
    // A sale or suspension kept in the outbox (offline): its quantities are held at once, before
    // the outbox is counted again, so a scan right after the flash cannot sell them twice.
    void recordQueuedSale(const std::vector<SellProductLine>& lines);
    void setError(QString text);
    void setFlash(QString text);
    void clearMessages();

Q_SIGNALS:
    void changed();

private:
    // The guard value of a variation (none: no limit), refreshing the live readings when needed.
    QCoro::Task<std::optional<double>> resolveAvailable(Product product, qint64 variationId);
    static QCoro::Task<> refreshInBackground(QPointer<PosSaleModel> self, Product product,
                                             qint64 variationId);
    QCoro::Task<std::optional<double>> liveFigure(Product product, qint64 variationId, double snapshot);
    void applyCustomerGroup();
    QString refusalText(const QString& name, double available) const;
    SellInput suspendInput() const;

    PosSaleServices m_services;
    StockFigures m_stock;
    std::shared_ptr<const std::vector<Product>> m_catalog = std::make_shared<const std::vector<Product>>();
    CatalogSearch m_search; // points into m_catalog
    Ticket m_ticket;
    std::optional<Contact> m_customer;
    std::optional<qint64> m_priceGroup;
    std::optional<qint64> m_agent;
    std::optional<qint64> m_chargingId;
    bool m_blocking = false;
    bool m_hasPriceGroups = false;
    bool m_agreedPrices = false; // the lines' prices were agreed before this screen priced them
    bool m_suspending = false;
    quint64 m_reservedRound = 0; // only the latest outbox count lands
    QString m_error;
    QString m_flash;

public:
    // While the checkout charges, the ticket is read-only (adds, quantity changes, re-pricing,
    // take-overs, cancelling and suspending are refused), so the sale recorded, its receipt and
    // the reset afterwards all concern the ticket the cashier confirmed.
    void setCharging(bool charging);
    bool charging() const { return m_charging; }

private:
    bool m_charging = false;
};

// The default final-consumer customer among the `cf-default` answer: "consumidor final" in its
// name, or exactly "cf", or "walk" and "in" at most one character apart; else the first; none for
// an empty answer.
std::optional<Contact> pickCF(const std::vector<Contact>& answer);

} // namespace vdr
