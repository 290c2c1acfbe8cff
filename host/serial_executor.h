#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace host {

// Runs blocking work off the UI thread, one job at a time and in submission order, so that
// writes to one file land in the order they were asked for.
class SerialExecutor {
public:
    SerialExecutor() {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~SerialExecutor() { m_pool.waitForDone(); }

    template <typename F> auto run(F&& f) { return QtConcurrent::run(&m_pool, std::forward<F>(f)); }

    void waitForIdle() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

} // namespace host
