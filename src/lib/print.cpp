/*
 * Lays out receipts, packing sheets, a test page and texts supplied by callers as fixed-width
 * lines, and sends them to the printer through the host. The print functions wrap their data in a
 * Document and pass it to dispatch, which reads the paper width, lays out the text, reads the
 * printer and code page, encodes the text and invokes print_text. Widths are counted in code
 * points during layout, and encoding turns each code point into one byte, which keeps the columns
 * aligned. A failed print is logged and rethrown, while a failed printer listing is logged and
 * answered with an empty list.
 */
#include "lib/print.h"

#include "host/services.h"
#include "lib/config.h"
#include "lib/error_text.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/money.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <variant>

namespace vdr {

namespace json = boost::json;

namespace {

const QString kPrintScope = QStringLiteral("print");

// Calls f with each code point of s; a surrogate pair is one code point, a lone surrogate too.
template <typename F> void forEachCodePoint(const QString& s, F&& f) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
            f(QChar::surrogateToUcs4(c, s.at(i + 1)), i, 2);
            // Steps over the low half of the pair, which would otherwise be reported again as a
            // lone surrogate.
            ++i;
        } else {
            f(char32_t(c.unicode()), i, 1);
        }
    }
}

// The first n characters of s.
QString leftChars(const QString& s, qsizetype n) {
    if (n <= 0)
        return {};
    // Looks for the UTF-16 index where code point number n starts and cuts there, so a surrogate
    // pair is not split. For an emoji followed by "ab" and n = 2, "b" starts at index 3 and the
    // first three units are kept. A text of n characters or fewer comes back whole, because end
    // starts at its full size.
    qsizetype count = 0;
    qsizetype end = s.size();
    bool done = false;
    forEachCodePoint(s, [&](char32_t, qsizetype at, int) {
        // The walk cannot be stopped early, so the remaining calls do nothing once the cut is
        // found.
        if (done)
            return;
        if (count == n) {
            end = at;
            done = true;
            return;
        }
        ++count;
    });
    return s.left(end);
}

QString spaces(qsizetype n) {
    return n > 0 ? QString(n, QLatin1Char(' ')) : QString();
}

// A quantity as a plain number: 2, 1.5, 0.25.
QString plainNumber(double v) {
    if (!std::isfinite(v))
        return QStringLiteral("0");
    if (v == 0)
        return QStringLiteral("0"); // also for -0
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same number,
    // so 1.50 gives "1.5". Very small and very large magnitudes switch to scientific form, which
    // also keeps the result well within the buffer: 1e21 gives "1e+21".
    const double magnitude = std::fabs(v);
    const auto format =
        magnitude >= 1e-6 && magnitude < 1e21 ? std::chars_format::fixed : std::chars_format::scientific;
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format);
    return QString::fromLatin1(buf, ec == std::errc() ? end - buf : 0);
}

// Each code point must give exactly one byte; a replacement of two letters would break the widths
// that row and centre computed. Only the listed letters keep their base letter: "à" becomes "?",
// and an "n" followed by a combining tilde becomes "n?".
char transliterated(char32_t c) {
    switch (c) {
    case U'á':
        return 'a';
    case U'é':
        return 'e';
    case U'í':
        return 'i';
    case U'ó':
        return 'o';
    case U'ú':
        return 'u';
    case U'ü':
        return 'u';
    case U'ñ':
        return 'n';
    case U'Á':
        return 'A';
    case U'É':
        return 'E';
    case U'Í':
        return 'I';
    case U'Ó':
        return 'O';
    case U'Ú':
        return 'U';
    case U'Ü':
        return 'U';
    case U'Ñ':
        return 'N';
    case U'¿':
        return '?';
    case U'¡':
        return '!';
    case U'°':
        return 'o';
    case U'\u201C':
        return '"'; // “
    case U'\u201D':
        return '"'; // ”
    case U'\u2019':
        return '\''; // ’
    case U'\u2013':
        return '-'; // en dash
    case U'\u2014':
        return '-'; // em dash
    case U'\n':
    case U'\t':
        return char(c);
    default:
        break;
    }
    // Other control characters would reach the printer as ESC/POS commands (cut, cash drawer,
    // code page); printed text never needs them.
    if (c < 0x20 || c > 126)
        return '?';
    return char(c);
}

