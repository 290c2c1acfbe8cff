#include "app/bootstrap.h"

#include "app/app.h"
#include "app/core_modules.h"
#include "components/ui/confirm.h"
#include "components/ui/theme.h"
#include "host/app_identity.h"
#include "host/instance_lock.h"
#include "host/services.h"
#include "host/window/main_window.h"
#include "lib/config.h"
#include "lib/connectivity.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "lib/runtime.h"
#include "lib/sync.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vdr {

namespace {

QList<host::Origin> httpScope(const AppConfig& config) {
    QList<host::Origin> scope;
    for (const QString& origin : {config.prodApiBase, config.devApiBase})
        if (auto parsed = host::Origin::parse(origin))
            scope.append(*parsed);
    return scope;
}

// Runs `then` once `widget` has painted for the first time, or after `limitMs` at the latest.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, int limitMs, std::function<void()> then)
        : QObject(widget), m_then(std::move(then)) {
        widget->installEventFilter(this);
        QTimer::singleShot(limitMs, this, &FirstPaintWatch::fire);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Queued, so the frame is finished before the work starts.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, &FirstPaintWatch::fire);
        return false;
    }

private:
    void fire() {
        if (!m_then)
            return;
        auto then = std::move(m_then);
        m_then = nullptr;
        parent()->removeEventFilter(this);
        then();
        deleteLater();
    }
    std::function<void()> m_then;
};

void afterFirstPaint(QWidget* widget, int limitMs, std::function<void()> then) {
    new FirstPaintWatch(widget, limitMs, std::move(then));
}

// A window that is never drawn (minimised at start) still gets its services.
constexpr int kBackgroundStartLimitMs = 1000;

} // namespace

void bootClientForeground() {
    // Registration comes first and is finished before anything is drawn.
    registerCoreModules();
    // The shared query cache, with the last run's answers so screens paint at once (those of the
    // server in use only, once it is known).
    QueryClient& queries = queryClient();
    hydrateQueryCache(queries);
    persistQueryCache(queries);
    learnQueryServer(queries);
}

void bootClientBackground() {
    // The server probe and the outbox drain interleave with everything after.
    startConnectivity();
    startSync();
}

void bootClient() {
    bootClientForeground();
    bootClientBackground();
}

int runApplication(QApplication& application) {
    QCoreApplication::setApplicationName(QString::fromLatin1(host::kIdentifier));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(host::kVersion));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(host::kDisplayName));

    const host::HostPaths paths = host::HostPaths::standard();
    // The identifier named the data folders above; from here on the application goes by its
    // product name, which is what the accessibility layer and the window system show for it.
    QCoreApplication::setApplicationName(QString::fromLatin1(host::kDisplayName));
    host::InstanceLock lock(paths.dataDir);
    if (!lock.acquire()) {
        if (lock.failureMessage().isEmpty())
            return 0; // the running copy comes to the front instead
        // Never vanish without a word: nothing else would tell the person why no window opened.
        QMessageBox::critical(nullptr, QString::fromLatin1(host::kDisplayName), lock.failureMessage());
        return 1;
    }

    const AppConfig config = AppConfig::fromBuild();
    host::Services services(
        paths, httpScope(config),
        std::make_unique<host::KeychainCredentialStore>(QString::fromLatin1(host::kIdentifier)),
        host::makeSystemPrinter());
    Runtime runtime(services, config);

    bootClientForeground();
    ui::installTheme(application);
    host::MainWindow window;
    // The root view restores the session on its first display.
    window.setContent(new App());
    window.setCloseGuard([&window] { return ui::confirmLeave(&window, QStringLiteral("Cerrar Vandoria")); });
    QObject::connect(&lock, &host::InstanceLock::activated, &window, &host::MainWindow::bringToFront);
    afterFirstPaint(&window, kBackgroundStartLimitMs, bootClientBackground);
    window.show();
    const int code = application.exec();
    if (code < 0)
        qFatal("running the application failed");
    return code;
}

} // namespace vdr
