/*
 * Arranges cards in rows whose column count depends on the width. columnsFor() tries column counts
 * from one single row downwards and takes the first where rowsFit() finds each card wide enough.
 * arrange() then walks the rows, and serves both heightForWidth(), which measures, and
 * setGeometry(), which also places the items, so the two agree. Hidden cards are left out of the
 * computation through visibleEntries().
 */
#include "components/ui/card_grid.h"

#include <QWidget>
#include <algorithm>

namespace vdr::ui {

CardGrid::CardGrid(int minColumnWidth, QWidget* parent) : QLayout(parent), m_minColumnWidth(minColumnWidth) {
    setContentsMargins(0, 0, 0, 0);
}

CardGrid::~CardGrid() {
    // The layout owns its items but not the widgets in them, which belong to their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void CardGrid::addWidget(QWidget* widget, int stretch) {
    // Reparents the widget to the one this layout manages; the item created next merely refers to
    // it.
    addChildWidget(widget);
    // A stretch of at least 1 keeps the total that widthsOfRow() divides by above zero.
    m_entries.append({new QWidgetItem(widget), std::max(1, stretch)});
    invalidate();
}

void CardGrid::addItem(QLayoutItem* item) {
    m_entries.append({item, 1});
    invalidate();
}

int CardGrid::count() const {
    return int(m_entries.size());
}

QLayoutItem* CardGrid::itemAt(int index) const {
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}

QLayoutItem* CardGrid::takeAt(int index) {
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    // Ownership of the item passes to the caller.
    QLayoutItem* item = m_entries.takeAt(index).item;
    invalidate();
    return item;
}

QList<CardGrid::Entry> CardGrid::visibleEntries() const {
    QList<Entry> out;
    for (const Entry& e : m_entries)
        if (!e.item->isEmpty())
            out.append(e);
    return out;
}

int CardGrid::minimumWidthOf(const Entry& entry) const {
    return std::max(m_minColumnWidth, entry.item->minimumSize().width());
}

QList<int> CardGrid::widthsOfRow(const QList<Entry>& row, int width) const {
    const int free = std::max(0, width - gap() * int(row.size() - 1));
    int total = 0;
    for (const Entry& e : row)
        total += e.stretch;
    QList<int> widths;
    int used = 0;
    for (int i = 0; i < row.size(); ++i) {
        // The last card takes the rounding remainder, so the row ends flush with the grid.
        const int w = i + 1 == row.size() ? free - used : free * row[i].stretch / total;
        widths.append(w);
        used += w;
    }
    return widths;
}

bool CardGrid::rowsFit(const QList<Entry>& entries, int columns, int width) const {
    // A shorter last row is measured with its own card count, because its cards share the full
    // width among fewer.
    for (int start = 0; start < entries.size(); start += columns) {
        const QList<Entry> row = entries.mid(start, columns);
        const QList<int> widths = widthsOfRow(row, width);
        for (int i = 0; i < row.size(); ++i)
            if (widths[i] < minimumWidthOf(row[i]))
                return false;
    }
    return true;
}

int CardGrid::columnsFor(int width) const {
    const QList<Entry> entries = visibleEntries();
    const int n = int(entries.size());
    for (int wanted = n; wanted > 1; --wanted) {
        // Both divisions round up: the rows needed for the wanted columns, then the fewest columns
        // that fill that many rows. Five cards with 4 wanted need 2 rows, so 3 columns are tried,
        // giving rows of 3 and 2.
        const int rows = (n + wanted - 1) / wanted;
        const int balanced = (n + rows - 1) / rows;
        if (rowsFit(entries, balanced, width))
            return balanced;
    }
    return 1;
}

int CardGrid::arrange(const QRect& rect, bool apply) const {
    const QList<Entry> entries = visibleEntries();
    const int columns = columnsFor(rect.width());
    int y = rect.y();
    for (int start = 0; start < entries.size(); start += columns) {
        const QList<Entry> row = entries.mid(start, columns);
        const QList<int> widths = widthsOfRow(row, rect.width());
        int height = 0;
        for (int i = 0; i < row.size(); ++i) {
            QLayoutItem* item = row[i].item;
            const int h =
                item->hasHeightForWidth() ? item->heightForWidth(widths[i]) : item->sizeHint().height();
            // The tallest card sets the height for its whole row.
            height = std::max(height, std::max(h, item->minimumSize().height()));
        }
        if (apply) {
            int x = rect.x();
            for (int i = 0; i < row.size(); ++i) {
                row[i].item->setGeometry(QRect(x, y, widths[i], height));
                x += widths[i] + gap();
            }
        }
        y += height + gap();
    }
    // Each row adds a gap after it, so the last one is taken off: two rows of 100 with gap 10 give
    // 210. Without cards there is no gap to remove.
    return entries.isEmpty() ? 0 : y - gap() - rect.y();
}

QSize CardGrid::sizeHint() const {
    int width = 0;
    // Adds up a single row holding every visible card at its preferred width, or its minimum if
    // larger.
    for (const Entry& e : visibleEntries())
        width += std::max(minimumWidthOf(e), e.item->sizeHint().width()) + gap();
    width = std::max(0, width - gap());
    return {width, heightForWidth(width)};
}

QSize CardGrid::minimumSize() const {
    // One column: the widest card's minimum. The height follows the width (heightForWidth).
    QSize size;
    for (const Entry& e : visibleEntries())
        size = size.expandedTo(QSize(minimumWidthOf(e), e.item->minimumSize().height()));
    return size;
}

Qt::Orientations CardGrid::expandingDirections() const {
    return Qt::Horizontal;
}

bool CardGrid::hasHeightForWidth() const {
    return true;
}

int CardGrid::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

void CardGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

} // namespace vdr::ui
