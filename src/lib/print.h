#pragma once

#include "lib/money.h"
#include "lib/settings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string>
#include <vector>

namespace vdr {

class Runtime;

// Receipts, packing sheets and the calibration page, laid out as plain monospaced lines for a
// thermal printer's built-in font and sent raw through the host's print_text command.

struct ReceiptItem {
    QString name;
    double qty = 0;
    double price = 0; // unit price
};

struct ReceiptPayment {
    QString label; // the payment method as shown
    double amount = 0;
};

// Amounts are the sale's major-unit numbers as the checkout hands them over; the layout turns each
// into whole cents once and computes and prints only those.
struct ReceiptData {
    QString businessName;
    QString locationName;
    QString dateStr; // already formatted by the caller
    QString customerName;
    QString currency; // symbol used in every amount
    std::vector<ReceiptItem> items;
    double total = 0;
    std::vector<ReceiptPayment> payments;
    double change = 0;
    // A receipt already handed over once, printed again: marked so under the header, so the
    // customer cannot present it as a second purchase.
    bool copy = false;
};

struct PackingData {
    QString businessName;
    QString locationName;
    QString dateStr;
    QString customerName;
    std::vector<ReceiptItem> items; // prices are not printed
};

// Paper width in millimetres.
enum class PaperWidth { W58, W80 };

// "58" only when the setting holds exactly the text "58"; anything else is "80".
PaperWidth paperWidthFromSetting(const boost::json::value& stored);
QString paperWidthText(PaperWidth paper); // "58" or "80"

// Characters per line of the printer's font A: CHARS_PER_LINE[PaperWidth::W58] == 32.
struct CharsPerLine {
    constexpr int operator[](PaperWidth paper) const { return paper == PaperWidth::W58 ? 32 : 48; }
};
inline constexpr CharsPerLine CHARS_PER_LINE{};

// Layout helpers for a line of w characters. Lengths count characters (code points) of the text
// before transliteration, which is also what the printer receives: one byte per character.
qsizetype textLength(const QString& s);
QString centre(const QString& s, int w);
QString row(const QString& left, const QString& right, int w);
QString rule(QChar c, int w);
QString money(double n, const QString& currency); // "Q 12.50"
QString money(Money n, const QString& currency);

// The texts as laid out, before transliteration; lines joined by '\n', none after the last.
QString receiptText(const ReceiptData& data, int w);
QString packingText(const PackingData& data, int w);
QString testPageText(PaperWidth paper);

// The printer's character table. Ascii works on every printer, letters without their accents;
// Cp850 selects code page 850 at the start of the job and prints Spanish letters as written.
enum class CodePage { Ascii, Cp850 };

// Cp850 only when the setting holds "CP850" (in any case); anything else is Ascii.
CodePage codePageFromSetting(const QString& stored);
QString codePageText(CodePage page); // "ASCII" or "CP850", as stored

namespace settings {
namespace detail {
QString codePageOrDefault(const boost::json::value& stored); // "CP850" or "ASCII"
} // namespace detail
// The receipt printer's character table, "CP850" or "ASCII" (also when absent or anything else).
// Kept beside the printing it steers rather than in lib/settings.h, which nearly every file includes.
inline constexpr SettingValue<QString> printerCodePage{"printer_code_page", detail::codePageOrDefault,
                                                       detail::fromText};
} // namespace settings

// The bytes of a laid-out text for the printer, one per character, so the layout's widths hold.
// Ascii: exactly `transliterate`. Cp850: ESC t 2 first, then every Latin-1 character in code page
// 850 (it has them all) and everything else transliterated as for Ascii.
std::string encodeForPrinter(const QString& text, CodePage page);

// Plain ASCII for the printer's legacy code page: Spanish letters lose their accents, typographic
// quotes and dashes become plain ones, and every other character outside printable ASCII becomes
// one "?" (line feeds and tabs pass).
std::string transliterate(const QString& text);

// Print dispatch: lays the text out for the configured paper, sends it to the configured printer
// (printer_name, "" for the system's default) and completes once the host accepted the job. A
// failure is logged under `print` and rethrown with the host's message for the caller to show.
QCoro::Task<> printReceipt(ReceiptData data);
QCoro::Task<> printPacking(PackingData data);
QCoro::Task<> printTest();
// The same dispatch for a document laid out by the caller: `layoutFor` gets the paper's
// characters per line and answers the text before transliteration.
QCoro::Task<> printLaidOut(std::function<QString(int)> layoutFor);

// The host commands that print dispatch and the printer list call (print_text, list_printers).
// Tests put a fake in its place with Runtime::provide<PrintCommands>.
class PrintCommands {
public:
    explicit PrintCommands(Runtime& runtime) : m_runtime(runtime) {}
    virtual ~PrintCommands() = default;
    virtual QCoro::Task<boost::json::value> invoke(std::string name, boost::json::object args);

private:
    Runtime& m_runtime;
};

// The installed printers; empty (and a warning in the event log) when they cannot be listed.
QCoro::Task<QStringList> listPrinters();

} // namespace vdr
