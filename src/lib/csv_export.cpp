/*
 * Turns rows or an item model into the bytes of a CSV file. csvFromModel reads the model into
 * cells of text or Money and hands them to csvDocument, which sends each cell through the csvField
 * overload for its type and joins the fields with appendRow. Only text gets the formula guard and
 * the quoting, so a negative amount keeps its plain minus sign.
 */
#include "lib/csv_export.h"

#include <QAbstractItemModel>

namespace vdr {

namespace {

bool looksLikeFormula(const QString& text) {
    // front() requires a non-empty string.
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

void appendRow(QByteArray& out, const std::vector<QByteArray>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += fields[i];
    }
    out += "\r\n";
}

} // namespace

QByteArray csvField(const QString& text) {
    // Added before quoting, so the apostrophe ends up inside the quotes: =A,B is written as
    // "'=A,B".
    const QString safe = looksLikeFormula(text) ? QString(QLatin1Char('\'') + text) : text;
    QByteArray bytes = safe.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b becomes "a""b".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray csvField(Money amount) {
    return QByteArray::fromStdString(fixed2(amount));
}

QByteArray csvDocument(const QStringList& header, const std::vector<CsvRow>& rows) {
    QByteArray out("\xEF\xBB\xBF");
    std::vector<QByteArray> fields;
    for (const QString& title : header)
        fields.push_back(csvField(title));
    appendRow(out, fields);
    for (const CsvRow& row : rows) {
        fields.clear();
        for (const CsvCell& cell : row)
            fields.push_back(std::visit([](const auto& v) { return csvField(v); }, cell));
        appendRow(out, fields);
    }
    return out;
}

QByteArray csvFromModel(const QAbstractItemModel& model, const QList<int>& columns) {
    QList<int> shown = columns;
    if (shown.isEmpty())
        for (int c = 0; c < model.columnCount(); ++c)
            shown.append(c);
    QStringList header;
    for (int c : shown)
        header.append(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    std::vector<CsvRow> rows;
    rows.reserve(std::size_t(model.rowCount()));
    for (int r = 0; r < model.rowCount(); ++r) {
        CsvRow row;
        for (int c : shown) {
            const QModelIndex index = model.index(r, c);
            const QVariant cents = model.data(index, CsvAmountRole);
            // A cell without an amount falls back to its displayed text, while a valid 0 is still
            // written as an amount.
            if (cents.isValid() && !cents.isNull())
                row.emplace_back(Money::fromCents(cents.toLongLong()));
            else
                row.emplace_back(model.data(index, Qt::DisplayRole).toString());
        }
        rows.push_back(std::move(row));
    }
    return csvDocument(header, rows);
}

} // namespace vdr
