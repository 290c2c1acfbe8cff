#pragma once

// The `pos` module's screen: a spinner until the register store is read, then the cash register
// gate (no register open on this device, or one that belongs to another business) or the sale
// screen, following the store.

#include "lib/pos_store.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QStackedLayout;

namespace vdr {

class CashRegisterGate;
class PosSale;

class PosScreen : public QWidget {
    Q_OBJECT
public:
    explicit PosScreen(QWidget* parent = nullptr);

    bool showsSpinner() const;
    CashRegisterGate* gate() const;
    PosSale* sale() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void settle(quint64 generation, bool foreign);
    void showGate(bool foreign);
    void showSale();
    void dropSale();
    void dropGate();

    QStackedLayout* m_stack = nullptr;
    QWidget* m_waiting = nullptr;
    QPointer<CashRegisterGate> m_gate;
    QPointer<PosSale> m_sale;
    std::optional<OpenRegister> m_saleRegister; // the register the sale screen was made for
    bool m_hydrateStarted = false;
    quint64 m_generation = 0; // the store change a pending ownership check answers
};

} // namespace vdr
