#pragma once

#include "host/printing/raw_printer.h"

namespace host {

// Raw printing through CUPS: one job named "vdr receipt" in the raw format, so the queue passes
// the bytes to the printer untouched.
class CupsPrinter : public RawPrinter {
public:
    std::optional<QString> print(const QByteArray& data, const QString& printerName) override;
    std::optional<QStringList> listPrinters() override;
};

} // namespace host
