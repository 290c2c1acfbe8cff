#pragma once

#include "host/commands.h"
#include "host/credential_store.h"
#include "host/events.h"
#include "host/http_service.h"
#include "host/local_storage.h"
#include "host/settings_file_store.h"
#include "host/sql_service.h"

#include <memory>

namespace host {

// Where the host keeps its files.
struct HostPaths {
    QString dataDir;      // settings store file and offline database (per-user roaming data)
    QString localDataDir; // local storage items (per-user local data)

    // The per-user folders named after the application identifier.
    static HostPaths standard();
};

// The native services the client uses, built once at start and alive for the whole run.
class Services {
public:
    Services(HostPaths paths, QList<Origin> httpScope, std::unique_ptr<CredentialStore> credentials,
             std::shared_ptr<RawPrinter> printer, bool watchDeviceNetwork = true);
    ~Services();

    const HostPaths& paths() const { return m_paths; }
    HttpService& http() { return m_http; }
    SettingsFileStore& settings() { return m_settings; }
    SqlService& sql() { return m_sql; }
    CredentialStore& credentials() { return *m_credentials; }
    LocalStorage& localStorage() { return m_localStorage; }
    Events& events() { return m_events; }
    Commands& commands() { return m_commands; }

private:
    HostPaths m_paths;
    HttpService m_http;
    SettingsFileStore m_settings;
    SqlService m_sql;
    std::unique_ptr<CredentialStore> m_credentials;
    LocalStorage m_localStorage;
    Events m_events;
    Commands m_commands;
};

} // namespace host
