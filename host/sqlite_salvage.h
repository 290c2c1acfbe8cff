#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <functional>
#include <vector>

namespace host {

// A table row read back from a damaged database: its rowid and its column values in table order.
// A row written before columns were added to the table has fewer values than the table has
// columns; an INTEGER PRIMARY KEY column holds null (the rowid stands for it).
struct SalvagedRow {
    qint64 rowid = 0;
    std::vector<boost::json::value> values;
};

// Whether a record found by reading the pages one by one is a row of the table sought: with the
// table's own b-tree out of reach, rows are told apart by their shape.
using RowShape = std::function<bool(const SalvagedRow&)>;

// Reads every row of `table` that can still be read from the damaged database `file` (and its
// "-wal" companion, committed frames only). Works on a copy, so the damaged file stays exactly as
// it was found. First SQLite itself reads the table, its header restored when that is what is
// damaged; when that fails part-way, the pages are read one by one and every record of the
// table's shape is taken, skipping what cannot be read. Rows come once each, by rowid.
// Never throws: what cannot be read is simply not there.
std::vector<SalvagedRow> salvageRows(const QString& file, const std::string& table, const RowShape& shape);

} // namespace host
