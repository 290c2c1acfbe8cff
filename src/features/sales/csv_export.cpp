/*
 * Turns headers and rows of cells into CSV bytes and saves them to a path the user picks.
 * csvBytes() passes every cell through escaped(), and saveCsv() writes the finished bytes as they
 * are.
 */
#include "features/sales/csv_export.h"

#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>

namespace vdr {

namespace {

// Empty unless a test sets it, in which case saveCsv() calls it instead of opening the file
// dialog.
std::function<QString(const QString&)>& testDialog() {
    static std::function<QString(const QString&)> dialog;
    return dialog;
}

// The apostrophe goes in before quoting, so it ends up inside the quotes: =A1,"x" becomes
// "'=A1,""x""". Amounts skip it, so -5.00 stays a number.
QString escaped(const CsvCell& cell) {
    QString text = cell.text;
    // A text cell that a spreadsheet would read as a formula is written as text.
    if (!cell.amount && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

QString line(const std::vector<CsvCell>& cells) {
    QStringList out;
    for (const CsvCell& c : cells)
        out << escaped(c);
    return out.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

} // namespace

// Headers become text cells and get the same escaping as the rows.
QByteArray csvBytes(const QStringList& headers, const std::vector<std::vector<CsvCell>>& rows) {
    QString text;
    std::vector<CsvCell> head;
    for (const QString& h : headers)
        head.emplace_back(h);
    text += line(head);
    for (const auto& row : rows)
        text += line(row);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void setCsvSaveDialogForTesting(std::function<QString(const QString&)> dialog) {
    testDialog() = std::move(dialog);
}

// Cancelling and succeeding both return an empty string, so the caller cannot tell them apart.
QString saveCsv(QWidget* parent, const QString& fileName, const QByteArray& bytes) {
    const QString suggested =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1Char('/') + fileName;
    const QString path = testDialog()
                             ? testDialog()(suggested)
                             : QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar CSV"), suggested,
                                                            QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return {};
    // QSaveFile replaces the target only on commit(). If opening, writing or committing fails, an
    // existing file at that path keeps its contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("No se pudo guardar el archivo: %1").arg(file.errorString());
    return {};
}

} // namespace vdr
