#pragma once

// The receipt printer's set-up on this device, apart from any widget: which printer, which paper,
// which code page, and a test page through the normal print dispatch. Each choice is stored the
// moment it is made; a choice the store refused is reported and the stored value comes back.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

// The stored choices. AutoPrint holds "true" or "false": whether the checkout prints the receipt
// right after charging.
enum class PrinterField { Printer, Paper, CodePage, AutoPrint };

// The model's reach into the settings store and the printer; tests put fakes in.
struct ReceiptPrinterServices {
    std::function<QCoro::Task<QString>(PrinterField)> read; // as its readers see it
    std::function<QCoro::Task<>(PrinterField, QString)> write;
    std::function<QCoro::Task<QStringList>()> listPrinters; // empty when none or unlistable
    std::function<QCoro::Task<>()> printTest;

    static ReceiptPrinterServices live();
};

struct PrinterChoice {
    QString value;
    QString label;
    bool operator==(const PrinterChoice&) const = default;
};

namespace printer_text {
QString defaultPrinter(); // "Predeterminada del sistema"
QString noPrinters(); // "No se detectaron impresoras instaladas (se usará la predeterminada del sistema)."
QString sending();    // "Enviando prueba…"
QString sent();       // "Prueba enviada. Revisa el ticket."
QString saveFailed(); // "No se pudo guardar la configuración de la impresora."
QString autoPrintSaveFailed(); // "No se pudo guardar la impresión automática. …"
QString autoPrintLabel();      // "Imprimir recibo automáticamente al cobrar"
QString autoPrintNote();       // what the checkout does with it
QString codePageHint();        // what CP850 needs from the printer
} // namespace printer_text

class ReceiptPrinterModel : public QObject {
    Q_OBJECT
public:
    explicit ReceiptPrinterModel(ReceiptPrinterServices services = ReceiptPrinterServices::live(),
                                 QObject* parent = nullptr);

    // Reads the choices and the installed printers, each on its own.
    void load();

    // What the controls show.
    QString value(PrinterField field) const;
    // "Predeterminada del sistema" first, then the installed printers; a stored printer that is
    // no longer installed stays listed so the control never pretends another one is in use.
    std::vector<PrinterChoice> printerChoices() const;
    bool hasPrinters() const { return !m_printers.isEmpty(); }
    static std::vector<PrinterChoice> paperChoices();
    static std::vector<PrinterChoice> codePageChoices();

    // Shows the choice at once and stores it.
    void choose(PrinterField field, const QString& value);
    // The last refused write, until the next choice.
    const std::optional<QString>& error() const { return m_error; }

    // "Imprimir prueba".
    void printTest();
    bool testing() const { return m_testing > 0; }
    // "Enviando prueba…", then the outcome; stays until the next test.
    const std::optional<QString>& testMessage() const { return m_testMessage; }

Q_SIGNALS:
    void changed();

private:
    struct Slot {
        QString shown;
        QString stored;
        quint64 pending = 0;      // the newest write, so an older one failing late changes nothing
        quint64 storedTicket = 0; // the write that stored `stored` (0: the opening read)
    };
    Slot& slot(PrinterField field);
    const Slot& slot(PrinterField field) const;
    static QCoro::Task<> read(QPointer<ReceiptPrinterModel> self, PrinterField field);
    static QCoro::Task<> list(QPointer<ReceiptPrinterModel> self);
    static QCoro::Task<> write(QPointer<ReceiptPrinterModel> self, PrinterField field, QString value,
                               quint64 ticket);
    static QCoro::Task<> test(QPointer<ReceiptPrinterModel> self);

    ReceiptPrinterServices m_services;
    Slot m_printer;
    Slot m_paper;
    Slot m_codePage;
    Slot m_autoPrint;
    QStringList m_printers;
    quint64 m_writes = 0;
    std::optional<QString> m_error;
    int m_testing = 0;
    std::optional<QString> m_testMessage;
};

} // namespace vdr
