#pragma once

#include <QLayout>
#include <QList>
#include <algorithm>

namespace vdr::ui {

// Lays cards out in as many columns as fit the width, wrapping the rest onto balanced rows
// (four cards that do not fit in one row become two rows of two, not three and one). A card
// never gets less than its own minimum width or the grid's minimum column width, so nothing is
// cut when the window narrows; the height follows the width, for a scrolling parent to use.
// Cards of one row share its width by their stretch.
class CardGrid : public QLayout {
public:
    explicit CardGrid(int minColumnWidth, QWidget* parent = nullptr);
    ~CardGrid() override;

    void addWidget(QWidget* widget, int stretch = 1);
    // The number of columns used at a width (1 when not even two fit).
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        int stretch;
    };
    int gap() const { return std::max(0, spacing()); }
    QList<Entry> visibleEntries() const;
    int minimumWidthOf(const Entry& entry) const;
    bool rowsFit(const QList<Entry>& entries, int columns, int width) const;
    QList<int> widthsOfRow(const QList<Entry>& row, int width) const;
    int arrange(const QRect& rect, bool apply) const;

    QList<Entry> m_entries;
    int m_minColumnWidth;
};

} // namespace vdr::ui
