#pragma once

// "Abrir caja": pick a branch and an opening float, open a register on the ERP server, warm the
// branch's catalog and store the register, which brings up the sale screen.

#include <QWidget>

namespace vdr {

class CashRegisterGate : public QWidget {
    Q_OBJECT
public:
    explicit CashRegisterGate(QWidget* parent = nullptr);
};

} // namespace vdr
