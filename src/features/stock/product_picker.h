#pragma once

// The catalog search beside the chosen lines. The picker owns no lines: it shows the ones it is
// given and hands every change over as the whole new list (linesChanged), so its form always
// holds a consistent set.

#include "features/stock/stock_list_models.h"

#include <QWidget>

class QLabel;

namespace vdr {

class ProductSearchPanel;
class QueryObserver;

namespace ui {
class ActionList;
class ErrorState;
} // namespace ui

class ProductPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTiles = 30;

    explicit ProductPicker(stock::Kind kind, QWidget* parent = nullptr);

    void setLines(stock::StockLines lines);
    const stock::StockLines& lines() const { return m_lines.lines(); }

    ProductSearchPanel* search() const { return m_search; }
    ui::ActionList* linesList() const { return m_linesList; }
    QLabel* emptyLabel() const { return m_empty; }
    // While the catalog loads for the first time, and when it could not be read.
    QLabel* loadingLabel() const { return m_loading; }
    ui::ErrorState* catalogError() const { return m_catalogError; }

Q_SIGNALS:
    void linesChanged(const vdr::stock::StockLines& lines);

private:
    void showCatalog();

    stock::Kind m_kind;
    stock::LinesModel m_lines;
    ProductSearchPanel* m_search;
    ui::ActionList* m_linesList;
    QLabel* m_empty;
    QLabel* m_loading;
    ui::ErrorState* m_catalogError;
    QueryObserver* m_catalog;
    const boost::json::value* m_shown = nullptr;
    qint64 m_shownAt = -1;
};

} // namespace vdr
