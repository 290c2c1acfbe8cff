#pragma once

// "Suspendidas": the sale screen's header button with the count of suspended sales, and the
// "Ventas suspendidas" dialog that hands one over to be charged.

#include "lib/erp/sales.h"

#include <QPushButton>

namespace vdr {

class HeldSalesDialog;

class HeldSalesButton : public QPushButton {
    Q_OBJECT
public:
    explicit HeldSalesButton(qint64 locationId, QWidget* parent = nullptr);

    HeldSalesDialog* dialog() const { return m_dialog; }

Q_SIGNALS:
    // "Cobrar" on a row: the sale screen takes it over.
    void retrieve(const vdr::Sell& sale);

private:
    HeldSalesDialog* m_dialog;
};

} // namespace vdr
