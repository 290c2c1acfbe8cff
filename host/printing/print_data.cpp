#include "host/printing/raw_printer.h"

namespace host {

QByteArray buildPrintData(const QByteArray& utf8Content) {
    QByteArray data;
    data.reserve(utf8Content.size() + 16);
    data.append("\x1B\x40", 2);
    data.append(utf8Content);
    data.append("\n\n\n\n", 4);
    data.append("\x1D\x56\x00", 3);
    return data;
}

} // namespace host
