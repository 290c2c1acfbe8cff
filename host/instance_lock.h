#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

namespace host {

// Keeps a second copy of the program off the same data folder: the first copy holds a lock file
// there and listens on a local socket; a second copy asks it to come to the front and exits.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    explicit InstanceLock(const QString& dataDir, QObject* parent = nullptr);
    ~InstanceLock() override;

    // True when this process now owns the data folder. Otherwise the running copy was asked to
    // show its window (see activated()), or, when no copy could be reached, failureMessage() says
    // why in words for the person who started the program.
    bool acquire();
    const QString& failureMessage() const { return m_failure; }

Q_SIGNALS:
    // Another copy was started on the same data folder.
    void activated();

private:
    QString m_dataDir;
    QString m_socketName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    QString m_failure;
};

} // namespace host
