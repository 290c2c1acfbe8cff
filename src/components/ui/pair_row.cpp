/*
 * Lays out two widgets in one box layout and flips its direction as the row is resized: side by
 * side while the width covers both minimums plus the gap, stacked otherwise. The layout's
 * direction is the only record of that state, so rearrange() compares against it and signals only
 * on a change.
 */
#include "components/ui/pair_row.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <algorithm>

namespace vdr::ui {

namespace {

constexpr int kPairGap = 10;

int minimumWidthOf(const QWidget* w) {
    return std::max(w->minimumWidth(), w->minimumSizeHint().width());
}

} // namespace

PairRow::PairRow(QWidget* left, QWidget* right, QWidget* parent, int leftStretch, int rightStretch)
    : QWidget(parent), m_box(new QBoxLayout(QBoxLayout::LeftToRight, this)), m_left(left), m_right(right) {
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(kPairGap);
    // The row's own minimum is minimumSizeHint(), not the sum the side-by-side layout asks for.
    m_box->setSizeConstraint(QLayout::SetNoConstraint);
    m_box->addWidget(left, leftStretch);
    m_box->addWidget(right, rightStretch);
}

bool PairRow::isStacked() const {
    return m_box->direction() == QBoxLayout::TopToBottom;
}

int PairRow::widthSideBySide() const {
    return minimumWidthOf(m_left) + kPairGap + minimumWidthOf(m_right);
}

QSize PairRow::minimumSizeHint() const {
    return {std::max(minimumWidthOf(m_left), minimumWidthOf(m_right)), m_box->minimumSize().height()};
}

void PairRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rearrange();
}

void PairRow::rearrange() {
    // With minimums of 120 and 150 the threshold is 280: at 280 the fields stay side by side, at
    // 279 they stack.
    const auto wanted = width() < widthSideBySide() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (wanted == m_box->direction())
        return;
    m_box->setDirection(wanted);
    updateGeometry();
    Q_EMIT arrangementChanged();
}

} // namespace vdr::ui
