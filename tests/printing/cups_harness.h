#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace vdr::test {

// A private CUPS scheduler for this test process: its own configuration, spool and state in a
// temporary folder, listening on a socket there, with a backend that appends every job's bytes to
// a capture file per queue. libcups in this process is pointed at it (CUPS_SERVER) before the
// first CUPS call. It runs as root (as CI does) and as an ordinary user, and it dies with the test
// process even when that crashes.
class CupsHarness {
public:
    // The process's scheduler, started on first use; empty error() when it is up.
    static CupsHarness& instance();
    // Stops the scheduler and removes its folder (the test environment does this at the end).
    static void shutdown();

    ~CupsHarness();

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    QString socketPath() const;

    // A raw queue (the bytes reach the backend untouched) that accepts jobs. Answers an error
    // text, empty on success.
    QString addQueue(const QString& name);
    QString removeQueue(const QString& name);
    QString setDefault(const QString& name);
    QString rejectJobs(const QString& name);
    // The destinations as the CUPS tools list them, in their order.
    QStringList lpstatDestinations();
    // The scheduler's default destination, empty when there is none.
    QString defaultDestination();

    // What the queue's backend has written so far.
    QByteArray captured(const QString& queue) const;
    // Waits (bounded) until the queue's capture holds at least `size` bytes, then answers it.
    QByteArray waitForCapture(const QString& queue, qsizetype size) const;

private:
    CupsHarness();
    bool start();
    void stop();
    QString capturePath(const QString& queue) const;
    // Runs a CUPS tool against the private scheduler; answers its error text, empty on success.
    QString runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_cupsd;
    QString m_error;
};

} // namespace vdr::test
