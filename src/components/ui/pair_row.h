#pragma once

#include <QWidget>

class QBoxLayout;

namespace vdr::ui {

// Two fields side by side while both get their minimum width, else one above the other, so a
// long entry never pushes a fixed-width dialog wider than it is. A dialog refits its height on
// `arrangementChanged`. Use: `column->addWidget(new PairRow(unit, category, form));`
class PairRow : public QWidget {
    Q_OBJECT
public:
    PairRow(QWidget* left, QWidget* right, QWidget* parent, int leftStretch = 1, int rightStretch = 1);

    bool isStacked() const;
    // Decides again at the current width, after a field's minimum width changed.
    void rearrange();
    // Side by side needs this width.
    int widthSideBySide() const;

    // The wider field alone: the row never forces its parent wider than one field.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void arrangementChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_box;
    QWidget* m_left;
    QWidget* m_right;
};

} // namespace vdr::ui