// Code page 850 for U+00A0 … U+00FF, in that order.
constexpr unsigned char kCp850Latin1[96] = {
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};

// ESC t 2: select character code table 2 (PC850).
constexpr char kSelectCp850[] = {'\x1B', 't', '\x02'};

char encodedCp850(char32_t c) {
    // The range check keeps the index within the table's 96 entries; U+00F1 reads entry 0x51.
    // U+0080 to U+009F fall through to transliterated and become "?", so they do not reach the
    // printer as raw bytes.
    if (c >= 0xA0 && c <= 0xFF)
        return char(kCp850Latin1[c - 0xA0]);
    return transliterated(c);
}

struct TestPage {};
// A document whose layout lives elsewhere (the register summary), given the line width.
struct OwnLayout {
    std::function<QString(int)> text;
};
using Document = std::variant<ReceiptData, PackingData, TestPage, OwnLayout>;

QString layout(const Document& document, PaperWidth paper) {
    const int w = CHARS_PER_LINE[paper];
    if (const auto* receipt = std::get_if<ReceiptData>(&document))
        return receiptText(*receipt, w);
    if (const auto* packing = std::get_if<PackingData>(&document))
        return packingText(*packing, w);
    if (const auto* own = std::get_if<OwnLayout>(&document))
        return own->text(w);
    // Whatever is not matched above prints the test page, so a new alternative in Document needs
    // its own branch before this line.
    return testPageText(paper);
}

// print_text carries text. Plain ASCII goes as it is; bytes above 127 (a code page) go one
// character per byte, which the host turns back into exactly those bytes.
json::object printTextArgs(const std::string& bytes, const QString& printer) {
    json::object args;
    // The cast matters where char is signed: a byte above 127 would be negative there and pass as
    // ASCII. The code page command consists of bytes below 128, so a CP850 job without special
    // characters still goes out as plain content.
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char b) { return (unsigned char)b < 0x80; });
    if (ascii) {
        args["content"] = json::string(bytes);
    } else {
        // Reading the bytes as Latin-1 and writing them as UTF-8 keeps the JSON string valid: byte
        // 0xA4 becomes U+00A4, which takes two bytes in the string.
        args["content"] =
            json::string(QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).toStdString());
        args["encoding"] = "latin1";
    }
    args["printer"] = json::string(printer.toStdString());
    return args;
}

QCoro::Task<> dispatch(Document document) {
    std::exception_ptr failure;
    // The settings are read again for every job, so a changed printer, paper or code page applies
    // to the next print. The try also covers reading them and running the layout, so an exception
    // from a caller's layout function is logged like one from the host.
    try {
        const PaperWidth paper =
            paperWidthFromSetting(toJson(co_await secureStore().read(settings::paperWidth)));
        const QString text = layout(document, paper);
        const QString printer = co_await secureStore().read(settings::printerName);
        const CodePage page = codePageFromSetting(co_await secureStore().read(settings::printerCodePage));
        co_await Runtime::current().get<PrintCommands>().invoke(
            "print_text", printTextArgs(encodeForPrinter(text, page), printer));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().error(kPrintScope, QStringLiteral("No se pudo imprimir: ") + failureMessage(failure));
        // The stored exception is passed on unchanged, so the caller still sees its original type.
        std::rethrow_exception(failure);
    }
}

} // namespace

QCoro::Task<json::value> PrintCommands::invoke(std::string name, json::object args) {
    co_return co_await m_runtime.host().commands().invoke(name, std::move(args));
}

PaperWidth paperWidthFromSetting(const json::value& stored) {
    // The type check must come first, because get_string requires a string. A stored number 58 is
    // therefore not recognised and selects W80.
    return stored.is_string() && stored.get_string() == "58" ? PaperWidth::W58 : PaperWidth::W80;
}

QString paperWidthText(PaperWidth paper) {
    return paper == PaperWidth::W58 ? QStringLiteral("58") : QStringLiteral("80");
}

qsizetype textLength(const QString& s) {
    qsizetype count = 0;
    forEachCodePoint(s, [&](char32_t, qsizetype, int) { ++count; });
    return count;
}

