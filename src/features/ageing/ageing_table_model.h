/*
 * Adapts the computed ageing rows to a Qt table. The model owns its rows, and setRows swaps them
 * together with the tab and symbol that decide the headings and money text.
 */
#pragma once

#include "features/ageing/ageing_model.h"

#include <QAbstractTableModel>

namespace vdr {

// The ageing table: one row per contact with its four buckets and total ("—" for a zero cell).
class AgeingTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The order matters: bucket columns must stay adjacent, because their index is found by
    // subtracting Bucket0.
    enum Column { Contact, Bucket0, Bucket1, Bucket2, Bucket3, Total, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::vector<CustomerAgeing> rows, AgeingTab tab, const QString& symbol);
    // Throws std::out_of_range for a bad row; the reference lasts until the next setRows.
    const CustomerAgeing& rowAt(int row) const { return m_rows.at(size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Money amountAt(const CustomerAgeing& row, int column) const;

    std::vector<CustomerAgeing> m_rows;
    AgeingTab m_tab = AgeingTab::Receivables;
    QString m_symbol = QStringLiteral("Q");
};

} // namespace vdr
