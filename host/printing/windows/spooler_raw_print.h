#pragma once

// Raw printing on the Windows print spooler, free of Qt so that it also builds with a plain
// MinGW-w64 cross compiler. The spooler is called directly: no script, no shell, no command line
// built from a printer name.

#include <optional>
#include <string>
#include <vector>

namespace host::spooler {

inline constexpr char kNoDefaultPrinter[] = "No hay impresora predeterminada.";
inline constexpr char kPrinterRefused[] = "La impresora rechazo el trabajo (RAW).";

// Sends the bytes as one raw job named "vdr receipt" to the named printer, or to the default
// printer when the name is empty or only white space. Answers nothing once the spooler accepted
// the data, otherwise the message (UTF-8) for the client.
std::optional<std::string> sendRaw(const std::wstring& printerName, const std::vector<char>& data);

// Installed printers, local ones and connections, in the order the spooler lists them, trimmed,
// without empty names; nothing when the spooler cannot be asked.
std::optional<std::vector<std::wstring>> installedPrinters();

} // namespace host::spooler
