/*
 * Wraps a receipt's bytes in printer commands, leaving the content itself unchanged.
 */
#include "host/printing/raw_printer.h"

namespace host {

QByteArray buildPrintData(const QByteArray& content) {
    QByteArray data;
    data.reserve(content.size() + 16);
    data.append("\x1B\x40", 2);
    data.append(content);
    data.append("\n\n\n\n", 4);
    // The length is explicit because the command ends in a zero byte.
    data.append("\x1D\x56\x00", 3);
    return data;
}

} // namespace host
