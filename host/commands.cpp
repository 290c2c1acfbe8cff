#include "host/commands.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <boost/json/array.hpp>
#include <exception>

namespace host {

namespace json = boost::json;

namespace {

const char* kindName(json::kind kind) {
    switch (kind) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "boolean";
    case json::kind::int64:
    case json::kind::uint64:
        return "integer";
    case json::kind::double_:
        return "floating point";
    case json::kind::string:
        return "string";
    case json::kind::array:
        return "sequence";
    case json::kind::object:
        return "map";
    }
    return "value";
}

[[noreturn]] void argumentError(std::string_view command, std::string_view key, const std::string& problem) {
    throw CommandError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                       "`: " + problem);
}

// A required string argument.
QString requireString(const json::object& args, std::string_view command, std::string_view key) {
    const json::value* v = args.if_contains(key);
    if (!v)
        argumentError(command, key,
                      "command " + std::string(command) + " missing required key " + std::string(key));
    if (!v->is_string())
        argumentError(command, key,
                      std::string("invalid type: ") + kindName(v->kind()) + ", expected a string");
    const json::string& s = v->get_string();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// An optional string argument: absent and null both mean none.
QString optionalString(const json::object& args, std::string_view command, std::string_view key) {
    const json::value* v = args.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_string())
        argumentError(command, key,
                      std::string("invalid type: ") + kindName(v->kind()) + ", expected a string");
    const json::string& s = v->get_string();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The job's bytes: the content as UTF-8, or, with `encoding` "latin1", one byte per character, which
// carries a printer code page through a text argument. A character beyond one byte is refused, so a
// bad call prints nothing.
QByteArray printBytes(const json::object& args, const QString& content) {
    const QString encoding = optionalString(args, "print_text", "encoding");
    if (encoding.isEmpty() || encoding == QLatin1String("utf-8"))
        return content.toUtf8();
    if (encoding != QLatin1String("latin1"))
        argumentError("print_text", "encoding", "unknown encoding " + encoding.toStdString());
    for (const QChar c : content)
        if (c.unicode() > 0xFF)
            argumentError("print_text", "content", "a character beyond latin1");
    return content.toLatin1();
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

} // namespace

Commands::Commands(std::shared_ptr<RawPrinter> printer) : m_printer(std::move(printer)) {
    m_workers.setMaxThreadCount(16);
    m_listing.setMaxThreadCount(4);
}

Commands::~Commands() {
    m_listing.waitForDone();
    m_workers.waitForDone();
}

QCoro::Task<json::value> Commands::invoke(std::string_view name, json::object args) {
    if (name == "print_text")
        co_return co_await printText(args);
    if (name == "list_printers")
        co_return co_await listPrinters();
    if (name == "printer_available")
        co_return json::value(true);
    if (name == "biometric_available")
        co_return json::value(false);
    if (name == "biometric_authenticate") {
        requireString(args, name, "reason"); // decoded, then unused: no prompt on this host
        co_return json::value(false);
    }
    throw CommandError("command " + std::string(name) + " not found");
}

QCoro::Task<json::value> Commands::printText(json::object args) {
    // Arguments are decoded before any work, so a bad call prints nothing.
    const QString content = requireString(args, "print_text", "content");
    const QString printerName = optionalString(args, "print_text", "printer");
    const QByteArray bytes = printBytes(args, content);
    std::shared_ptr<RawPrinter> printer = m_printer;
    using Outcome = std::pair<std::optional<QString>, std::string>; // (printer's answer, worker failure)
    // Futures are held in locals: GCC 12 corrupts the heap when a coroutine co_awaits a temporary
    // QFuture through QCoro 0.8.
    QFuture<Outcome> job = QtConcurrent::run(&m_workers, [printer, bytes, printerName]() -> Outcome {
        try {
            return {printer->print(buildPrintData(bytes), printerName), {}};
        } catch (...) {
            return {std::nullopt, describe(std::current_exception())};
        }
    });
    const Outcome outcome = co_await job;
    if (!outcome.second.empty())
        throw CommandError("no se pudo ejecutar la impresión: " + outcome.second);
    if (outcome.first) {
        // A printer that failed without saying why still gets a reason the cashier can act on.
        const QString reason = outcome.first->trimmed();
        throw CommandError(reason.isEmpty() ? "La impresora rechazó el trabajo (¿está encendida y en línea?)."
                                            : reason.toStdString());
    }
    co_return json::value(nullptr);
}

QCoro::Task<json::value> Commands::listPrinters() {
    std::shared_ptr<RawPrinter> printer = m_printer;
    QFuture<QStringList> listing = QtConcurrent::run(&m_listing, [printer]() -> QStringList {
        try {
            return printer->listPrinters().value_or(QStringList{});
        } catch (...) {
            return {};
        }
    });
    const QStringList names = co_await listing;
    json::array result;
    for (const QString& n : names)
        result.emplace_back(json::string(n.toStdString()));
    co_return result;
}

} // namespace host
