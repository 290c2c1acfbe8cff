// Reprints marked as copies, and the printer's code page: what reaches the printer byte by byte.

#include "host/commands.h"
#include "lib/logger.h"
#include "lib/print.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/recording_printer.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <string>

namespace vdr {
namespace {

namespace json = boost::json;
using test::framed;
using test::TestClient;

// ESC t 2 selects the printer's table for code page 850. It is exactly three bytes long, the same
// three that the width test strips with substr(3) before it compares lines.
const std::string kEscT2("\x1B\x74\x02", 3);

// Splits at each line feed and keeps empty lines, so an index into the result is the printed line
// counted from zero. Text with n line feeds gives n + 1 entries, and an empty text gives one empty
// entry.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    lines.push_back(text.substr(start));
    return lines;
}

// The figures agree: 2 x 12.50 = 25, paid exactly, and the text expected below has no change line.
// The names carry í, ñ, é, ú and ¡, so the same data shows both the plain ASCII and the code page
// 850 output.
ReceiptData shopReceipt() {
    ReceiptData d;
    d.businessName = QStringLiteral("Abarrotería Peña");
    d.locationName = QStringLiteral("Mixco");
    d.dateStr = QStringLiteral("16/12/2026 09:05");
    d.customerName = QStringLiteral("José Núñez");
    d.currency = QStringLiteral("Q");
    d.items = {{QStringLiteral("Jalapeños en lata ¡oferta!"), 2, 12.5}};
    d.total = 25;
    d.payments = {{QStringLiteral("Efectivo"), 25}};
    return d;
}

// The expected copy is the original's own lines plus one, so a shift anywhere else fails too.
// Index 4 comes after business, place, date and customer and before the rule. The mark has 13
// characters, hence 9 spaces in front at 32 columns and 17 at 48.
TEST(ReceiptCopy, TheCopyLineSitsUnderTheHeaderAndTheOriginalIsUntouched) {
    for (int w : {32, 48}) {
        ReceiptData copy = shopReceipt();
        copy.copy = true;
        std::vector<std::string> expected = linesOf(transliterate(receiptText(shopReceipt(), w)));
        // centred as the header lines are: floor((w - 13) / 2) spaces
        expected.insert(expected.begin() + 4, std::string(size_t((w - 13) / 2), ' ') + "*** COPIA ***");
        EXPECT_EQ(linesOf(transliterate(receiptText(copy, w))), expected) << w;
    }
    // The first print, byte for byte: no mark, nothing moved.
    EXPECT_EQ(transliterate(receiptText(shopReceipt(), 32)), "        Abarroteria Pena\n"
                                                             "             Mixco\n"
                                                             "        16/12/2026 09:05\n"
                                                             "      Cliente: Jose Nunez\n"
                                                             "================================\n"
                                                             "Jalapenos en lata !oferta!\n"
                                                             "  2 x Q 12.50            Q 25.00\n"
                                                             "--------------------------------\n"
                                                             "TOTAL                    Q 25.00\n"
                                                             "--------------------------------\n"
                                                             "Efectivo                 Q 25.00\n"
                                                             "================================\n"
                                                             "     Gracias por su compra");
}

TEST(PrinterCodePage, EncodesEachCharacterAsOneByteOfItsPage) {
    struct Case {
        QString in;
        std::string ascii;
        std::string cp850; // after ESC t 2
    };
    // Some literals are split after a hex escape because C++ lets such an escape take in every hex
    // digit that follows: \xA4 directly before an a would be read as \xA4a, which does not fit in
    // a char.
    const Case cases[] = {
        {QStringLiteral("Peña"), "Pena",
         "Pe\xA4"
         "a"},
        {QStringLiteral("¿Algo más?"), "?Algo mas?",
         "\xA8"
         "Algo m\xA0s?"},
        {QStringLiteral("ÁÉÍÓÚÜÑ áéíóúüñ ¡"), "AEIOUUN aeiouun !",
         "\xB5\x90\xD6\xE0\xE9\x9A\xA5 \xA0\x82\xA1\xA2\xA3\x81\xA4 \xAD"},
        // other Latin-1 letters and signs code page 850 has
        {QStringLiteral("Ça ß ° ã"), "?a ? o ?",
         "\x80"
         "a \xE1 \xF8 \xC6"},
        // what it lacks is transliterated as for plain ASCII
        {QStringLiteral("“x” – it’s € 😀"), "\"x\" - it's ? ?", "\"x\" - it's ? ?"},
        // printer commands never get through, whatever the page
        {QString::fromLatin1("a\x1B"
                             "b\x1D\x7F\tc\n"),
         "a?b??\tc\n", "a?b??\tc\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeForPrinter(c.in, CodePage::Ascii), c.ascii) << c.in.toStdString();
        // The prefix is expected in every case, even where the text is the same on both pages.
        EXPECT_EQ(encodeForPrinter(c.in, CodePage::Cp850), kEscT2 + c.cp850) << c.in.toStdString();
        // one byte per printed character, so the layout's widths hold on paper
        EXPECT_EQ(qsizetype(c.ascii.size()), textLength(c.in)) << c.in.toStdString();
        // Characters are counted, not UTF-16 units: the emoji takes two units in the QString but
        // counts as one, just as it prints as one question mark.
        EXPECT_EQ(qsizetype(c.cp850.size()), textLength(c.in)) << c.in.toStdString();
    }
    EXPECT_EQ(encodeForPrinter(QStringLiteral("¿Algo más?"), CodePage::Ascii),
              transliterate(QStringLiteral("¿Algo más?")));
}

TEST(PrinterCodePage, ReceiptLinesKeepTheirWidthOnEitherPage) {
    const QString text = receiptText(shopReceipt(), 32);
    const std::vector<std::string> ascii = linesOf(encodeForPrinter(text, CodePage::Ascii));
    const std::vector<std::string> cp850 = linesOf(encodeForPrinter(text, CodePage::Cp850).substr(3));
    ASSERT_EQ(ascii.size(), cp850.size());
    for (size_t i = 0; i < ascii.size(); ++i)
        EXPECT_EQ(ascii[i].size(), cp850[i].size()) << ascii[i];
    // The name has 16 characters, so (32 - 16) / 2 = 8 spaces. Counted as UTF-8 bytes it would
    // have 18 and get 7.
    EXPECT_EQ(cp850[0], "        Abarroter\xA1"
                        "a Pe\xA4"
                        "a");
    EXPECT_EQ(cp850[3], "      Cliente: Jos\x82 N\xA3\xA4"
                        "ez");
}

// Case does not matter, but the rest must match exactly: a trailing space or a bare 850 falls back
// to ASCII. A stored null or number also reads as ASCII, and a stored cp850 is read back in
// capitals.
TEST(PrinterCodePage, SettingReadsCp850OnlyWhenItSaysSo) {
    EXPECT_EQ(codePageFromSetting(QStringLiteral("CP850")), CodePage::Cp850);
    EXPECT_EQ(codePageFromSetting(QStringLiteral("cp850")), CodePage::Cp850);
    for (const char* other : {"", "ASCII", "850", "CP437", "CP850 "})
        EXPECT_EQ(codePageFromSetting(QString::fromLatin1(other)), CodePage::Ascii) << other;
    EXPECT_EQ(settings::printerCodePage.fromStored(json::value(nullptr)), QStringLiteral("ASCII"));
    EXPECT_EQ(settings::printerCodePage.fromStored(json::value(850)), QStringLiteral("ASCII"));
    EXPECT_EQ(settings::printerCodePage.fromStored(json::value("cp850")), QStringLiteral("CP850"));
    EXPECT_EQ(codePageText(CodePage::Cp850), QStringLiteral("CP850"));
    EXPECT_EQ(codePageText(CodePage::Ascii), QStringLiteral("ASCII"));
}

class CodePageDispatch : public ::testing::Test {
protected:
    // Runs after the client member is built, so the check for an empty log at the end sees just
    // what the test itself caused.
    void SetUp() override { logger().clear(); }
    void set(const char* key, const char* value) {
        QCoro::waitFor(secureStore().set(key, json::value(value)));
    }

    TestClient client;
};

// The page is changed between prints on one client, so each job shows that the setting is looked
// up at printing time. The set helper waits for the write to finish, which makes the order of
// these steps reliable.
TEST_F(CodePageDispatch, EachPageReachesThePrinterByteExact) {
    set("printer_paper_width", "58");
    ReceiptData copy = shopReceipt();
    copy.copy = true;

    QCoro::waitFor(printReceipt(shopReceipt())); // nothing stored: plain ASCII, as always
    set("printer_code_page", "CP850");
    QCoro::waitFor(printReceipt(copy));
    QCoro::waitFor(printTest());
    set("printer_code_page", "ASCII");
    QCoro::waitFor(printReceipt(shopReceipt()));

    const auto jobs = client.printer().jobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].data, framed(transliterate(receiptText(shopReceipt(), 32))));
    const QByteArray cp850 = jobs[1].data;
    EXPECT_EQ(cp850.left(5), QByteArray("\x1B\x40\x1B\x74\x02", 5)); // init, then code page 850
    EXPECT_EQ(cp850, framed(encodeForPrinter(receiptText(copy, 32), CodePage::Cp850)));
    EXPECT_TRUE(cp850.contains("         *** COPIA ***\n"));
    EXPECT_TRUE(cp850.contains("Pe\xA4"
                               "a"));
    // an all-ASCII page still selects the table, so the job is the same kind either way
    EXPECT_EQ(jobs[2].data, framed(kEscT2 + transliterate(testPageText(PaperWidth::W58))));
    EXPECT_EQ(jobs[3].data, jobs[0].data);
    EXPECT_TRUE(logger().entries().isEmpty());
}

