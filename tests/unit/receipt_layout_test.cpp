/*
 * Checks what the paper shows at two levels. The layout functions take a column count and return
 * text, which is transliterated to ASCII and compared with lines whose blanks are counted out; the
 * widths hold because one character becomes one byte. The dispatch tests store settings, call a
 * print function and read the finished jobs from a recording printer, expecting the same layout
 * text wrapped by framed. They also read the shared log, cleared before each of them, where a
 * failure must leave exactly one entry and a success none.
 */
#include "lib/logger.h"
#include "lib/print.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/recording_printer.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <string>

namespace vdr {
namespace {

namespace json = boost::json;
using test::failureMessage;
using test::framed;
using test::TestClient;

std::string sp(int n) {
    return std::string(size_t(n), ' ');
}
// The count must not be negative, as the cast to size_t would turn it into a huge length.
std::string rep(char c, int n) {
    return std::string(size_t(n), c);
}

// An index into the result is the printed line counted from zero, empty lines included. The last
// push takes the text after the final line feed, which for a receipt is the closing thanks.
std::vector<std::string> layoutLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(ReceiptLayout, LineHelpers) {
    struct Case {
        const char* what;
        QString got;
        QString expected;
    };
    // Too long to stand beside an amount on 32 columns. The right part and one space are set aside
    // first, so 32 - 6 - 1 leaves 25 characters of label. The 33-character amount further down
    // leaves no room for a label and is kept whole, so that line runs to 34.
    const QString longLabel = QStringLiteral("Tarjeta de credito Visa terminada en 4242"); // 41
    // Centring pads by floor((w - length) / 2): 3 for abc in 10, 2 for ab in 7. For money, 0.125
    // is exact in binary and so a real half, while 1.005 is stored slightly below its half and
    // rounds down.
    const Case cases[] = {
        {"centre pads the left only", centre(QStringLiteral("abc"), 10), QStringLiteral("   abc")},
        {"centre rounds the padding down", centre(QStringLiteral("ab"), 7), QStringLiteral("  ab")},
        {"centre never cuts", centre(QStringLiteral("abcdef"), 4), QStringLiteral("abcdef")},
        {"centre counts accented letters as one", centre(QStringLiteral("Núñez"), 9),
         QStringLiteral("  Núñez")},
        {"centre counts an emoji as one", centre(QStringLiteral("Ana 😀"), 9), QStringLiteral("  Ana 😀")},
        {"row fills the gap", row(QStringLiteral("TOTAL"), QStringLiteral("Q 150.00"), 32),
         QStringLiteral("TOTAL") + QString(19, u' ') + QStringLiteral("Q 150.00")},
        {"row keeps one space at least", row(QStringLiteral("abc"), QStringLiteral("de"), 6),
         QStringLiteral("abc de")},
        {"row cuts a long left part to exactly w", row(longLabel, QStringLiteral("Q 5.00"), 32),
         longLabel.left(25) + QStringLiteral(" Q 5.00")},
        {"row cuts by characters, not bytes",
         row(QStringLiteral("Año señor niño"), QStringLiteral("Q 1.00"), 12), QStringLiteral("Año s Q 1.00")},
        {"row drops the left part when the right is too wide",
         row(QStringLiteral("TOTAL"), QStringLiteral("Q 1234567890123456789012345678.00"), 32),
         QStringLiteral(" Q 1234567890123456789012345678.00")},
        {"rule", rule(u'=', 5), QStringLiteral("=====")},
        {"money has two decimals", money(12.5, QStringLiteral("Q")), QStringLiteral("Q 12.50")},
        {"money rounds an exact half away from zero", money(0.125, QStringLiteral("Q")),
         QStringLiteral("Q 0.13")},
        {"money rounds a negative half away from zero", money(-0.125, QStringLiteral("Q")),
         QStringLiteral("Q -0.13")},
        {"money keeps 1.005 below the half (its binary value)", money(1.005, QStringLiteral("$")),
         QStringLiteral("$ 1.00")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

// Each replacement is one byte for one character, which keeps column counts made beforehand true.
// A carriage return becomes a question mark, although tab and line feed pass.
TEST(ReceiptLayout, Transliteration) {
    struct Case {
        QString in;
        std::string out;
    };
    const Case cases[] = {
        {QStringLiteral("José Núñez"), "Jose Nunez"},
        {QStringLiteral("ÁÉÍÓÚÜÑ áéíóúüñ"), "AEIOUUN aeiouun"},
        {QStringLiteral("¿Qué? ¡Sí!"), "?Que? !Si!"},
        {QStringLiteral("25° “hola” it’s – —"), "25o \"hola\" it's - -"},
        {QStringLiteral("Ana 😀!"), "Ana ?!"},   // one "?" for a character outside the BMP
        {QStringLiteral("Ça €5 ß"), "?a ?5 ?"}, // anything else outside ASCII
        {QStringLiteral("a\tb\nc"), "a\tb\nc"}, // tabs and line feeds pass
        {QString::fromLatin1("x\x1B"
                             "p\x1D"
                             "V\r\x7F"),
         "x?p?V??"}, // printer commands never get through
    };
    for (const Case& c : cases)
        EXPECT_EQ(transliterate(c.in), c.out) << c.in.toStdString();
}

// The amounts add up: 91.00 + 1.05 + 15.00 = 107.05, and 110 paid leaves 2.95. The items cover a
// plain line, a name of 43 characters that must be cut at 32 columns, and an accented name with a
// fractional quantity.
ReceiptData sampleReceipt() {
    ReceiptData d;
    d.businessName = QStringLiteral("Ferretería El Sol");
    d.locationName = QStringLiteral("Zona 1");
    d.dateStr = QStringLiteral("15/03/2025 10:42");
    d.customerName = QStringLiteral("José Núñez");
    d.currency = QStringLiteral("Q");
    d.items = {{QStringLiteral("Martillo"), 2, 45.5},
               {QStringLiteral("Tornillo de acero inoxidable de 1/4 pulgada"), 3, 0.35},
               {QStringLiteral("Cinta métrica"), 1.5, 10}};
    d.total = 107.05;
    d.payments = {{QStringLiteral("Efectivo"), 110}};
    d.change = 2.95;
    return d;
}

// Each gap is 32 less the two texts beside it: for the first item 32 - 13 - 7 = 12. The cut name
// keeps its 32nd character, a space, so the line is not trimmed after the cut. A whole quantity
// prints without decimals.
TEST(ReceiptLayout, ReceiptAt32Columns) {
    const std::string expected =
        sp(7) + "Ferreteria El Sol\n" + sp(13) + "Zona 1\n" + sp(8) + "15/03/2025 10:42\n" + sp(6) +
        "Cliente: Jose Nunez\n" + rep('=', 32) + "\n" + "Martillo\n" + "  2 x Q 45.50" + sp(12) +
        "Q 91.00\n" + "Tornillo de acero inoxidable de \n" + // first 32 characters
        // 0.35 × 3 in cents is 1.05; in binary floating point it would print 1.04
        "  3 x Q 0.35" + sp(14) + "Q 1.05\n" + "Cinta metrica\n" + "  1.5 x Q 10.00" + sp(10) + "Q 15.00\n" +
        rep('-', 32) + "\n" + "TOTAL" + sp(19) + "Q 107.05\n" + rep('-', 32) + "\n" + "Efectivo" + sp(16) +
        "Q 110.00\n" + "Vuelto" + sp(20) + "Q 2.95\n" + rep('=', 32) + "\n" + sp(5) + "Gracias por su compra";
    EXPECT_EQ(transliterate(receiptText(sampleReceipt(), 32)), expected);
}

TEST(ReceiptLayout, ReceiptEdgeLines) {
    ReceiptData d = sampleReceipt();
    d.items = {};
    d.payments = {{QStringLiteral("Tarjeta de crédito Visa terminada en 4242"), 150}};

    // Neither zero nor negative change gets a line. Searching with rfind from position 0 tests
    // only whether a line starts with the word.
    for (double change : {0.0, -5.0}) {
        d.change = change;
        const std::vector<std::string> lines = layoutLines(transliterate(receiptText(d, 48)));
        for (const std::string& line : lines)
            EXPECT_NE(line.rfind("Vuelto", 0), 0u) << "change " << change;
        EXPECT_EQ(lines[4], rep('=', 48));
        EXPECT_EQ(lines[6], "TOTAL" + sp(35) + "Q 107.05");
        // 41 + 1 + 8 characters do not fit: the label is cut so that the line is exactly 48
        EXPECT_EQ(lines[8], "Tarjeta de credito Visa terminada en 42 Q 150.00");
        EXPECT_EQ(lines[8].size(), 48u);
    }

    d.customerName = QStringLiteral("Ana 😀");
    // The line has 14 characters, giving (32 - 14) / 2 = 9 spaces. Counting the emoji as its two
    // UTF-16 units would give 8.
    EXPECT_EQ(layoutLines(transliterate(receiptText(d, 32)))[3], sp(9) + "Cliente: Ana ?");
}

// The sheet shows quantities with the unit u and leaves out the prices that the items carry. For
// the second item 42 + 1 + 5 fills the 48 columns exactly.
TEST(ReceiptLayout, PackingSheetAt48Columns) {
    PackingData d;
    d.businessName = QStringLiteral("Ferretería El Sol");
    d.locationName = QStringLiteral("Bodega central");
    d.dateStr = QStringLiteral("15/03/2025");
    d.customerName = QStringLiteral("Constructora Peña");
    d.items = {{QStringLiteral("Martillo"), 2, 45.5},
               {QStringLiteral("Cable eléctrico THHN calibre 12 color rojo, rollo"), 0.5, 300}};
    const std::string expected = sp(15) + "Ferreteria El Sol\n" + sp(16) + "HOJA DE EMBALAJE\n" + sp(17) +
                                 "Bodega central\n" + sp(19) + "15/03/2025\n" + sp(11) +
                                 "Cliente: Constructora Pena\n" + rep('=', 48) + "\n" + "Martillo" + sp(37) +
                                 "2 u\n" +
                                 // the name is cut to w - 6 = 42 characters, then the row fits it
                                 "Cable electrico THHN calibre 12 color rojo" + sp(1) + "0.5 u\n" +
                                 rep('=', 48) + "\n" + sp(10) + "Verificado por: ____________";
    EXPECT_EQ(transliterate(packingText(d, 48)), expected);
}

// The digit line is as long as the layout is wide, 32 or 48, so a printer with fewer columns
// cannot fit it on one line. The lines around it show both margins and the centre.
TEST(ReceiptLayout, CalibrationPages) {
    EXPECT_EQ(transliterate(testPageText(PaperWidth::W58)),
              sp(6) + "PRUEBA DE IMPRESION\n" + sp(4) + "Vandoria - 58mm (32 col)\n" + rep('=', 32) + "\n" +
                  "12345678901234567890123456789012\n" + "Izquierda" + sp(16) + "Derecha\n" + sp(12) +
                  "Centrado\n" + rep('=', 32) + "\n" + sp(1) + "Si esta linea llena el ancho,\n" + sp(4) +
                  "el formato es correcto.");
    const std::vector<std::string> wide = layoutLines(transliterate(testPageText(PaperWidth::W80)));
    ASSERT_EQ(wide.size(), 9u);
    EXPECT_EQ(wide[1], sp(12) + "Vandoria - 80mm (48 col)");
    EXPECT_EQ(wide[3], "123456789012345678901234567890123456789012345678");
    EXPECT_EQ(wide[4], "Izquierda" + sp(32) + "Derecha");
    EXPECT_EQ(wide[6], rep('=', 48));
}

// Only the string 58 selects narrow paper. The number 58, the same text with a trailing space,
// null and the other values tried here fall back to wide.
TEST(ReceiptLayout, PaperWidthSetting) {
    EXPECT_EQ(paperWidthFromSetting(json::value("58")), PaperWidth::W58);
    for (const json::value& other : {json::value("80"), json::value(nullptr), json::value(58),
                                     json::value("58 "), json::value(""), json::value("57")})
        EXPECT_EQ(paperWidthFromSetting(other), PaperWidth::W80) << json::serialize(other);
    EXPECT_EQ(CHARS_PER_LINE[PaperWidth::W58], 32);
    EXPECT_EQ(CHARS_PER_LINE[PaperWidth::W80], 48);
}

// Dispatch goes through the host's command surface to the (recording) printer.
class PrintDispatch : public ::testing::Test {
protected:
    void SetUp() override { logger().clear(); }

    // Returns once the value is stored, so a print call on the next line sees it.
    void setSetting(const char* key, json::value value) {
        QCoro::waitFor(secureStore().set(key, std::move(value)));
    }

    TestClient client;
};

TEST_F(PrintDispatch, UsesPaperWidthAndPrinterFromSettings) {
    setSetting(STORE_KEYS.paperWidth, json::value("58"));
    setSetting(STORE_KEYS.printerName, json::value("Caja 1"));
    QCoro::waitFor(printReceipt(sampleReceipt()));
    QCoro::waitFor(printTest());

    const auto jobs = client.printer().jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].printer, QStringLiteral("Caja 1"));
    EXPECT_EQ(jobs[0].data, framed(transliterate(receiptText(sampleReceipt(), 32))));
    EXPECT_EQ(jobs[1].data, framed(transliterate(testPageText(PaperWidth::W58))));
    EXPECT_TRUE(logger().entries().isEmpty());
}

TEST_F(PrintDispatch, DefaultsToWidePaperAndTheDefaultPrinter) {
    PackingData packing{QStringLiteral("Tienda"),
                        QStringLiteral("Centro"),
                        QStringLiteral("hoy"),
                        QStringLiteral("CF"),
                        {{QStringLiteral("Pan"), 3, 1}}};
    QCoro::waitFor(printPacking(packing)); // nothing stored
    // A stored empty name counts as no name, and 80 gives the same 48 columns as no setting, so
    // both jobs must be equal. QString() compares equal to an empty string, so the check below
    // accepts either form.
    setSetting(STORE_KEYS.printerName, json::value(""));
    setSetting(STORE_KEYS.paperWidth, json::value("80"));
    QCoro::waitFor(printPacking(packing)); // stored empty name

    const auto jobs = client.printer().jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& job : jobs) {
        EXPECT_EQ(job.printer, QString());
        EXPECT_EQ(job.data, framed(transliterate(packingText(packing, 48))));
    }
}

// The failure goes two ways: the caller gets the printer's own message, and the log gets one entry
// with a prefix in front of it. Logging does not swallow the error.
TEST_F(PrintDispatch, RejectionIsLoggedAndPassedOn) {
    client.printer().failWith(QStringLiteral("La impresora rechazo el trabajo (RAW)."));
    EXPECT_EQ(failureMessage(printTest()), "La impresora rechazo el trabajo (RAW).");
    const auto entries = logger().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, LogLevel::Error);
    EXPECT_EQ(entries[0].scope, QStringLiteral("print"));
    EXPECT_EQ(entries[0].message,
              QStringLiteral("No se pudo imprimir: La impresora rechazo el trabajo (RAW)."));
}

// A reason made only of blanks counts as none. The text put in its place must reach both the
// caller and the log.
TEST_F(PrintDispatch, APrinterFailingWithoutAReasonAsksWhetherItIsOnAndOnline) {
    client.printer().failWith(QStringLiteral(" \n"));
    EXPECT_EQ(failureMessage(printTest()), "La impresora rechazó el trabajo (¿está encendida y en línea?).");
    ASSERT_EQ(logger().entries().size(), 1);
    EXPECT_EQ(logger().entries()[0].message,
              QStringLiteral(
                  "No se pudo imprimir: La impresora rechazó el trabajo (¿está encendida y en línea?)."));
}

TEST_F(PrintDispatch, ListsPrinters) {
    client.printer().setPrinters(QStringList{QStringLiteral("Caja 1"), QStringLiteral("Bodega")});
    EXPECT_EQ(QCoro::waitFor(listPrinters()),
              (QStringList{QStringLiteral("Caja 1"), QStringLiteral("Bodega")}));
    client.printer().setPrinters(std::nullopt); // the system could not list them: the command answers []
    EXPECT_TRUE(QCoro::waitFor(listPrinters()).isEmpty());
    EXPECT_TRUE(logger().entries().isEmpty());
}

// A host whose list_printers command rejects (the bridge failed).
class RejectingCommands : public PrintCommands {
public:
    using PrintCommands::PrintCommands;
    // The co_return is not reached, but it makes the function a coroutine. The exception is
    // therefore held in the returned task and comes out where that is awaited; without it the call
    // itself would throw.
    QCoro::Task<json::value> invoke(std::string name, json::object) override {
        throw std::runtime_error("comando " + name + " no disponible");
        co_return json::value(nullptr);
    }
};

// The replacement must be in place before the call. A rejection ends as an empty list and one
// warning that carries the reason, so the caller sees no exception.
TEST_F(PrintDispatch, PrinterListDegradesToEmptyWithAWarning) {
    client.runtime().provide<PrintCommands>(std::make_shared<RejectingCommands>(client.runtime()));
    EXPECT_TRUE(QCoro::waitFor(listPrinters()).isEmpty());
    const auto entries = logger().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, LogLevel::Warn);
    EXPECT_EQ(entries[0].scope, QStringLiteral("print"));
    EXPECT_EQ(entries[0].message,
              QStringLiteral("No se pudieron listar impresoras: comando list_printers no disponible"));
}

TEST(ReceiptLayout, AUnitPriceBelowTheCentPrintsAsTheCentsItIsChargedIn) {
    ReceiptData d = sampleReceipt();
    d.items = {{QStringLiteral("Clavo"), 1, 1.005}};
    const std::vector<std::string> lines = layoutLines(transliterate(receiptText(d, 32)));
    // Unit price and line amount agree: the price is 101 cents, as the ticket charged it.
    EXPECT_EQ(lines[6], "  1 x Q 1.01" + sp(14) + "Q 1.01");
}

} // namespace
} // namespace vdr
