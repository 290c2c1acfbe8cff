/*
 * Serves the ageing rows to the table view and to the CSV export. setRows replaces rows, tab and
 * currency symbol inside one model reset, and data and headerData answer from these three.
 */
#include "features/ageing/ageing_table_model.h"

#include "components/ui/theme.h"
#include "lib/csv_export.h"

#include <QFont>

namespace vdr {

void AgeingTableModel::setRows(std::vector<CustomerAgeing> rows, AgeingTab tab, const QString& symbol) {
    beginResetModel();
    m_rows = std::move(rows);
    m_tab = tab;
    m_symbol = symbol;
    endResetModel();
    // The first column's head changes with the tab.
    Q_EMIT headerDataChanged(Qt::Horizontal, Contact, Contact);
}

int AgeingTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, as Qt expects of a flat table.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AgeingTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Column must run from Bucket0 to Total. Bucket0 is 1, so Bucket2 (column 3) reads buckets[2].
// Contact would give a negative index, which is why data answers that column before calling this.
Money AgeingTableModel::amountAt(const CustomerAgeing& row, int column) const {
    return column == Total ? row.total : row.buckets[size_t(column - Bucket0)];
}

QVariant AgeingTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CustomerAgeing& r = m_rows[size_t(index.row())];
    const int column = index.column();
    if (column == Contact)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? QVariant(r.name) : QVariant();
    const Money amount = amountAt(r, column);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return amount.isZero() ? QStringLiteral("—") : fmtMoney(amount, m_symbol);
    case CsvAmountRole:
        // Gives the amount as whole cents, without symbol or dash: a zero cell displays "—" but
        // yields 0 here.
        return qlonglong(amount.cents());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (column == Bucket2)
            return ui::palette::warningText;
        if (column == Bucket3)
            return ui::palette::dangerText;
        return ui::palette::ink;
    case Qt::FontRole:
        return column == Total ? ui::uiFont(14, QFont::DemiBold) : ui::uiFont(14);
    default:
        return {};
    }
}

QVariant AgeingTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == Contact)
        return ageingContactHead(m_tab);
    if (section == Total)
        return QStringLiteral("Total");
    // Bucket columns 1 to 4 map to heads 0 to 3; a section outside the table gets no value.
    return section > Contact && section < Total ? bucketHead(section - Bucket0) : QVariant();
}

} // namespace vdr