TEST(PrintTextBytes, Latin1CarriesEachCharacterAsOneByteAndRefusesWiderOnes) {
    auto printer = std::make_shared<test::RecordingPrinter>();
    host::Commands commands{printer};
    // Returns the error text of a refused command, or an empty string on success. Another kind of
    // exception is not caught here and fails the test.
    auto call = [&](json::object args) -> std::string {
        try {
            test::awaitTask(commands.invoke("print_text", std::move(args)));
        } catch (const host::CommandError& e) {
            return e.what();
        }
        return {};
    };
    // The content is UTF-8 for U+00A4 and leaves as the single byte A4, which code page 850 prints
    // as ñ. Latin-1 thus carries bytes that are already encoded for the printer.
    EXPECT_EQ(call({{"content", "Pe\xC2\xA4"
                                "a"},
                    {"encoding", "latin1"}}),
              "");
    EXPECT_EQ(call({{"content", "Pe\xC3\xB1"
                                "a"},
                    {"encoding", "utf-8"}}),
              "");
    // U+20AC lies above U+00FF and has no single Latin-1 byte, so the command refuses it and names
    // the argument at fault.
    EXPECT_NE(call({{"content", "\xE2\x82\xAC"}, {"encoding", "latin1"}}).find("`content`"),
              std::string::npos);
    EXPECT_NE(call({{"content", "x"}, {"encoding", "cp850"}}).find("`encoding`"), std::string::npos);
    const auto jobs = printer->jobs();
    ASSERT_EQ(jobs.size(), 2u); // a refused call prints nothing
    EXPECT_EQ(jobs[0].data, framed("Pe\xA4"
                                   "a"));
    EXPECT_EQ(jobs[1].data, framed("Pe\xC3\xB1"
                                   "a"));
}

} // namespace
} // namespace vdr
