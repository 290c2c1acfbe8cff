/*
 * Runs a private cupsd for the test process and drives it through the CUPS command-line tools. The
 * first instance() call builds the one harness; start() then lays out a temporary folder, points
 * the environment at it, writes the configuration, launches the scheduler and polls its socket
 * until a connection succeeds. A failed start leaves its reason in m_error. Printed jobs reach a
 * shell backend that appends their bytes to one capture file per queue, which captured() and
 * waitForCapture() read back. A global googletest environment calls shutdown() at the end, and the
 * scheduler is stopped before its folder is deleted.
 */
#include "cups_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cups/cups.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace vdr::test {

namespace {

// Spent twice in start(), once on launching the process and once on waiting for the socket to
// answer, so a failing start may take about 40 s.
constexpr int kStartTimeoutMs = 20000;
constexpr int kToolTimeoutMs = 30000;
constexpr int kCaptureTimeoutMs = 30000;

// A static inside a function is built on first use, so no order of static initialisation matters.
// The reference lets instance() fill the slot and shutdown() empty it.
std::unique_ptr<CupsHarness>& slot() {
    static std::unique_ptr<CupsHarness> harness;
    return harness;
}

// Stops the scheduler once every test has run.
class CupsEnvironment : public ::testing::Environment {
public:
    // When no test asked for the harness, the slot is empty and this does nothing.
    void TearDown() override { CupsHarness::shutdown(); }
};
// Registered during static initialisation, before main() runs the tests. googletest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CupsEnvironment);

// PATH is tried first. An ordinary user's PATH often lacks the sbin folders, where cupsd and
// lpadmin usually live, hence the second search. Empty when neither finds the tool.
QString findTool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

// Replaces any earlier content and counts a short write as a failure. The permissions are set
// explicitly afterwards, so the umask has no say in them.
bool writeFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

bool makeDir(const QString& path) {
    // cupsd refuses programs in folders others may write to, whatever the umask says.
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
}

// An id without an entry in the user database, common in containers, comes back as its number. The
// name is copied at once because getpwuid() reuses its buffer.
QString userName(uid_t uid) {
    const passwd* pw = getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid) {
    const group* gr = getgrgid(gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

// Appends each job's bytes to the file named in the device URI ("vdrcapture:/path").
const char kBackend[] = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct vdrcapture "Unknown" "Vandoria test capture"'
  exit 0
fi
out="${DEVICE_URI#vdrcapture:}"
if [ -n "$6" ]; then
  cat "$6" >> "$out" || exit 1
else
  cat >> "$out" || exit 1
fi
exit 0
)";

// A harness folder whose test process died without tearing down (a crash, a kill): its
// scheduler died with it (PR_SET_PDEATHSIG), only the folder is left.
void removeAbandonedFolders(const QString& base) {
    // The pattern must match the folder template used in start().
    const QStringList folders =
        QDir(base).entryList({QStringLiteral("vdr-cups-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        QDir folder(QDir(base).filePath(name));
        // A folder without a readable owner.pid is left alone: it may belong to a process that has
        // just created it and not yet written its pid.
        QFile owner(folder.filePath(QStringLiteral("owner.pid")));
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        // Empty or non-numeric content clears ok. The pid must also be positive, since kill()
        // reads zero and negative numbers as process groups.
        const pid_t pid = pid_t(owner.readAll().trimmed().toLongLong(&ok));
        owner.close();
        // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone proves
        // it is gone; EPERM means it lives under another user, so that folder stays.
        if (ok && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            folder.removeRecursively();
    }
}

} // namespace

// A failed start is kept as well: later calls get the same harness with its error and do not try
// again, so callers check ok() first.
CupsHarness& CupsHarness::instance() {
    std::unique_ptr<CupsHarness>& harness = slot();
    if (!harness) {
        harness.reset(new CupsHarness());
        harness->start();
    }
    return *harness;
}

void CupsHarness::shutdown() {
    slot().reset();
}

CupsHarness::CupsHarness() = default;

CupsHarness::~CupsHarness() {
    stop();
}

// Empty until start() has made the folder, and again after stop().
QString CupsHarness::socketPath() const {
    return m_dir ? m_dir->filePath(QStringLiteral("cups.sock")) : QString();
}

// Needs the folder to exist, so it is for use after start() has created it. The queue "Caja-1"
// maps to capture/Caja-1.bin.
QString CupsHarness::capturePath(const QString& queue) const {
    return m_dir->filePath(QStringLiteral("capture/") + queue + QStringLiteral(".bin"));
}

// A base of at most 59 characters plus "/vdr-cups-XXXXXX" (16) and "/cups.sock" (10) gives 85,
// within the 108 bytes Linux allows for a socket path. Each early return sets m_error first,
// because ok() looks at nothing else.
bool CupsHarness::start() {
    // A short folder: the socket path must fit a sockaddr_un.
    const QString base = QDir::tempPath().size() < 60 ? QDir::tempPath() : QStringLiteral("/tmp");
    removeAbandonedFolders(base);
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vdr-cups-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
        return false;
    }
    const QString root = m_dir->path();
    // Written before the slower steps, so a process that dies during the rest of the start still
    // leaves a folder that a later run can recognise as abandoned.
    writeFile(root + QStringLiteral("/owner.pid"), QByteArray::number(qint64(getpid())),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // Everything libcups reads in this process points at the private scheduler: no user or system
    // default printer, no client.conf of the machine.
    qputenv("CUPS_SERVER", socketPath().toLocal8Bit());
    // These variables are set before any tool is started, because runTool() copies this process's
    // environment and so sends the tools to the private socket too.
    qputenv("CUPS_SERVERROOT", (root + QStringLiteral("/client")).toLocal8Bit());
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    // Either variable would override the scheduler's default destination, and a value from the
    // developer's shell would change what the default-printer tests see.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");

    const QString cupsd = findTool(QStringLiteral("cupsd"));
    if (cupsd.isEmpty()) {
        m_error = QStringLiteral("cupsd not found (Debian package cups-daemon; run scripts/setup)");
        return false;
    }

    // mkpath() also makes missing parents, so "spool/tmp" creates the spool folder and
    // "bin/backend" creates the bin folder that the links below go into.
    for (const char* sub : {"bin/backend", "spool/tmp", "cache", "state", "log", "capture", "client", "home"})
        if (!makeDir(root + QLatin1Char('/') + QLatin1String(sub))) {
            m_error = QStringLiteral("cannot create ") + QLatin1String(sub);
            return false;
        }
    // ServerBin names the private bin folder, so cupsd looks there for its helper programs. Those
    // installed on the system are linked in; backend stays a real folder holding the capture
    // script.
    for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"}) {
        const QString system = QStringLiteral("/usr/lib/cups/") + QLatin1String(sub);
        if (QFileInfo::exists(system))
            QFile::link(system, root + QStringLiteral("/bin/") + QLatin1String(sub));
    }
    // Owner-only: run as root, cupsd then runs the backend as root so it may write the capture.
    if (!writeFile(root + QStringLiteral("/bin/backend/vdrcapture"), kBackend,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_error = QStringLiteral("cannot write the capture backend");
        return false;
    }

    // Started by root, the scheduler can switch to the lp account for its helpers. An ordinary
    // user cannot change identity, so the configuration names that user and group, and the same
    // group administers the queues.
    const bool asRoot = geteuid() == 0;
    const QString user = asRoot ? QStringLiteral("lp") : userName(geteuid());
    const QString group = asRoot ? QStringLiteral("lp") : groupName(getegid());
    const QString systemGroup = asRoot ? QStringLiteral("root") : group;
    // All values go into one arg() call, which replaces them in a single pass, so a percent sign
    // in the folder's path is not taken for another placeholder.
    const QString files = QStringLiteral("ServerRoot %1\n"
                                         "ServerBin %1/bin\n"
                                         "DataDir /usr/share/cups\n"
                                         "StateDir %1/state\n"
                                         "CacheDir %1/cache\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/spool/tmp\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "AccessLog %1/log/access_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "Printcap %1/printcap\n"
                                         "User %2\n"
                                         "Group %3\n"
                                         "SystemGroup %4\n")
                              .arg(root, user, group, systemGroup);
    // Browsing is off so that printers shared on the network do not enter the listings. No
    // authentication and an open policy let lpadmin and cupsreject work without a password prompt,
    // also for an ordinary user.
    const QString conf = QStringLiteral("Listen %1\n"
                                        "LogLevel warn\n"
                                        "Browsing No\n"
                                        "BrowseLocalProtocols none\n"
                                        "DefaultAuthType None\n"
                                        "WebInterface No\n"
                                        "<Location />\n"
                                        "  Order allow,deny\n"
                                        "  Allow all\n"
                                        "</Location>\n"
                                        "<Policy default>\n"
                                        "  JobPrivateAccess all\n"
                                        "  JobPrivateValues none\n"
                                        "  SubscriptionPrivateAccess all\n"
                                        "  SubscriptionPrivateValues none\n"
                                        "  <Limit All>\n"
                                        "    Order deny,allow\n"
                                        "  </Limit>\n"
                                        "</Policy>\n")
                             .arg(socketPath());
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (!writeFile(root + QStringLiteral("/cups-files.conf"), files.toUtf8(), readable) ||
        !writeFile(root + QStringLiteral("/cupsd.conf"), conf.toUtf8(), readable)) {
        m_error = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }

    m_cupsd = std::make_unique<QProcess>();
    m_cupsd->setProgram(cupsd);
    // With -f cupsd stays in the foreground, so QProcess holds the scheduler itself and not a
    // launcher that exits at once. -c and -s name the two configuration files.
    m_cupsd->setArguments({QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                           QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to a file because nothing reads a pipe while the tests run, and a full pipe
    // would block cupsd.
    m_cupsd->setStandardOutputFile(root + QStringLiteral("/log/cupsd.out"));
    // Taken before the fork, so the child can tell whether its parent is still the test process.
    const pid_t parent = getpid();
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // Linux ties the death signal to the thread that forked, so the first instance() call belongs
    // on a thread that lives as long as the tests.
    m_cupsd->setChildProcessModifier([parent] {
        // Its own process group, so the backends go with it; and it dies with the test process.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the test process died before prctl() took effect, no signal would ever come. The
        // child then has another parent and leaves by itself.
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_cupsd->start();
    // Success here means only that the program was launched; the loop below finds out when it
    // accepts connections.
    if (!m_cupsd->waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cupsd did not start: ") + m_cupsd->errorString();
        return false;
    }

    QElapsedTimer waited;
    waited.start();
    const QByteArray socket = socketPath().toLocal8Bit();
    while (true) {
        if (m_cupsd->state() != QProcess::Running) {
            QFile log(root + QStringLiteral("/log/error_log"));
            log.open(QIODevice::ReadOnly);
            m_error = QStringLiteral("cupsd stopped at start: ") + QString::fromLocal8Bit(log.readAll());
            return false;
        }
        if (QFileInfo::exists(socketPath())) {
            // The socket file can exist before cupsd serves it, so a real connection is tried,
            // with a limit of 1000 ms. A host that begins with a slash is taken as a local socket,
            // which makes the port meaningless. The connection is only a probe and is closed at
            // once.
            if (http_t* http = httpConnect2(socket.constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER,
                                            1, 1000, nullptr)) {
                httpClose(http);
                break;
            }
        }
        if (waited.elapsed() > kStartTimeoutMs) {
            m_error = QStringLiteral("cupsd did not answer on ") + socketPath();
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// Copes with a start that failed halfway, since either member may still be null. The process goes
// first, so cupsd is not writing into a folder that is being deleted.
void CupsHarness::stop() {
    if (m_cupsd && m_cupsd->state() != QProcess::NotRunning) {
        // The child made itself a group leader, so its pid is also the group's id and the negative
        // pid signals the backends too. SIGTERM gets 10 s to work before SIGKILL.
        const pid_t pid = pid_t(m_cupsd->processId());
        ::kill(-pid, SIGTERM);
        if (!m_cupsd->waitForFinished(10000)) {
            ::kill(-pid, SIGKILL);
            m_cupsd->waitForFinished(5000);
        }
    }
    m_cupsd.reset();
    m_dir.reset();
}

QString CupsHarness::runTool(const QString& program, const QStringList& args, QByteArray* output) {
    const QString path = findTool(program);
    if (path.isEmpty())
        return program + QStringLiteral(" not found");
    QProcess tool;
    // Includes the variables start() changed with qputenv(), which is how the tool finds the
    // private scheduler.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // lpstat's texts are parsed
    tool.setProcessEnvironment(env);
    tool.start(path, args);
    // Also false when the program could not be launched, so that case is reported with the same
    // text.
    if (!tool.waitForFinished(kToolTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return program + QStringLiteral(" did not finish");
    }
    // Handed over before the exit code is judged, so a caller may use the output even when the
    // tool reports a failure.
    const QByteArray out = tool.readAllStandardOutput();
    if (output)
        *output = out;
    // The exit code decides, not the presence of error output: lpadmin prints its warning about
    // raw queues and still succeeds.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
               QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
    return {};
}

QString CupsHarness::addQueue(const QString& name) {
    // The backend appends, so an old capture under the same name would come before the new queue's
    // bytes.
    QFile::remove(capturePath(name));
    // Debian 12's CUPS still takes "-m raw" (with a deprecation warning): no driver, no filters.
    return runTool(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                    QStringLiteral("vdrcapture:") + capturePath(name), QStringLiteral("-m"),
                    QStringLiteral("raw")});
}

// The capture file stays readable after its queue is gone; addQueue() or the end of the harness
// removes it.
QString CupsHarness::removeQueue(const QString& name) {
    return runTool(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
}

QString CupsHarness::setDefault(const QString& name) {
    return runTool(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name});
}

// The queue continues to exist but refuses new jobs, which differs from a name the scheduler does
// not know.
QString CupsHarness::rejectJobs(const QString& name) {
    return runTool(QStringLiteral("cupsreject"), {name});
}

QStringList CupsHarness::lpstatDestinations() {
    QByteArray out;
    // A failing tool gives an empty list, the same answer as a scheduler without queues.
    if (!runTool(QStringLiteral("lpstat"), {QStringLiteral("-e")}, &out).isEmpty())
        return {};
    QStringList names;
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            names.append(QString::fromUtf8(line.trimmed()));
    return names;
}

// From "system default destination: Caja-1" this takes "Caja-1". The sentence lpstat prints when
// there is no default starts differently, so it gives an empty string, as does a tool that could
// not run.
QString CupsHarness::defaultDestination() {
    QByteArray out;
    runTool(QStringLiteral("lpstat"), {QStringLiteral("-d")}, &out);
    const QString text = QString::fromUtf8(out).trimmed();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return text.startsWith(QStringLiteral("system default destination")) && colon >= 0
               ? text.mid(colon + 1).trimmed()
               : QString();
}

QByteArray CupsHarness::captured(const QString& queue) const {
    QFile file(capturePath(queue));
    // The backend creates the file with its first job, so a missing file means that nothing has
    // arrived yet.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The size counts everything captured since the queue was added, so a second job needs the sum of
// both lengths. On a timeout the bytes present so far are returned, and the caller's comparison
// shows what is lacking.
QByteArray CupsHarness::waitForCapture(const QString& queue, qsizetype size) const {
    // The command completes when the scheduler has accepted the job; the backend runs after.
    QElapsedTimer waited;
    waited.start();
    QByteArray bytes = captured(queue);
    while (bytes.size() < size && waited.elapsed() < kCaptureTimeoutMs) {
        QThread::msleep(10);
        bytes = captured(queue);
    }
    return bytes;
}

} // namespace vdr::test
