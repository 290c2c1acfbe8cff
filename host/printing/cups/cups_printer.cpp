#include "host/printing/cups/cups_printer.h"

#include <cerrno>
#include <cstring>
#include <cups/cups.h>
#include <memory>

namespace host {

namespace {

const QString kNoDefault = QStringLiteral("No hay impresora predeterminada.");
const QString kRefused = QStringLiteral("La impresora rechazo el trabajo (RAW).");
constexpr char kJobName[] = "vdr receipt";

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

struct DestInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

// A connection of this job's own to the scheduler the system is configured for (client.conf,
// CUPS_SERVER). Every job and listing opens its own, so two jobs on two worker threads never share
// a request stream, and nothing depends on libcups' per-thread default connection.
Connection connectScheduler(QString* error) {
    errno = 0;
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http && error) {
        const int code = errno;
        *error = code != 0 ? QString::fromLocal8Bit(std::strerror(code))
                           : QString::fromUtf8(cupsLastErrorString());
    }
    return Connection(http);
}

bool succeeded(ipp_status_t status) {
    return status < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

} // namespace

std::optional<QString> CupsPrinter::print(const QByteArray& data, const QString& printerName) {
    QString connectError;
    Connection http = connectScheduler(&connectError);
    if (!http)
        return QStringLiteral("no se pudo ejecutar la impresión: ") + connectError;

    // A blank name means the default destination (the user's lpoptions default, else the
    // scheduler's); a given name is used as it is.
    const bool useDefault = printerName.trimmed().isEmpty();
    const QByteArray name = printerName.toUtf8();
    Dest dest(cupsGetNamedDest(http.get(), useDefault ? nullptr : name.constData(), nullptr));
    if (!dest)
        return useDefault ? kNoDefault : kRefused;

    DestInfo info(cupsCopyDestInfo(http.get(), dest.get()));
    if (!info)
        return kRefused;

    int job = 0;
    if (!succeeded(cupsCreateDestJob(http.get(), dest.get(), info.get(), &job, kJobName, 0, nullptr)) ||
        job <= 0)
        return kRefused;

    // One job, one document: the bytes travel in a single request on this job's own connection.
    if (cupsStartDestDocument(http.get(), dest.get(), info.get(), job, kJobName, CUPS_FORMAT_RAW, 0, nullptr,
                              1) != HTTP_STATUS_CONTINUE) {
        // Without its document the job would sit in the queue forever.
        cupsCancelDestJob(http.get(), dest.get(), job);
        return kRefused;
    }
    const bool written = data.isEmpty() || cupsWriteRequestData(http.get(), data.constData(),
                                                                size_t(data.size())) == HTTP_STATUS_CONTINUE;
    // The document is ended normally even when the write failed; the scheduler decides what
    // becomes of a short document.
    const ipp_status_t finished = cupsFinishDestDocument(http.get(), dest.get(), info.get());
    if (!written || !succeeded(finished))
        return kRefused;
    return std::nullopt;
}

std::optional<QStringList> CupsPrinter::listPrinters() {
    Connection http = connectScheduler(nullptr);
    if (!http)
        return std::nullopt;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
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

std::shared_ptr<RawPrinter> makeSystemPrinter() {
    return std::make_shared<CupsPrinter>();
}

} // namespace host
