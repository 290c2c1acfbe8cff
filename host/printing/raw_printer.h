#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace host {

// A printer backend that hands bytes to the system's print queue untouched (a raw job).
// Methods block; the command surface calls them on worker threads.
class RawPrinter {
public:
    virtual ~RawPrinter() = default;

    // Sends the framed print data as one raw job named "vdr receipt" to the named printer, or to
    // the system's default printer when the name is empty or blank. Answers nothing on success,
    // otherwise the Spanish message the client shows.
    virtual std::optional<QString> print(const QByteArray& data, const QString& printerName) = 0;

    // Installed printer names in the order the system lists them; nothing when the listing failed.
    virtual std::optional<QStringList> listPrinters() = 0;
};

// The print data of one receipt: ESC @ (initialise), the text's bytes, four line feeds to move
// the last line past the cutter, GS V 0 (full cut).
QByteArray buildPrintData(const QByteArray& content);

// The backend of this platform: the spooler on Windows, CUPS elsewhere.
std::shared_ptr<RawPrinter> makeSystemPrinter();

} // namespace host
