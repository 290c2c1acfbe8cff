#pragma once

#include "host/printing/raw_printer.h"

#include <QMutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vdr::test {

// What a printer receives for a laid-out, transliterated text: initialise, the text, four line
// feeds, cut.
inline QByteArray framed(const std::string& text) {
    QByteArray data("\x1B\x40", 2);
    data.append(text.data(), qsizetype(text.size()));
    data.append("\n\n\n\n\x1D\x56\x00", 7);
    return data;
}

// A printer backend that keeps every job instead of printing it.
class RecordingPrinter : public host::RawPrinter {
public:
    struct Job {
        QByteArray data;
        QString printer;
    };

    std::optional<QString> print(const QByteArray& data, const QString& printerName) override {
        QMutexLocker lock(&m_mutex);
        if (m_throwWith)
            throw std::runtime_error(*m_throwWith);
        if (m_failWith)
            return m_failWith;
        m_jobs.push_back({data, printerName});
        return std::nullopt;
    }
    std::optional<QStringList> listPrinters() override {
        QMutexLocker lock(&m_mutex);
        return m_printers;
    }

    std::vector<Job> jobs() const {
        QMutexLocker lock(&m_mutex);
        return m_jobs;
    }
    void failWith(std::optional<QString> message) {
        QMutexLocker lock(&m_mutex);
        m_failWith = std::move(message);
    }
    // The backend itself breaks (an exception inside the worker), rather than answering a failure.
    void throwWith(std::optional<std::string> message) {
        QMutexLocker lock(&m_mutex);
        m_throwWith = std::move(message);
    }
    void setPrinters(std::optional<QStringList> printers) {
        QMutexLocker lock(&m_mutex);
        m_printers = std::move(printers);
    }

private:
    mutable QMutex m_mutex;
    std::vector<Job> m_jobs;
    std::optional<QString> m_failWith;
    std::optional<std::string> m_throwWith;
    std::optional<QStringList> m_printers = QStringList{};
};

} // namespace vdr::test
