#include "host/printing/windows/spooler_raw_print.h"

#include <cwchar>
#include <cwctype>
#include <windows.h>
#include <winspool.h>

namespace host::spooler {

namespace {

std::wstring trimmed(const std::wstring& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && std::iswspace(s[begin]))
        ++begin;
    while (end > begin && std::iswspace(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

// The default printer's name, or nothing when the system has none.
std::optional<std::wstring> defaultPrinter() {
    DWORD needed = 0;
    GetDefaultPrinterW(nullptr, &needed); // fails with the size needed, or with no default at all
    if (needed == 0)
        return std::nullopt;
    std::wstring name(needed, L'\0');
    if (!GetDefaultPrinterW(name.data(), &needed))
        return std::nullopt;
    name.resize(std::wcslen(name.c_str()));
    return name;
}

class PrinterHandle {
public:
    explicit PrinterHandle(const std::wstring& name) {
        std::wstring writable = name; // OpenPrinterW takes a non-const string
        if (!OpenPrinterW(writable.data(), &m_handle, nullptr))
            m_handle = nullptr;
    }
    ~PrinterHandle() {
        if (m_handle)
            ClosePrinter(m_handle);
    }
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

} // namespace

std::optional<std::string> sendRaw(const std::wstring& printerName, const std::vector<char>& data) {
    std::wstring name = printerName;
    if (trimmed(name).empty()) {
        const std::optional<std::wstring> fallback = defaultPrinter();
        if (!fallback || trimmed(*fallback).empty())
            return std::string(kNoDefaultPrinter);
        name = *fallback;
    }
    if (data.size() > MAXDWORD)
        return std::string(kPrinterRefused);

    PrinterHandle printer(name);
    if (!printer)
        return std::string(kPrinterRefused);

    wchar_t docName[] = L"vdr receipt";
    wchar_t dataType[] = L"RAW";
    DOC_INFO_1W doc{};
    doc.pDocName = docName;
    doc.pOutputFile = nullptr;
    doc.pDatatype = dataType;

    // Each job is its own spooler document on its own handle, so jobs started together never mix.
    bool written = false;
    if (StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&doc)) != 0) {
        if (StartPagePrinter(printer.get())) {
            DWORD count = 0;
            written =
                WritePrinter(printer.get(), const_cast<char*>(data.data()), DWORD(data.size()), &count) != 0;
            EndPagePrinter(printer.get());
        }
        // Ended normally even after a failed write; the spooler keeps what it received.
        EndDocPrinter(printer.get());
    }
    if (!written)
        return std::string(kPrinterRefused);
    return std::nullopt;
}

std::optional<std::vector<std::wstring>> installedPrinters() {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    DWORD returned = 0;
    // The list may grow between asking for the size and reading it; ask again a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (EnumPrintersW(flags, nullptr, 4, buffer.empty() ? nullptr : buffer.data(), DWORD(buffer.size()),
                          &needed, &returned)) {
            std::vector<std::wstring> names;
            const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
            for (DWORD i = 0; i < returned; ++i) {
                if (!info[i].pPrinterName)
                    continue;
                std::wstring name = trimmed(info[i].pPrinterName);
                if (!name.empty())
                    names.push_back(std::move(name));
            }
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            return std::nullopt;
        buffer.assign(needed, 0);
    }
    return std::nullopt;
}

} // namespace host::spooler
