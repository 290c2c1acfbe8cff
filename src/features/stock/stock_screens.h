#pragma once

// "Ajuste de stock" and "Transferencias": the recent records with their detail, and in place of
// the list, the form of a new one. Both screens are built alike.

#include "features/stock/stock_form.h"
#include "features/stock/stock_list_models.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace vdr {

class QueryObserver;
class TransactionDetailModal;

namespace ui {
class AsyncListView;
class Button;
class CsvExportButton;
class PageHeader;
} // namespace ui

class StockMovesScreen : public QWidget {
    Q_OBJECT
public:
    StockMovesScreen(stock::Kind kind, QWidget* parent = nullptr);
    ~StockMovesScreen() override;

    stock::Kind kind() const { return m_kind; }
    ui::AsyncListView* list() const { return m_list; }
    stock::RecordsModel& model() { return m_model; }
    QWidget* emptyBlock() const { return m_emptyBlock; }
    ui::Button* newButton() const { return m_new; }
    ui::CsvExportButton* exportButton() const { return m_export; }
    QueryObserver* query() const { return m_query; }
    TransactionDetailModal* detailModal() const { return m_detail; }
    // The form while in form mode, else null.
    StockMoveForm* form() const { return m_form; }

    void openForm();
    void showList();

private:
    QWidget* buildListPage();
    void followListState();
    void openDetail(int row);

    stock::Kind m_kind;
    stock::RecordsModel m_model;
    QStackedWidget* m_pages;
    ui::PageHeader* m_header = nullptr;
    ui::Button* m_new = nullptr;
    ui::CsvExportButton* m_export = nullptr;
    ui::AsyncListView* m_list = nullptr;
    QWidget* m_emptyBlock = nullptr;
    QueryObserver* m_query;
    TransactionDetailModal* m_detail;
    QPointer<StockMoveForm> m_form;
};

class StockAdjustmentScreen : public StockMovesScreen {
    Q_OBJECT
public:
    explicit StockAdjustmentScreen(QWidget* parent = nullptr)
        : StockMovesScreen(stock::Kind::Adjustment, parent) {}
};

class StockTransferScreen : public StockMovesScreen {
    Q_OBJECT
public:
    explicit StockTransferScreen(QWidget* parent = nullptr)
        : StockMovesScreen(stock::Kind::Transfer, parent) {}
};

} // namespace vdr
