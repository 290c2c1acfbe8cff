// Cold start of the real `vandoria` executable, measured from outside as a whole process on a real
// X display: from the process start to the first painted frame of the login screen ("first
// frame", the reported time) and to the moment its headline and heading are drawn at full
// contrast, every fade-in over ("readable_ms"); and to the painted shell when a session is
// stored. A bare Qt Widgets window drawing a comparable login (bench/floor) is measured the same
// way as the floor. Each repetition is a fresh process on fresh folders; the peak resident
// memory (VmHWM) is read when the frame is seen.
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
std::optional<WindowGeometry> viewableWindow(const QString& title) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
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

// Whether any pixel of the window's region (fractions of its size) passes `test`.
bool anyPixel(const WindowGeometry& g, QRectF area, const std::function<bool(const QColor&)>& test) {
    const QRect r(g.x + int(area.x() * g.w), g.y + int(area.y() * g.h), int(area.width() * g.w),
                  int(area.height() * g.h));
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    for (int y = 0; y < image.height(); y += 1)
        for (int x = 0; x < image.width(); x += 1)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

// Readable: the white headline in the middle of the brand column and the dark heading of the
// form are drawn at full contrast (a fade still running leaves them greyed).
bool loginReadable(const WindowGeometry& g) {
    const auto white = [](const QColor& c) {
        return c.red() >= 245 && c.green() >= 245 && c.blue() >= 245;
    };
    const auto ink = [](const QColor& c) {
        return c.red() <= 45 && c.green() <= 45 && c.blue() <= 60;
    };
    return anyPixel(g, QRectF(0.02, 0.25, 0.48, 0.5), white) &&
           anyPixel(g, QRectF(0.55, 0.15, 0.43, 0.7), ink);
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

QString floorPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vdr_login_floor"));
}

struct Target {
    QString program;
    QString windowTitle;
};

Target vandoria() {
    return {programPath(), QString::fromLatin1(host::kDisplayName)};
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

// One cold start: the time until `painted` holds (the reported time), with the peak memory then;
// with `readable`, also the time until that holds (counter readable_ms).
void coldStart(benchmark::State& state, const Target& target, const std::function<void(Device&)>& prepare,
               const std::function<bool(const WindowGeometry&)>& painted,
               const std::function<bool(const WindowGeometry&)>& readable = {}) {
    if (!haveDisplay()) {
        state.SkipWithError("needs an X display: run scripts/bench-startup");
        return;
    }
    qint64 peakKb = 0;
    double readableMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Device device;
        prepare(device);
        QProcess program;
        program.setProcessEnvironment(device.environment());
        program.setProgram(target.program);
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
                window = viewableWindow(target.windowTitle);
            done = window && painted(*window);
            if (!done)
                QThread::msleep(2);
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        peakKb = std::max(peakKb, peakResidentKb(program.processId()));
        bool read = !readable;
        while (done && !read && clock.elapsed() < 20000) {
            read = readable(*window);
            if (!read)
                QThread::msleep(2);
        }
        readableMs = clock.nsecsElapsed() / 1e6;
        program.kill();
        program.waitForFinished(5000);
        if (!done || !read) {
            state.SkipWithError(done ? "the screen never became readable within 20 s"
                                     : "the screen was not painted within 20 s");
            return;
        }
        state.SetIterationTime(seconds);
        if (readable)
            state.counters["readable_ms"] = benchmark::Counter(readableMs);
    }
    state.counters["peak_rss_MB"] = benchmark::Counter(double(peakKb) / 1024.0);
}

void BM_ColdStartToLogin(benchmark::State& state) {
    coldStart(
        state, vandoria(), [](Device&) {}, loginPainted, loginReadable);
}

void BM_ColdStartBareQtLoginFloor(benchmark::State& state) {
    coldStart(
        state, {floorPath(), QStringLiteral("vdr-login-floor")}, [](Device&) {}, loginPainted, loginReadable);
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
        state, vandoria(),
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
BENCHMARK(BM_ColdStartBareQtLoginFloor)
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
