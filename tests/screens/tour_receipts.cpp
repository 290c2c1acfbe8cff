// The receipt printer's set-up, and receipts as they come out of the printer: an original on
// plain ASCII paper and a reprint ("*** COPIA ***") on a printer set to CP850.

#include "components/ui/input.h"
#include "components/ui/select.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/diagnostics/diagnostics_screen.h"
#include "features/settings/receipt_printer_panel.h"
#include "lib/print.h"
#include "tour_support.h"

#include <QFontDatabase>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vdr::tour {
namespace {

ReceiptData sampleReceipt() {
    ReceiptData d;
    d.businessName = QStringLiteral("Abarrotería Peña");
    d.locationName = QStringLiteral("Central Zona 1");
    d.dateStr = QStringLiteral("16/12/2026, 09:05:12");
    d.customerName = QStringLiteral("José Núñez");
    d.currency = QStringLiteral("Q");
    d.items = {{QStringLiteral("Café molido 454 g"), 2, 38.5},
               {QStringLiteral("Jalapeños en lata ¡oferta!"), 3, 9.25},
               {QStringLiteral("Azúcar morena 2 kg"), 1, 21}};
    d.total = 125.75;
    d.payments = {{QStringLiteral("Efectivo"), 100}, {QStringLiteral("Tarjeta"), 30}};
    d.change = 4.25;
    return d;
}

// The text as the printer shows it: on ASCII its very bytes; on CP850 every Latin-1 letter as
// written and the rest as the ASCII page prints it.
QString asPrinted(const QString& text, CodePage page) {
    if (page == CodePage::Ascii)
        return QString::fromLatin1(encodeForPrinter(text, page));
    QString out;
    for (char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        out += c <= 0xFF ? one : QString::fromLatin1(transliterate(one));
    }
    return out;
}

// A strip of thermal paper with the receipt in the printer's monospaced font, one column per
// character of the paper's width.
void showPaper(Tour& t, const ReceiptData& receipt, PaperWidth paper, CodePage page) {
    const int w = CHARS_PER_LINE[paper];
    auto* window = new QWidget();
    window->setObjectName(QStringLiteral("paperDesk"));
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet(QStringLiteral("QWidget#paperDesk { background: #CBD5E1; }"));
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(40, 32, 40, 32);
    auto* strip = new QLabel(asPrinted(receiptText(receipt, w), page), window);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    strip->setFont(mono);
    strip->setTextFormat(Qt::PlainText);
    strip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int margin = 18;
    strip->setContentsMargins(margin, 24, margin, 48);
    strip->setFixedWidth(QFontMetrics(mono).horizontalAdvance(QString(w, u'M')) + 2 * margin);
    strip->setStyleSheet(QStringLiteral("background: white; color: #111827;"));
    column->addWidget(strip, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addStretch(1);
    window->resize(strip->width() + 80, strip->sizeHint().height() + 64);
    window->show();
    t.capture(window);
}

const std::vector<Shot> kReceiptShots = {
    {"80-receipt-printer-panel",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         t.open("/diagnostics");
         auto* panel = t.app().findChild<ReceiptPrinterPanel*>();
         ASSERT_TRUE(panel);
         const int cp850 = panel->codePageSelect()->findText(QStringLiteral("CP850"));
         panel->codePageSelect()->setCurrentIndex(cp850);
         if (auto* scroll = t.app().findChild<QScrollArea*>(QStringLiteral("shellContent")))
             scroll->ensureWidgetVisible(panel, 0, 40);
         t.settle();
     }},
    {"81-receipt-printed",
     [](Tour& t) {
         showPaper(t, sampleReceipt(), PaperWidth::W80, CodePage::Ascii);
     }},
    {"82-receipt-copy-cp850",
     [](Tour& t) {
         ReceiptData copy = sampleReceipt();
         copy.copy = true;
         showPaper(t, copy, PaperWidth::W58, CodePage::Cp850);
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Receipts, ScreenTour, ::testing::ValuesIn(kReceiptShots), shotName);

} // namespace vdr::tour
