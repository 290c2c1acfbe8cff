/*
 * Holds the receipt printer settings for a view: each field has a slot with the value shown, the
 * value known to be stored and the ticket of a write still pending. A choice shows at once and is
 * written in the background; if the write fails, the slot falls back to the stored value and an
 * error is set. Reads, writes, the printer list and the test print are coroutines nobody awaits,
 * so they may finish in any order. Tickets settle which choice is newest, and the changed signal
 * tells the view to read again.
 */
#include "features/settings/receipt_printer_model.h"

#include "lib/print.h"
#include "lib/secure_store.h"
#include "lib/settings.h"

#include <exception>

namespace vdr {

namespace printer_text {
QString defaultPrinter() {
    return QStringLiteral("Predeterminada del sistema");
}
QString noPrinters() {
    return QStringLiteral("No se detectaron impresoras instaladas (se usará la predeterminada del sistema).");
}
QString sending() {
    return QStringLiteral("Enviando prueba…");
}
QString sent() {
    return QStringLiteral("Prueba enviada. Revisa el ticket.");
}
QString saveFailed() {
    return QStringLiteral("No se pudo guardar la configuración de la impresora.");
}
QString autoPrintSaveFailed() {
    return QStringLiteral("No se pudo guardar la impresión automática. Se mantiene la opción anterior.");
}
QString autoPrintLabel() {
    return QStringLiteral("Imprimir recibo automáticamente al cobrar");
}
QString autoPrintNote() {
    return QStringLiteral("Al cobrar, el recibo se imprime directamente en la impresora elegida abajo, sin "
                          "abrir ningún diálogo. Si no sale, usa «Reimprimir último ticket» en la venta.");
}
QString codePageHint() {
    return QStringLiteral("CP850 imprime tildes y ñ; la impresora debe tener la página de códigos 850 "
                          "(la mayoría de impresoras térmicas ESC/POS la tienen). Si salen símbolos "
                          "raros, vuelve a ASCII.");
}
} // namespace printer_text

namespace {

// AutoPrint would fall through to the code page setting, so callers must branch on it first, as
// liveRead and liveWrite do.
const SettingValue<QString>& settingOf(PrinterField field) {
    switch (field) {
    case PrinterField::Printer:
        return settings::printerName;
    case PrinterField::Paper:
        return settings::paperWidth;
    case PrinterField::CodePage:
    case PrinterField::AutoPrint: // a flag, handled apart
        break;
    }
    return settings::printerCodePage;
}

// The flag travels as text so that it fits the same slots and services as the other fields. On the
// way back only "true" counts as on.
QString flagText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QCoro::Task<QString> liveRead(PrinterField field) {
    if (field == PrinterField::AutoPrint)
        co_return flagText(co_await secureStore().read(settings::autoPrint));
    co_return co_await secureStore().read(settingOf(field));
}

QCoro::Task<> liveWrite(PrinterField field, QString value) {
    if (field == PrinterField::AutoPrint)
        co_await secureStore().write(settings::autoPrint, value == QStringLiteral("true"));
    else
        co_await secureStore().write(settingOf(field), value);
}

QCoro::Task<QStringList> liveList() {
    co_return co_await listPrinters();
}

QCoro::Task<> livePrintTest() {
    co_await vdr::printTest();
}

} // namespace

ReceiptPrinterServices ReceiptPrinterServices::live() {
    return {liveRead, liveWrite, liveList, livePrintTest};
}

ReceiptPrinterModel::ReceiptPrinterModel(ReceiptPrinterServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // What absence means, shown until the store answers.
    m_paper.shown = m_paper.stored = QStringLiteral("80");
    m_codePage.shown = m_codePage.stored = codePageText(CodePage::Ascii);
    m_autoPrint.shown = m_autoPrint.stored = flagText(false);
}

// Each read stands alone, so one that fails does not hold up the other fields or the printer list.
void ReceiptPrinterModel::load() {
    for (PrinterField field :
         {PrinterField::Printer, PrinterField::Paper, PrinterField::CodePage, PrinterField::AutoPrint})
        read(QPointer<ReceiptPrinterModel>(this), field);
    list(QPointer<ReceiptPrinterModel>(this));
}

ReceiptPrinterModel::Slot& ReceiptPrinterModel::slot(PrinterField field) {
    switch (field) {
    case PrinterField::Printer:
        return m_printer;
    case PrinterField::Paper:
        return m_paper;
    case PrinterField::AutoPrint:
        return m_autoPrint;
    case PrinterField::CodePage:
        break;
    }
    return m_codePage;
}

const ReceiptPrinterModel::Slot& ReceiptPrinterModel::slot(PrinterField field) const {
    return const_cast<ReceiptPrinterModel*>(this)->slot(field);
}

QString ReceiptPrinterModel::value(PrinterField field) const {
    return slot(field).shown;
}

// The empty value stands for the system's default. A chosen printer missing from the list keeps an
// entry: with A detected and B chosen, the result is the default, A and "B (no detectada)".
std::vector<PrinterChoice> ReceiptPrinterModel::printerChoices() const {
    std::vector<PrinterChoice> choices{{QString(), printer_text::defaultPrinter()}};
    for (const QString& name : m_printers)
        choices.push_back({name, name});
    const QString& chosen = m_printer.shown;
    if (!chosen.isEmpty() && !m_printers.contains(chosen))
        choices.push_back({chosen, chosen + QStringLiteral(" (no detectada)")});
    return choices;
}

std::vector<PrinterChoice> ReceiptPrinterModel::paperChoices() {
    return {{QStringLiteral("80"), QStringLiteral("80 mm (48 columnas)")},
            {QStringLiteral("58"), QStringLiteral("58 mm (32 columnas)")}};
}

std::vector<PrinterChoice> ReceiptPrinterModel::codePageChoices() {
    return {{codePageText(CodePage::Ascii), QStringLiteral("ASCII (sin tildes)")},
            {codePageText(CodePage::Cp850), QStringLiteral("CP850")}};
}

// All fields draw tickets from one rising counter, so a later choice has the higher number. A
// pending value of 0 means no write is outstanding, which is why the counter is raised before use.
// Choosing the value already shown writes nothing.
void ReceiptPrinterModel::choose(PrinterField field, const QString& value) {
    Slot& s = slot(field);
    if (value == s.shown)
        return;
    s.shown = value;
    s.pending = ++m_writes;
    m_error.reset();
    Q_EMIT changed();
    write(QPointer<ReceiptPrinterModel>(this), field, value, s.pending);
}

void ReceiptPrinterModel::printTest() {
    // A count, not a flag, so that with two tests running the first to finish does not end the
    // testing state.
    ++m_testing;
    m_testMessage = printer_text::sending();
    Q_EMIT changed();
    test(QPointer<ReceiptPrinterModel>(this));
}

// The model may be destroyed while the read is suspended. The coroutine therefore holds a QPointer
// instead of this and tests it after the wait, before touching any member.
QCoro::Task<> ReceiptPrinterModel::read(QPointer<ReceiptPrinterModel> self, PrinterField field) {
    QString value;
    try {
        value = co_await self->m_services.read(field);
    } catch (...) {
        co_return; // an unreadable store leaves what absence means
    }
    if (!self)
        co_return;
    Slot& s = self->slot(field);
    if (s.storedTicket != 0)
        co_return; // a read that lands after a stored choice would undo it
    // The stored value is kept even while a choice is pending, because that is what a failed write
    // goes back to.
    s.stored = value;
    if (s.pending == 0) // a choice made meanwhile wins
        s.shown = value;
    Q_EMIT self->changed();
}

QCoro::Task<> ReceiptPrinterModel::list(QPointer<ReceiptPrinterModel> self) {
    QStringList names;
    try {
        // A failed listing leaves the names empty and replaces the earlier list, so only the
        // default and the chosen printer are offered.
        names = co_await self->m_services.listPrinters();
    } catch (...) {
    }
    if (!self)
        co_return;
    self->m_printers = names;
    Q_EMIT self->changed();
}

// Settles one choice. Only the write whose ticket is still pending may clear it or report a
// failure; an older one that fails stays silent, since the person has already moved on.
QCoro::Task<> ReceiptPrinterModel::write(QPointer<ReceiptPrinterModel> self, PrinterField field,
                                         QString value, quint64 ticket) {
    bool stored = false;
    try {
        co_await self->m_services.write(field, value);
        stored = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    Slot& s = self->slot(field);
    // Writes may settle out of order: the newest stored choice is what the store holds.
    if (stored && ticket > s.storedTicket) {
        s.stored = value;
        s.storedTicket = ticket;
    }
    // Say A has ticket 1 and B ticket 2. If B fails first, the slot returns to the old value with
    // pending at 0; when A then lands, it is the stored value and must be shown.
    if (s.pending != ticket) {
        // A newer choice already failed and went back to what was stored then; this one landed since.
        if (s.pending == 0 && stored && s.shown != s.stored) {
            s.shown = s.stored;
            Q_EMIT self->changed();
        }
        co_return;
    }
    s.pending = 0;
    // Falls back to the newest value known to be stored, which may come from an earlier choice and
    // not from the first read.
    if (!stored) {
        s.shown = s.stored;
        self->m_error = field == PrinterField::AutoPrint ? printer_text::autoPrintSaveFailed()
                                                         : printer_text::saveFailed();
    }
    Q_EMIT self->changed();
}

QCoro::Task<> ReceiptPrinterModel::test(QPointer<ReceiptPrinterModel> self) {
    QString message = printer_text::sent();
    try {
        co_await self->m_services.printTest();
    } catch (const std::exception& e) {
        // An exception with a blank message would leave nothing after the colon, so the general
        // hint takes its place.
        const QString detail = QString::fromUtf8(e.what()).trimmed();
        message = QStringLiteral("No se pudo imprimir: ") +
                  (detail.isEmpty() ? QStringLiteral("revisa que la impresora esté en línea") : detail);
    } catch (...) {
        message = QStringLiteral("No se pudo imprimir: revisa que la impresora esté en línea");
    }
    if (!self)
        co_return;
    --self->m_testing;
    self->m_testMessage = message;
    Q_EMIT self->changed();
}

} // namespace vdr
