#pragma once

// The rows the stock screens show: the recent records of a list, and the picker's chosen lines
// with their minus, quantity, plus and bin.

#include "features/stock/stock_model.h"

#include <QAbstractListModel>
#include <vector>

namespace vdr::stock {

// Recent adjustments or transfers, in the server's order.
class RecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    RecordsModel(Kind kind, QObject* parent = nullptr);

    void setRecords(const boost::json::value& list, const QString& symbol);
    TransactionDetail detailAt(int row) const;
    const RecordRow& rowAt(int row) const { return m_rows.at(std::size_t(row)); }
    QByteArray csv() const { return recordsCsv(m_kind, m_records); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Kind m_kind;
    QString m_symbol;
    std::vector<Record> m_records;
    std::vector<RecordRow> m_rows;
};

// The chosen lines; each row's buttons are its only way to change the quantity.
class LinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr const char* kMinus = "minus";
    static constexpr const char* kPlus = "plus";
    static constexpr const char* kRemove = "remove";

    using QAbstractListModel::QAbstractListModel;

    void setLines(StockLines lines);
    const StockLines& lines() const { return m_lines; }
    // The lines after pressing one of a row's buttons (unchanged for an unknown row or button).
    StockLines pressed(int row, const QString& action) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    StockLines m_lines;
};

} // namespace vdr::stock
