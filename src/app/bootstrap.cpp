#include "app/bootstrap.h"

#include "app/app.h"
#include "app/core_modules.h"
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
#include <QMessageBox>

namespace vdr {

namespace {

QList<host::Origin> httpScope(const AppConfig& config) {
    QList<host::Origin> scope;
    for (const QString& origin : {config.prodApiBase, config.devApiBase})
        if (auto parsed = host::Origin::parse(origin))
            scope.append(*parsed);
    return scope;
}

} // namespace

void bootClient() {
    // Registration comes first and is finished before anything is drawn.
    registerCoreModules();
    // The shared query cache, with the last run's answers so screens paint at once (those of the
    // server in use only, once it is known).
    QueryClient& queries = queryClient();
    hydrateQueryCache(queries);
    persistQueryCache(queries);
    learnQueryServer(queries);
    // The server probe and the outbox drain start now and interleave with everything after.
    startConnectivity();
    startSync();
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

    bootClient();
    ui::installTheme(application);
    host::MainWindow window;
    // The root view restores the session on its first display.
    window.setContent(new App());
    QObject::connect(&lock, &host::InstanceLock::activated, &window, &host::MainWindow::bringToFront);
    window.show();
    const int code = application.exec();
    if (code < 0)
        qFatal("running the application failed");
    return code;
}

} // namespace vdr
