#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace vdr::ui {

// A rounded, muted placeholder of the size the owner gives; a light band sweeps across it from
// left to right every 1.6 s while it is shown.
class Skeleton : public QWidget {
    Q_OBJECT
public:
    explicit Skeleton(QWidget* parent = nullptr, int height = 16, int width = -1);

    static constexpr int kSweepMs = 1600;
    qreal phase() const { return m_phase; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation m_sweep;
    qreal m_phase = 0;
};

} // namespace vdr::ui
