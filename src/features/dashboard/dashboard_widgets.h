#pragma once

#include "components/ui/card.h"
#include "features/dashboard/dashboard_data.h"

#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace vdr {

namespace ui {
class Skeleton;
}

// One figure: a caption, the value, and optionally a change badge against a comparison period.
class KpiCard : public ui::Card {
    Q_OBJECT
public:
    KpiCard(const QString& label, int index, bool invert = false, QWidget* parent = nullptr);

    void setLoading(bool loading);
    void setValue(const QString& value);
    // No change (nullopt) means no badge.
    void setDelta(std::optional<double> delta, const QString& deltaLabel);

    QString label() const;
    QString value() const;
    QString badgeText() const; // empty without a badge
    bool badgeIsGood() const { return m_good; }
    bool isLoading() const { return m_loading; }

private:
    void refreshAccessibility();

    QLabel* m_label;
    QLabel* m_value;
    ui::Skeleton* m_placeholder;
    QWidget* m_badgeRow;
    QLabel* m_badge;
    QLabel* m_deltaLabel;
    bool m_invert;
    bool m_loading = false;
    bool m_good = true;
    std::optional<double> m_delta;
};

// The products that have sold and are at or below their alert level.
class LowStock : public ui::Card {
    Q_OBJECT
public:
    explicit LowStock(QWidget* parent = nullptr);
    void setLoading(bool loading);
    void setRows(const std::vector<ProductStockRow>& rows);
    // Each row's name and its pill's text, in order.
    std::vector<std::pair<QString, QString>> shownRows() const;
    bool showsEmptyText() const;

private:
    QVBoxLayout* m_list;
    QWidget* m_loading;
    QWidget* m_empty;
    QWidget* m_rows;
};

// The seven-day area chart: a smooth filled curve, the day names along the bottom, no vertical
// axis; hovering a point shows "Ventas" and its amount.
class SalesTrendChart : public QWidget {
    Q_OBJECT
public:
    explicit SalesTrendChart(QWidget* parent = nullptr);
    void setData(std::vector<TrendPoint> points, QString symbol);
    const std::vector<TrendPoint>& points() const { return m_points; }
    // What hovering point `index` shows.
    QString tooltipFor(int index) const;
    int hovered() const { return m_hovered; }
    QPointF pointPosition(int index) const;
    QSize sizeHint() const override { return {520, 240}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF plotArea() const;

    std::vector<TrendPoint> m_points;
    QString m_symbol = QStringLiteral("Q");
    int m_hovered = -1;
};

class SalesTrend : public ui::Card {
    Q_OBJECT
public:
    explicit SalesTrend(QWidget* parent = nullptr);
    void setLoading(bool loading);
    void setData(std::vector<TrendPoint> points, const QString& symbol);
    SalesTrendChart* chart() const { return m_chart; }

private:
    QStackedLayout* m_stack;
    QWidget* m_placeholder;
    SalesTrendChart* m_chart;
};

} // namespace vdr
