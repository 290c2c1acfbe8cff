#include "features/pos/pos_screen.h"

#include "components/ui/async.h"
#include "components/ui/spinner.h"
#include "features/pos/cash_register_gate.h"
#include "features/pos/pos_sale.h"
#include "lib/pos_store.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace vdr {

PosScreen::PosScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("posScreen"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_waiting = new QWidget(this);
    m_waiting->setObjectName(QStringLiteral("posWaiting"));
    auto* centre = new QVBoxLayout(m_waiting);
    auto* spinner = new ui::Spinner(32, m_waiting);
    spinner->setAccessibleName(QStringLiteral("Cargando"));
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_waiting);
    connect(&usePos(), &PosStore::changed, this, &PosScreen::follow);
    follow();
}

void PosScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The stored register is read once per run, the first time the point of sale is shown.
    if (!usePos().hydrated() && !m_hydrateStarted) {
        m_hydrateStarted = true;
        ui::runFor(this, usePos().hydrate());
    }
}

CashRegisterGate* PosScreen::gate() const {
    return m_gate.data();
}

PosSale* PosScreen::sale() const {
    return m_sale.data();
}

bool PosScreen::showsSpinner() const {
    return m_stack->currentWidget() == m_waiting;
}

void PosScreen::follow() {
    const PosStore& pos = usePos();
    const quint64 generation = ++m_generation;
    if (!pos.hydrated()) {
        m_stack->setCurrentWidget(m_waiting);
        return;
    }
    if (!pos.openRegister()) {
        dropSale();
        showGate(false);
        return;
    }
    // Whose register it is takes a read of the server in use; until it answers, what is on screen
    // stays (the spinner on the first display).
    ui::runFor<bool>(
        this, usePos().isForeign(), [this, generation](bool foreign) { settle(generation, foreign); },
        [this, generation](std::exception_ptr error) {
            // Whose it is cannot be told (the settings are unreadable): the register is the device's,
            // so selling goes on rather than leaving the cashier before a spinner.
            logFailure(QStringLiteral("pos"), QStringLiteral("No se pudo comprobar la caja abierta"), error);
            settle(generation, false);
        });
}

void PosScreen::settle(quint64 generation, bool foreign) {
    if (generation != m_generation)
        return; // the store changed again meanwhile; that change decides
    if (foreign || !usePos().openRegister()) {
        dropSale();
        showGate(foreign);
    } else {
        showSale();
    }
}

void PosScreen::showGate(bool foreign) {
    if (!m_gate) {
        m_gate = new CashRegisterGate(this);
        m_stack->addWidget(m_gate);
    }
    m_gate->setForeign(foreign);
    m_stack->setCurrentWidget(m_gate);
}

void PosScreen::showSale() {
    // A register that changed under an open sale screen (another branch) gets a fresh one.
    if (m_sale && m_saleRegister != usePos().openRegister())
        dropSale();
    if (!m_sale) {
        m_saleRegister = usePos().openRegister();
        m_sale = new PosSale(*m_saleRegister, this);
        m_stack->addWidget(m_sale);
    }
    m_stack->setCurrentWidget(m_sale);
    // The gate's form is not kept: a closed register starts from a fresh one.
    dropGate();
}

// Both are let go after the current event: the store change that drops one may be running inside
// that very screen's handler.
void PosScreen::dropSale() {
    if (PosSale* sale = m_sale.data()) {
        m_sale = nullptr;
        m_stack->removeWidget(sale);
        sale->hide();
        sale->deleteLater();
    }
    m_saleRegister.reset();
}

void PosScreen::dropGate() {
    if (CashRegisterGate* gate = m_gate.data()) {
        m_gate = nullptr;
        m_stack->removeWidget(gate);
        gate->hide();
        gate->deleteLater();
    }
}

} // namespace vdr
