#include "host/printing/cups/cups_printer.h"

#include <cups/cups.h>

namespace host {

namespace {

const QString kNoDefault = QStringLiteral("No hay impresora predeterminada.");
const QString kRefused = QStringLiteral("La impresora rechazo el trabajo (RAW).");
constexpr char kJobName[] = "vdr receipt";

// The default destination's name, or nothing when the system has none.
std::optional<QByteArray> defaultDestination() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::optional<QByteArray> name;
    if (cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests))
        name = QByteArray(dest->name);
    cupsFreeDests(count, dests);
    return name;
}

} // namespace

std::optional<QString> CupsPrinter::print(const QByteArray& data, const QString& printerName) {
    QByteArray destination = printerName.trimmed().isEmpty() ? QByteArray() : printerName.toUtf8();
    if (destination.isEmpty()) {
        const auto fallback = defaultDestination();
        if (!fallback || fallback->trimmed().isEmpty())
            return kNoDefault;
        destination = *fallback;
    }

    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, destination.constData(), kJobName, 0, nullptr);
    if (job == 0)
        return kRefused;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, destination.constData(), job, kJobName, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, destination.constData(), job, 0);
        return kRefused;
    }
    const bool written = data.isEmpty() || cupsWriteRequestData(CUPS_HTTP_DEFAULT, data.constData(),
                                                                size_t(data.size())) == HTTP_STATUS_CONTINUE;
    // The document is ended normally even when the write failed, as the spooler expects.
    const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, destination.constData());
    if (!written || finished > IPP_STATUS_OK_CONFLICTING)
        return kRefused;
    return std::nullopt;
}

std::optional<QStringList> CupsPrinter::listPrinters() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (count < 0)
        return std::nullopt;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance)
            continue; // instances are option presets of a queue, not printers of their own
        const QString name = QString::fromUtf8(dests[i].name).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    cupsFreeDests(count, dests);
    return names;
}

std::shared_ptr<RawPrinter> makeSystemPrinter() { return std::make_shared<CupsPrinter>(); }

} // namespace host
