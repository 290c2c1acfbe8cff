/*
 * Declares the screen that shows debts by age and exposes its parts for reading. The current tab,
 * the last computed result and the table model are held by value, while the widgets are kept as
 * plain pointers to Qt children. setTab is the public way to switch sides; it rebinds the query,
 * and render then replaces the result and the model's rows together.
 */
#pragma once

#include "features/ageing/ageing_model.h"
#include "features/ageing/ageing_table_model.h"

#include <QWidget>
#include <array>

class QLabel;
class QTableView;

namespace vdr {

class ContactDetailModal;
class QueryObserver;

namespace ui {
class AsyncListView;
class CsvExportButton;
class ErrorState;
class FigureCard;
class PageHeader;
class SegmentedControl;
} // namespace ui

// Who owes what by age: receivables from the sales, payables from the purchases, per contact in
// four age buckets, computed on the client. A row opens the contact's account.
class AgeingScreen : public QWidget {
    Q_OBJECT
public:
    explicit AgeingScreen(QWidget* parent = nullptr);
    ~AgeingScreen() override;

    AgeingTab tab() const { return m_tab; }
    void setTab(AgeingTab tab);
    const AgeingResult& result() const { return m_result; }

    // The index is not checked, so the bucket must be 0 to 3.
    ui::FigureCard* bucketCard(int bucket) const { return m_cards[size_t(bucket)]; }
    ui::ErrorState* errorCard() const { return m_error; }
    ui::AsyncListView* table() const { return m_list; }
    QTableView* tableView() const { return m_view; }
    AgeingTableModel& model() { return m_model; }
    QLabel* cappedNotice() const { return m_capped; }
    QLabel* totalLabel() const { return m_total; }
    ui::CsvExportButton* exportButton() const { return m_export; }
    ContactDetailModal* detailModal() const { return m_detail; }
    QueryObserver* query() const { return m_query; }

private:
    QWidget* buildCards();
    QWidget* buildTableCard();
    void bindQuery();
    void render();
    void openRow(const QModelIndex& index);

    AgeingTab m_tab = AgeingTab::Receivables;
    // Keeps its own copy of the rows: render passes the model a copy, so result() stays complete
    // after the model takes it.
    AgeingResult m_result;
    AgeingTableModel m_model;
    ui::PageHeader* m_header;
    ui::CsvExportButton* m_export;
    ui::SegmentedControl* m_tabs;
    ui::ErrorState* m_error;
    QLabel* m_capped;
    std::array<ui::FigureCard*, kAgeingBuckets> m_cards{};
    QLabel* m_tableTitle;
    QLabel* m_total;
    ui::AsyncListView* m_list;
    QTableView* m_view;
    QueryObserver* m_query;
    ContactDetailModal* m_detail;
};

} // namespace vdr
