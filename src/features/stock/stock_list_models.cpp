/*
 * Two flat list models that supply the roles an ActionList draws. RecordsModel turns a JSON array
 * into two parallel vectors: the raw records, kept for the detail and the CSV, and finished text
 * rows, which data() reads. LinesModel holds the chosen lines and works out what a button press
 * would make of them without storing the result; it takes effect once it is handed to setLines().
 * Both replace their whole content inside a model reset.
 */
#include "features/stock/stock_list_models.h"

#include "components/ui/action_list.h"

namespace vdr::stock {

RecordsModel::RecordsModel(Kind kind, QObject* parent) : QAbstractListModel(parent), m_kind(kind) {
}

void RecordsModel::setRecords(const json::value& list, const QString& symbol) {
    beginResetModel();
    m_symbol = symbol;
    m_records.clear();
    m_rows.clear();
    // Anything but an array, such as null, leaves the list empty, since the old rows are already
    // cleared.
    if (list.is_array())
        for (const json::value& v : list.get_array()) {
            // Both vectors grow in the same pass, so row n of one always belongs to record n of
            // the other; detailAt() relies on that.
            m_records.emplace_back(v);
            m_rows.push_back(m_kind == Kind::Adjustment ? adjustmentRow(StockAdjustment(v), symbol)
                                                        : transferRow(StockTransfer(v), symbol));
        }
    endResetModel();
}

TransactionDetail RecordsModel::detailAt(int row) const {
    // at() throws std::out_of_range for a bad row. A negative row becomes a huge unsigned number
    // in the cast and throws as well.
    const Record& r = m_records.at(std::size_t(row));
    return m_kind == Kind::Adjustment ? adjustmentDetail(StockAdjustment(r.raw()), m_symbol)
                                      : transferDetail(StockTransfer(r.raw()), m_symbol);
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const RecordRow& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case ui::ActionListRole::Title:
        return row.title;
    case ui::ActionListRole::Subtitle:
        return row.subtitle;
    case ui::ActionListRole::Trailing:
        return row.amount;
    case ui::ActionListRole::Clickable:
        return true;
    default:
        return {};
    }
}

void LinesModel::setLines(StockLines lines) {
    beginResetModel();
    m_lines = std::move(lines);
    endResetModel();
}

StockLines LinesModel::pressed(int row, const QString& action) const {
    if (row < 0 || row >= int(m_lines.size()))
        return m_lines;
    // The press is applied by variation id rather than by position. For a line of 3, minus returns
    // a copy of the lines with that quantity at 2, and m_lines stays as it was.
    const qint64 variation = m_lines[std::size_t(row)].variationId;
    if (action == QLatin1String(kMinus))
        return withStep(m_lines, variation, -1);
    if (action == QLatin1String(kPlus))
        return withStep(m_lines, variation, +1);
    if (action == QLatin1String(kRemove))
        return without(m_lines, variation);
    return m_lines;
}

int LinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    const ChosenLine& line = m_lines[std::size_t(index.row())];
    switch (role) {
    case ui::ActionListRole::Title:
        return line.name;
    case ui::ActionListRole::Subtitle:
        return line.subSku;
    case ui::ActionListRole::Actions: {
        using ui::RowAction;
        // The quantity sits among the buttons as an entry without an action name, so pressed()
        // would return the lines unchanged for it.
        const ui::RowActions actions{
            // Stays pressable at 1 (and leaves 1): only the bin removes a line.
            RowAction{QLatin1String(kMinus), QStringLiteral("Quitar uno"), QStringLiteral("−"), {}},
            RowAction{{}, {}, QString::number(line.qty), {}},
            RowAction{QLatin1String(kPlus), QStringLiteral("Agregar uno"), QStringLiteral("+"), {}},
            RowAction{QLatin1String(kRemove),
                      QStringLiteral("Eliminar línea"),
                      {},
                      QStringLiteral("delete"),
                      RowAction::Tone::Danger},
        };
        return QVariant::fromValue(actions);
    }
    case ui::ActionListRole::Clickable:
        return false;
    default:
        return {};
    }
}

} // namespace vdr::stock
