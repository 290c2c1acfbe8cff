#pragma once

// "Suspendidas": the sale screen's header button with the count of suspended sales, and the
// "Ventas suspendidas" dialog that hands one over to be charged.

#include "components/ui/button.h"
#include "lib/erp/sales.h"
#include "lib/query/query_client.h"

#include <optional>

namespace vdr {

class HeldSalesDialog;

// Outline, small, a pause icon and "Suspendidas"; once a list is known (loaded in this run or
// restored from the last one) an accent badge with its count follows the label. The accessible
// name is what is shown: "Suspendidas" or "Suspendidas 2".
class HeldSalesButton : public ui::Button {
    Q_OBJECT
public:
    explicit HeldSalesButton(qint64 locationId, QWidget* parent = nullptr);
    ~HeldSalesButton() override;

    HeldSalesDialog* dialog() const { return m_dialog; }
    // The badge's number; none before any list is known.
    std::optional<int> count() const { return m_count; }
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // "Cobrar" on a row: the sale screen takes it over.
    void retrieve(const vdr::Sell& sale);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCount();
    QString badgeText() const;

    QueryKey m_key;
    std::optional<int> m_count;
    HeldSalesDialog* m_dialog;
};

} // namespace vdr
