#pragma once

#include "host/printing/raw_printer.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace host {

// A command's rejection: always a plain message string.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The five native commands, called by name with one JSON object of named arguments.
// printer_available, biometric_available and biometric_authenticate answer at once;
// print_text and list_printers run on blocking worker threads.
class Commands {
public:
    explicit Commands(std::shared_ptr<RawPrinter> printer);
    ~Commands();

    QCoro::Task<boost::json::value> invoke(std::string_view name, boost::json::object args = {});

    RawPrinter& printer() { return *m_printer; }

private:
    QCoro::Task<boost::json::value> printText(boost::json::object args);
    QCoro::Task<boost::json::value> listPrinters();

    std::shared_ptr<RawPrinter> m_printer;
    // Print jobs and printer listings wait on the spooler, which can hang on an unreachable
    // printer; each kind has its own threads, so stuck jobs never keep the list from answering.
    QThreadPool m_workers;
    QThreadPool m_listing;
};

} // namespace host