QString centre(const QString& s, int w) {
    // Only the left side is padded, and an odd remainder falls to the right: 13 characters on a
    // line of 32 get 9 spaces. A text wider than the line gets no padding and is not cut.
    return spaces((w - textLength(s)) / 2) + s;
}

QString row(const QString& left, const QString& right, int w) {
    const qsizetype l = textLength(left);
    const qsizetype r = textLength(right);
    // The right text is kept whole and the left one gives way, so amounts are not truncated. With
    // w = 32, a left text of 30 and a right one of 8, the left is cut to 23, and 23 + 1 + 8 fills
    // the line. A right text of w characters or more leaves the left empty and the line runs over.
    if (l + r + 1 > w)
        return leftChars(left, std::max<qsizetype>(0, w - r - 1)) + QLatin1Char(' ') + right;
    return left + spaces(std::max<qsizetype>(1, w - l - r)) + right;
}

QString rule(QChar c, int w) {
    return w > 0 ? QString(w, c) : QString();
}

QString money(double n, const QString& currency) {
    return currency + QLatin1Char(' ') + QString::fromStdString(fixed2(n));
}

QString money(Money n, const QString& currency) {
    return currency + QLatin1Char(' ') + QString::fromStdString(fixed2(n));
}

QString receiptText(const ReceiptData& d, int w) {
    QStringList lines;
    lines << centre(d.businessName, w) << centre(d.locationName, w) << centre(d.dateStr, w)
          << centre(QStringLiteral("Cliente: ") + d.customerName, w);
    if (d.copy)
        lines << centre(QStringLiteral("*** COPIA ***"), w);
    lines << rule(QLatin1Char('='), w);
    for (const ReceiptItem& item : d.items) {
        // The name has a line of its own and is cut to the width; quantity, price and amount
        // follow on the next. 1.5 units at 2.50 in "Q" give "  1.5 x Q 2.50" on the left and "Q
        // 3.75" on the right.
        lines << leftChars(item.name, w);
        // The line amount is computed in whole cents, as the ticket computed it, so the receipt
        // agrees with the sale's total (0.35 × 3 is 1.05, not 1.04).
        const Money price = Money::fromMajor(item.price);
        lines << row(QStringLiteral("  ") + plainNumber(item.qty) + QStringLiteral(" x ") +
                         money(price, d.currency),
                     money(price.times(item.qty), d.currency), w);
    }
    // The total is the figure handed over in the data, not a sum of the lines printed above.
    lines << rule(QLatin1Char('-'), w)
          << row(QStringLiteral("TOTAL"), money(Money::fromMajor(d.total), d.currency), w)
          << rule(QLatin1Char('-'), w);
    for (const ReceiptPayment& payment : d.payments)
        lines << row(payment.label, money(Money::fromMajor(payment.amount), d.currency), w);
    const Money change = Money::fromMajor(d.change);
    // Compared after conversion to cents, so a floating-point residue such as 0.001 prints no
    // change line.
    if (change > Money())
        lines << row(QStringLiteral("Vuelto"), money(change, d.currency), w);
    lines << rule(QLatin1Char('='), w) << centre(QStringLiteral("Gracias por su compra"), w);
    return lines.join(QLatin1Char('\n'));
}

QString packingText(const PackingData& d, int w) {
    QStringList lines;
    lines << centre(d.businessName, w) << centre(QStringLiteral("HOJA DE EMBALAJE"), w)
          << centre(d.locationName, w) << centre(d.dateStr, w)
          << centre(QStringLiteral("Cliente: ") + d.customerName, w) << rule(QLatin1Char('='), w);
    // Six columns are kept free for the quantity: one space and up to five characters such as "100
    // u". A longer one such as "1000 u" still fits, because row then shortens the name by one
    // more.
    for (const ReceiptItem& item : d.items)
        lines << row(leftChars(item.name, w - 6), plainNumber(item.qty) + QStringLiteral(" u"), w);
    lines << rule(QLatin1Char('='), w) << centre(QStringLiteral("Verificado por: ____________"), w);
    return lines.join(QLatin1Char('\n'));
}

