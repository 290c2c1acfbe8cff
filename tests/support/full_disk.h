#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace vdr::test {

// Makes every write of this process into a regular file fail from the kernel up, as on a full disk,
// without root or a mount: the file-size limit drops to `bytes`, so a write past it fails (EFBIG)
// on every thread. The signal the kernel also sends for it is ignored. Put back when it ends.
class FullDisk {
public:
    explicit FullDisk(unsigned long bytes = 0) {
#ifdef Q_OS_UNIX
        if (getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = rlim_t(bytes);
        m_active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
#else
        Q_UNUSED(bytes);
#endif
    }
    ~FullDisk() {
        end();
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // False where the platform has no such limit; the test then cannot run.
    bool active() const {
        return m_active;
    }

    void end() {
#ifdef Q_OS_UNIX
        if (!m_active)
            return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
        m_active = false;
#endif
    }

private:
    bool m_active = false;
#ifdef Q_OS_UNIX
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
#endif
};

} // namespace vdr::test
