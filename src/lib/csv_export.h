#pragma once

// CSV files a spreadsheet opens right: UTF-8 with a byte-order mark (accents survive Excel),
// "," between fields, CRLF between rows, RFC 4180 quoting, amounts as "1234.50".
// Use: `QByteArray bytes = csvFromModel(model, visibleColumns);` (or csvDocument for rows built
// by hand); models answer CsvAmountRole with the cents (qlonglong) of an amount column.

#include "lib/money.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

class QAbstractItemModel;

namespace vdr {

// A model role: the amount of a cell in whole cents (qlonglong), written as "-0.05" instead of
// the displayed "Q -0.05".
inline constexpr int CsvAmountRole = 0x0100 + 400; // Qt::UserRole + 400

using CsvCell = std::variant<QString, Money>;
using CsvRow = std::vector<CsvCell>;

// One field as written: quoted when it holds a comma, a quote or a line break (quotes doubled).
// A text that a spreadsheet would run as a formula (starting with =, +, -, @, tab or CR) is
// written with a leading apostrophe so that a customer's name can never become a formula.
QByteArray csvField(const QString& text);
QByteArray csvField(Money amount);

// The whole file: BOM, the header row, then the rows.
QByteArray csvDocument(const QStringList& header, const std::vector<CsvRow>& rows);

// The given columns of a model (all when empty), each titled by its horizontal header text, one
// line per row, in the model's order. Amount columns answer CsvAmountRole; the rest are written
// as their DisplayRole text.
QByteArray csvFromModel(const QAbstractItemModel& model, const QList<int>& columns = {});

} // namespace vdr