QString testPageText(PaperWidth paper) {
    const int w = CHARS_PER_LINE[paper];
    // The ruler counts 1 to 9 and then 0, over and over, so the last digit shows the width: it
    // ends in 2 for 32 columns and in 8 for 48.
    QString ruler;
    for (int i = 0; i < w; ++i)
        ruler += QLatin1Char(char('0' + (i + 1) % 10));
    QStringList lines;
    // The em dash in the title is outside Latin-1, so it prints as "-" with either code page and
    // still takes one column.
    lines << centre(QStringLiteral("PRUEBA DE IMPRESION"), w)
          << centre(QStringLiteral("Vandoria \u2014 %1mm (%2 col)").arg(paperWidthText(paper)).arg(w), w)
          << rule(QLatin1Char('='), w) << ruler
          << row(QStringLiteral("Izquierda"), QStringLiteral("Derecha"), w)
          << centre(QStringLiteral("Centrado"), w) << rule(QLatin1Char('='), w)
          << centre(QStringLiteral("Si esta linea llena el ancho,"), w)
          << centre(QStringLiteral("el formato es correcto."), w);
    return lines.join(QLatin1Char('\n'));
}

std::string transliterate(const QString& text) {
    std::string out;
    // The number of UTF-16 units is an upper bound here, since a surrogate pair gives a single
    // byte.
    out.reserve(size_t(text.size()));
    forEachCodePoint(text, [&](char32_t c, qsizetype, int) { out.push_back(transliterated(c)); });
    return out;
}

QString settings::detail::codePageOrDefault(const json::value& stored) {
    // Passing the text through CodePage and back normalises it: "cp850" becomes "CP850", and a
    // value that is not text becomes "ASCII".
    const bool text = stored.is_string();
    return codePageText(text ? codePageFromSetting(toQString(stored.get_string())) : CodePage::Ascii);
}

CodePage codePageFromSetting(const QString& stored) {
    return stored.compare(QLatin1String("CP850"), Qt::CaseInsensitive) == 0 ? CodePage::Cp850
                                                                            : CodePage::Ascii;
}

QString codePageText(CodePage page) {
    return page == CodePage::Cp850 ? QStringLiteral("CP850") : QStringLiteral("ASCII");
}

std::string encodeForPrinter(const QString& text, CodePage page) {
    if (page == CodePage::Ascii)
        return transliterate(text);
    // The array has no terminating null, so its size is passed explicitly. The command has to come
    // before the first printed byte, because the printer applies the table to what follows. It
    // takes no column, so the layout does not account for it.
    std::string out(kSelectCp850, sizeof kSelectCp850);
    out.reserve(size_t(text.size()) + sizeof kSelectCp850);
    forEachCodePoint(text, [&](char32_t c, qsizetype, int) { out.push_back(encodedCp850(c)); });
    return out;
}

QCoro::Task<> printReceipt(ReceiptData data) {
    co_await dispatch(Document(std::move(data)));
}

QCoro::Task<> printPacking(PackingData data) {
    co_await dispatch(Document(std::move(data)));
}

QCoro::Task<> printTest() {
    co_await dispatch(Document(TestPage{}));
}

QCoro::Task<> printLaidOut(std::function<QString(int)> layoutFor) {
    // The caller's function is stored uncalled; layout runs it once dispatch knows the paper
    // width.
    Document document(OwnLayout{std::move(layoutFor)});
    co_await dispatch(std::move(document));
}

QCoro::Task<QStringList> listPrinters() {
    // With no host there is nothing to ask, so the list is empty and no warning is logged.
    if (!isHosted())
        co_return QStringList{};
    QStringList names;
    std::exception_ptr failure;
    try {
        const json::value answer =
            co_await Runtime::current().get<PrintCommands>().invoke("list_printers", {});
        // An answer that is not an array counts as no printers, and entries that are not text are
        // skipped.
        if (answer.is_array())
            for (const json::value& name : answer.get_array())
                if (name.is_string())
                    names.append(toQString(name.get_string()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger().warn(kPrintScope,
                      QStringLiteral("No se pudieron listar impresoras: ") + failureMessage(failure));
        co_return QStringList{};
    }
    co_return names;
}

} // namespace vdr
