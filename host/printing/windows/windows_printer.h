#pragma once

#include "host/printing/raw_printer.h"

namespace host {

// Raw printing on the Windows print spooler (data type "RAW", document "vdr receipt").
class WindowsPrinter : public RawPrinter {
public:
    std::optional<QString> print(const QByteArray& data, const QString& printerName) override;
    std::optional<QStringList> listPrinters() override;
};

} // namespace host
