/*
 * Checks the CSV export at three levels: a whole document byte by byte, single fields, and chosen
 * columns of an item model.
 */
#include "lib/csv_export.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace vdr;

// Each row exercises one rule: plain accented text stays bare, a comma forces quotes, inner quotes
// are doubled, and a leading "=" gets an apostrophe. Amounts have no thousands separator, and -5
// cents keeps its sign as -0.05.
TEST(CsvExport, ExactBytesOfADocument) {
    const std::vector<CsvRow> rows{
        {QStringLiteral("Panadería Ñandú"), Money::fromCents(123450)},
        {QStringLiteral("Pérez, Ana"), Money::fromCents(-5)},
        {QStringLiteral("Dice \"hola\"\nadiós"), Money::fromCents(7)},
        {QStringLiteral("=HYPERLINK(\"x\")"), Money::fromCents(0)},
    };
    const QByteArray bytes = csvDocument({QStringLiteral("Cliente"), QStringLiteral("Total")}, rows);
    // The byte order mark is a literal of its own because a hex escape takes in every hex digit
    // that follows, and the "C" of "Cliente" is one.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "Cliente,Total\r\n" +
                                QStringLiteral("Panadería Ñandú").toUtf8() + ",1234.50\r\n" +
                                "\"Pérez, Ana\",-0.05\r\n"
                                "\"Dice \"\"hola\"\"\nadiós\",0.07\r\n"
                                "\"'=HYPERLINK(\"\"x\"\")\",0.00\r\n";
    EXPECT_EQ(bytes, expected);
}

TEST(CsvExport, FieldsAGivenSpreadsheetWouldRunAsFormulasAreDefused) {
    // Only the first character decides: "-1+1" gets an apostrophe, while the dash inside
    // "Ana-María" does not.
    const std::vector<std::pair<QString, QByteArray>> cases{
        {QStringLiteral("+502 5555-1234"), "'+502 5555-1234"},
        {QStringLiteral("-1+1"), "'-1+1"},
        {QStringLiteral("@SUM(A1)"), "'@SUM(A1)"},
        {QStringLiteral("Ana-María"), "Ana-María"},
        {QString(), ""},
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(csvField(text), field) << text.toStdString();
}

TEST(CsvExport, VisibleColumnsOfAModelByHeaderText) {
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels(
        {QStringLiteral("Fecha"), QStringLiteral("Interno"), QStringLiteral("Monto")});
    const std::vector<std::tuple<QString, QString, qint64>> data{
        {QStringLiteral("01/12/2026"), QStringLiteral("a"), 1999},
        {QStringLiteral("02/12/2026"), QStringLiteral("b"), -100000050},
    };
    for (int r = 0; r < 2; ++r) {
        const auto& [date, hidden, cents] = data[std::size_t(r)];
        model.setItem(r, 0, new QStandardItem(date));
        model.setItem(r, 1, new QStandardItem(hidden));
        auto* amount = new QStandardItem(QStringLiteral("Q shown"));
        // The export reads the cents from this role, not the displayed "Q shown"; -100000050 comes
        // out as -1000000.50.
        amount->setData(qlonglong(cents), CsvAmountRole);
        model.setItem(r, 2, amount);
    }
    // Columns 0 and 2 are asked for, so "Interno" must be missing from the header as well as from
    // the rows.
    EXPECT_EQ(csvFromModel(model, {0, 2}),
              QByteArray("\xEF\xBB\xBF"
                         "Fecha,Monto\r\n01/12/2026,19.99\r\n02/12/2026,-1000000.50\r\n"));
}
