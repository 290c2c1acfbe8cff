#pragma once

// The `pos` module's screen: a spinner until the register store is read, then the cash register
// gate (no register open on this device) or the sale screen, following the store.

#include <QWidget>

namespace vdr {

class PosScreen : public QWidget {
    Q_OBJECT
public:
    explicit PosScreen(QWidget* parent = nullptr);
};

} // namespace vdr
