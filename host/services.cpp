#include "host/services.h"

#include <QDir>
#include <QStandardPaths>

namespace host {

HostPaths HostPaths::standard() {
    // The application name is the identifier, so these are <roaming>/org.vandoria.desktop and
    // <local>/org.vandoria.desktop.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString local = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The local folder is the same as the roaming one on Linux; keep storage items apart.
    return {data, QDir(local).filePath(QStringLiteral("localstorage"))};
}

Services::Services(HostPaths paths, QList<Origin> httpScope, std::unique_ptr<CredentialStore> credentials,
                   std::shared_ptr<RawPrinter> printer, bool watchDeviceNetwork)
    : m_paths(std::move(paths)), m_http(std::move(httpScope)), m_settings(m_paths.dataDir),
      m_sql(m_paths.dataDir), m_credentials(std::move(credentials)), m_localStorage(m_paths.localDataDir),
      m_events(watchDeviceNetwork), m_commands(std::move(printer)) {
}

Services::~Services() = default;

} // namespace host
