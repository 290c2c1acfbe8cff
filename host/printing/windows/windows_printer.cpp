/*
 * Adapts the Qt-based printer interface to the Qt-free spooler functions, converting bytes,
 * strings and lists between the two and passing failures on.
 */
#include "host/printing/windows/windows_printer.h"

#include "host/printing/windows/spooler_raw_print.h"

namespace host {

// An empty optional means success; a value is the failure text, decoded from UTF-8.
std::optional<QString> WindowsPrinter::print(const QByteArray& data, const QString& printerName) {
    const std::vector<char> bytes(data.cbegin(), data.cend());
    if (const std::optional<std::string> failure = spooler::sendRaw(printerName.toStdWString(), bytes))
        return QString::fromStdString(*failure);
    return std::nullopt;
}

std::optional<QStringList> WindowsPrinter::listPrinters() {
    const std::optional<std::vector<std::wstring>> printers = spooler::installedPrinters();
    // A failed query stays distinct from an empty list, which means no printers were found.
    if (!printers)
        return std::nullopt;
    QStringList names;
    for (const std::wstring& name : *printers)
        names.append(QString::fromStdWString(name));
    return names;
}

std::shared_ptr<RawPrinter> makeSystemPrinter() {
    return std::make_shared<WindowsPrinter>();
}

} // namespace host
