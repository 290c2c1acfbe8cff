/*
 * Lays items out in lines through one shared pass, arrange, which either only measures or also
 * moves the items. heightForWidth runs it as a measurement and setGeometry runs it for real, so
 * the height promised for a width matches the lines placed at that width. Empty items (hidden
 * widgets) stay in the list but take no room.
 */
#include "components/ui/flow_row.h"

#include <QWidget>
#include <algorithm>

namespace vdr::ui {

FlowRow::FlowRow(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow() {
    // The loop ends when takeAt returns nullptr for the emptied list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRow::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int FlowRow::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowRow::itemAt(int index) const {
    // value() yields nullptr for an index out of range, which is how Qt's layout code finds the
    // end.
    return m_items.value(index);
}

QLayoutItem* FlowRow::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

QSize FlowRow::sizeHint() const {
    // All on one line when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty()) {
            width += item->sizeHint().width() + gap();
            height = std::max(height, item->sizeHint().height());
        }
    // Each item added a gap after itself, so the last one comes off; with no visible item that
    // would go negative, hence the clamp to 0.
    return {std::max(0, width - gap()), height};
}

QSize FlowRow::minimumSize() const {
    // One item a line: the widest item.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    return size;
}

Qt::Orientations FlowRow::expandingDirections() const {
    return {};
}

bool FlowRow::hasHeightForWidth() const {
    return true;
}

int FlowRow::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void FlowRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowRow::arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint().boundedTo(QSize(rect.width(), QWIDGETSIZE_MAX));
        // right() is x + width - 1, so the + 1 gives the true edge. In a width of 100 with gap 6,
        // items of 40, 40 and 30 start at 0 and 46, and the third, at 92, would end at 122 and
        // wraps. The first test stops a line's first item from wrapping.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + gap();
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap();
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace vdr::ui
