#pragma once

#include "components/ui/error_state.h"
#include "features/dashboard/dashboard_data.h"
#include "hooks/use_offline_query.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace vdr {

class KpiCard;
class LowStock;
class SalesTrend;

// The landing screen: a greeting and the day's figures. Cashiers get their own sales and the
// low-stock list; whoever may see profit or business data gets the manager panel. Figures come
// through the offline read cache, so with the server down the last ones loaded are shown.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(QWidget* parent = nullptr);

    bool isManagerPanel() const { return m_manager; }
    QString greeting() const;
    bool showsOfflinePill() const;
    // "Guardados hace …" beside the pill; empty while the figures are current.
    QString dataAgeText() const;
    // The figure cards, by their caption.
    KpiCard* card(const QString& label) const;
    QStringList cardLabels() const;
    LowStock* lowStock() const { return m_lowStock; }
    SalesTrend* trend() const { return m_trend; }
    ui::ErrorState* errorCard() const { return m_error; }
    OfflineQuery* query() const { return m_query; }

private:
    void choosePanel();
    void buildPanel();
    void render();
    void showDataAge();

    bool m_profit = false;
    bool m_manager = false;
    bool m_built = false;
    QLabel* m_greeting;
    QLabel* m_subtitle;
    QLabel* m_offlinePill;
    QLabel* m_dataAge;
    QTimer* m_ageTimer;
    // Whose figures the query reads; another user or business needs a query of its own.
    std::optional<QString> m_tenant;
    std::optional<qint64> m_userId;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_panel;
    QPointer<ui::ErrorState> m_error;
    QPointer<OfflineQuery> m_query;
    std::map<QString, KpiCard*> m_cards;
    LowStock* m_lowStock = nullptr;
    SalesTrend* m_trend = nullptr;
};

} // namespace vdr
