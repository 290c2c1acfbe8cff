// A small Windows tool over the spooler backend: lists the printers, or sends a short raw test
// job. Cross-compiled by the tests to prove the backend builds and links against winspool.
//
//   spooler_smoke --list
//   spooler_smoke [printer name]     (no name: the default printer)

#include "host/printing/windows/spooler_raw_print.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring widenAscii(const char* s) {
    std::wstring out;
    for (; *s; ++s)
        out.push_back(wchar_t(static_cast<unsigned char>(*s)));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--list") {
        const auto printers = host::spooler::installedPrinters();
        if (!printers) {
            std::fputs("no se pudieron listar impresoras\n", stderr);
            return 1;
        }
        for (const std::wstring& name : *printers)
            std::printf("%ls\n", name.c_str());
        return 0;
    }
    const std::string text = "\x1B@PRUEBA\n\n\n\n\x1DV";
    std::vector<char> data(text.begin(), text.end());
    data.push_back('\0'); // GS V 0
    const auto failure = host::spooler::sendRaw(argc > 1 ? widenAscii(argv[1]) : std::wstring(), data);
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    return 0;
}
