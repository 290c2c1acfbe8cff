#pragma once

// The sale screen's header row: the open register's chip, the held sale being charged, the age of
// a catalog sold from the device copy; at the right the held sales, the grid toggle and
// "Cerrar caja".

#include <QWidget>
#include <optional>

class QLabel;
class QTimer;

namespace vdr {

class HeldSalesButton;
namespace ui {
class Button;
}

// "Catálogo de hace 3 h", in the wording the dashboard uses for saved figures.
QString catalogAgeText(qint64 obtainedAtMs, qint64 nowMs);
// Beyond this the stale-catalog chip turns amber.
inline constexpr qint64 kCatalogOldMs = 24LL * 60 * 60 * 1000;

class PosSaleHeader : public QWidget {
    Q_OBJECT
public:
    PosSaleHeader(const QString& locationName, qint64 locationId, QWidget* parent = nullptr);

    void setCharging(std::optional<qint64> saleId);
    // Shown only while the grid sells from the device copy; none hides it.
    void setCatalogAge(std::optional<qint64> obtainedAtMs);
    void setGridShown(bool shown);
    void setCanClose(bool canClose);
    void setClosing(bool closing);

    HeldSalesButton* heldSales() const { return m_held; }
    ui::Button* gridToggle() const { return m_gridToggle; }
    ui::Button* closeButton() const { return m_close; }
    QLabel* registerChip() const { return m_registerChip; }
    QLabel* chargingChip() const { return m_chargingChip; }
    QLabel* staleChip() const { return m_staleChip; }

Q_SIGNALS:
    void gridToggled();
    void closeRequested();

private:
    void refreshAge();

    QLabel* m_registerChip;
    QLabel* m_chargingChip;
    QLabel* m_staleChip;
    HeldSalesButton* m_held;
    ui::Button* m_gridToggle;
    ui::Button* m_close;
    QTimer* m_ageTimer;
    std::optional<qint64> m_obtainedAt;
};

} // namespace vdr
