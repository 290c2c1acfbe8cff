#pragma once

#include <QObject>
#include <memory>

namespace host {

// Cancellation token shared between a caller and a request in flight.
class AbortSignal : public QObject {
    Q_OBJECT
public:
    bool aborted() const { return m_aborted; }
    void abort() {
        if (m_aborted)
            return;
        m_aborted = true;
        Q_EMIT abortRequested();
    }

Q_SIGNALS:
    void abortRequested();

private:
    bool m_aborted = false;
};

using AbortSignalPtr = std::shared_ptr<AbortSignal>;

inline AbortSignalPtr makeAbortSignal() {
    return std::make_shared<AbortSignal>();
}

} // namespace host
