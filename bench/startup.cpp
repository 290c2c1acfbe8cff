// Cold start of the real `vandoria` executable, measured from outside as a whole process on a real
// X display: from the process start to the first painted frame of the login screen, and to the
// painted shell when a session is stored. Each repetition is a fresh process on fresh folders;
// the peak resident memory (VmHWM) is read when the frame is seen.
//
// Needs an X server and, for the restored session, a Secret Service: run `scripts/bench-startup`,
// which provides both (Xvfb, dbus-run-session, gnome-keyring).

#include "host/app_identity.h"
#include "host/credential_store.h"
#include "lib/json_util.h"
#include "support/await_task.h"

#include <QColor>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

namespace json = boost::json;

struct WindowGeometry {
    int x = 0, y = 0, w = 0, h = 0;
};

// The program's window once the X server shows it (xwininfo reads the server's own view).
std::optional<WindowGeometry> viewableWindow() {
    QProcess info;
    info.start(QStringLiteral("xwininfo"),
               {QStringLiteral("-name"), QString::fromLatin1(host::kDisplayName)});
    if (!info.waitForFinished(2000) || info.exitCode() != 0)
        return std::nullopt;
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    if (!out.contains(QLatin1String("IsViewable")))
        return std::nullopt;
    auto number = [&out](const char* label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    WindowGeometry g{number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                     number("Height")};
    if (g.w <= 0 || g.h <= 0)
        return std::nullopt;
    return g;
}

QColor pixel(const WindowGeometry& g, int dx, int dy) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage image = screen->grabWindow(0, g.x + dx, g.y + dy, 1, 1).toImage();
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

bool dark(const QColor& c) {
    return c.isValid() && c.red() < 70 && c.green() < 70 && c.blue() < 120 && c.blue() >= c.red();
}
bool light(const QColor& c) {
    return c.isValid() && c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

// The login screen: its dark brand column over the left half, the white form on the right. The
// probes sit where no text is drawn.
bool loginPainted(const WindowGeometry& g) {
    return dark(pixel(g, 20, g.h / 2)) && dark(pixel(g, 600, 20)) && light(pixel(g, g.w - 20, g.h - 20));
}

// The shell: the dark 260 px sidebar, the light content margin and header beside it.
bool shellPainted(const WindowGeometry& g) {
    return dark(pixel(g, 6, g.h / 2)) && light(pixel(g, 275, g.h / 2)) && light(pixel(g, g.w - 10, 5));
}

qint64 peakResidentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(status.readAll());
    return QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+)")).match(text).captured(1).toLongLong();
}

QString programPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../vandoria"));
}

bool haveDisplay() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QGuiApplication::primaryScreen() != nullptr;
}

// A device as the program finds it: fresh per-user folders under a temporary home, with the
// settings store file already there when given.
struct Device {
    QTemporaryDir home;
    QString dataDir() const {
        return home.filePath(QStringLiteral("data/") + QString::fromLatin1(host::kIdentifier));
    }
    void writeSettings(const json::object& settings) {
        QDir().mkpath(dataDir());
        QFile file(QDir(dataDir()).filePath(QStringLiteral("vdr.secure.json")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QByteArray::fromStdString(vdr::toJsonText(settings)));
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
};

// One cold start: the time until `painted` holds, and the peak memory then.
void coldStart(benchmark::State& state, const std::function<void(Device&)>& prepare,
               const std::function<bool(const WindowGeometry&)>& painted) {
    if (!haveDisplay()) {
        state.SkipWithError("needs an X display: run scripts/bench-startup");
        return;
    }
    qint64 peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Device device;
        prepare(device);
        QProcess program;
        program.setProcessEnvironment(device.environment());
        program.setProgram(programPath());
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        program.start();
        if (!program.waitForStarted(5000)) {
            state.SkipWithError("vandoria did not start");
            return;
        }
        std::optional<WindowGeometry> window;
        bool done = false;
        while (!done && clock.elapsed() < 20000) {
            if (!window)
                window = viewableWindow();
            done = window && painted(*window);
            if (!done)
                QThread::msleep(2);
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        peakKb = std::max(peakKb, peakResidentKb(program.processId()));
        program.kill();
        program.waitForFinished(5000);
        if (!done) {
            state.SkipWithError("the screen was not painted within 20 s");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_rss_MB"] = benchmark::Counter(double(peakKb) / 1024.0);
}

void BM_ColdStartToLogin(benchmark::State& state) {
    coldStart(
        state, [](Device&) {}, loginPainted);
}

void BM_ColdStartToShellWithStoredSession(benchmark::State& state) {
    // The token goes where the program looks for it, through the same credential store code.
    host::KeychainCredentialStore credentials(QString::fromLatin1(host::kIdentifier));
    try {
        vdr::test::awaitTask(credentials.write(QStringLiteral("bench-token")));
    } catch (...) {
        state.SkipWithError("no Secret Service to keep the session token: run scripts/bench-startup");
        return;
    }
    coldStart(
        state,
        [](Device& device) {
            device.writeSettings(
                {{"api_base", VDR_TEST_ORIGIN},
                 {"tenant_id", "demo"},
                 {"auth_user",
                  {{"id", 2}, {"username", "cajero"}, {"name", "Carla Cajera"}, {"role", "Cajero"}}},
                 {"auth_business", {{"name", "Tienda Demo"}, {"currency_symbol", "Q"}}},
                 {"auth_locations", json::array{json::object{{"id", 1}, {"name", "Centro"}}}},
                 {"auth_permissions", json::array{"sell.view"}}});
        },
        shellPainted);
    try {
        vdr::test::awaitTask(credentials.remove());
    } catch (...) {
    }
}

} // namespace

BENCHMARK(BM_ColdStartToLogin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ColdStartToShellWithStoredSession)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
