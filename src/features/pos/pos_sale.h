#pragma once

// The cashier's working screen while a register is open: the catalog column (search, filters,
// tiles or counter mode) and the ticket column (customer, price group, agent, lines, total,
// "Suspender" and "Cobrar"). Every decision lives in PosSaleModel; this only shows it.

#include "lib/pos_store.h"

#include <QWidget>

namespace vdr {

class PosSaleModel;

class PosSale : public QWidget {
    Q_OBJECT
public:
    explicit PosSale(OpenRegister reg, QWidget* parent = nullptr);
    ~PosSale() override;

    PosSaleModel& model() const;
};

} // namespace vdr
