#pragma once

// "Exportar CSV": a list's visible columns as a file a spreadsheet opens right (UTF-8 with a byte
// order mark, comma separated, amounts with "." decimals and no grouping).

#include "lib/money.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace vdr {

// One cell: text, or an amount written as 1234.50.
struct CsvCell {
    QString text;
    bool amount = false;

    CsvCell(QString t) : text(std::move(t)) {}
    CsvCell(const char* t) : text(QString::fromUtf8(t)) {}
    static CsvCell money(Money value) {
        CsvCell c(QString::fromStdString(fixed2(value)));
        c.amount = true;
        return c;
    }
};

QByteArray csvBytes(const QStringList& headers, const std::vector<std::vector<CsvCell>>& rows);

// Asks where to save (suggesting `fileName`) and writes the bytes whole or not at all. Answers the
// Spanish line to show: empty when saved or when the person cancelled.
QString saveCsv(QWidget* parent, const QString& fileName, const QByteArray& bytes);

// Tests answer the save dialog themselves: the path chosen, or empty for "Cancelar".
void setCsvSaveDialogForTesting(std::function<QString(const QString& suggested)> dialog);

} // namespace vdr
