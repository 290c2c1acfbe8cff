#pragma once

#include <QTimer>
#include <QWidget>

namespace vdr::ui {

// A spinning ring, for anything that is loading without a placeholder of its own.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 28, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace vdr::ui
