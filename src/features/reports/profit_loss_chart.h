#pragma once

#include "features/reports/profit_loss_model.h"

#include <QWidget>
#include <vector>

namespace vdr {

// The "Composición" bars: one bar per figure from a common zero line (a loss goes below it),
// labels under the bars, no vertical axis; hovering a bar shows its rounded amount.
class ProfitLossChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 240;

    explicit ProfitLossChart(QWidget* parent = nullptr);
    void setBars(std::vector<ChartBar> bars, QString symbol);
    const std::vector<ChartBar>& bars() const { return m_bars; }
    QString tooltipFor(int index) const;
    // The bar under a point of the widget, or -1.
    int barAt(const QPointF& point) const;
    QRectF barRect(int index) const;
    int hovered() const { return m_hovered; }
    void setDimmed(bool dimmed);
    QSize sizeHint() const override { return {520, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF plotArea() const;
    double zeroY() const;

    std::vector<ChartBar> m_bars;
    QString m_symbol = QStringLiteral("Q");
    int m_hovered = -1;
    bool m_dimmed = false;
};

} // namespace vdr
