#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>

namespace host {
class Events;
class SettingsFile;
class SettingsFileStore;
class CredentialStore;
} // namespace host

namespace vdr {

class Runtime;

// Keys of the settings store.
struct StoreKeys {
    const char* apiBase = "api_base";
    const char* token = "auth_token";
    const char* tenant = "tenant_id";
    const char* user = "auth_user";
    const char* business = "auth_business";
    const char* locations = "auth_locations";
    const char* permissions = "auth_permissions";
    const char* felConfig = "auth_fel_config";
    const char* biometricEnabled = "biometric_enabled";
    const char* healthTimeout = "health_timeout_ms";
    const char* autoPrint = "auto_print_receipt";
    const char* printerName = "printer_name";
    const char* paperWidth = "printer_paper_width";
    const char* posOpenRegister = "pos_open_register";
};
inline constexpr StoreKeys STORE_KEYS{};

inline constexpr char kSettingsFileName[] = "vdr.secure.json";

// The only way the client touches the settings store. The file is loaded on first use and kept
// for the run; a failed load rejects that call and the next call tries again. Every change
// writes the whole file. The session token never enters the file: it lives in the operating
// system's credential store. When the file was damaged and set aside, the stored token is
// removed with it: a token without its user and server is no session.
class SecureStore {
public:
    explicit SecureStore(Runtime& runtime);
    // `events`, when given, hears "server changed" whenever the stored ERP address changes.
    SecureStore(host::SettingsFileStore& files, host::CredentialStore& credentials,
                host::Events* events = nullptr);

    // The stored value, or null when the key is absent.
    QCoro::Task<boost::json::value> get(std::string key);
    // The stored value when it is text; nothing otherwise.
    QCoro::Task<std::optional<QString>> getString(std::string key);
    QCoro::Task<> set(std::string key, boost::json::value value);
    QCoro::Task<> remove(std::string key);

private:
    QCoro::Task<std::shared_ptr<host::SettingsFile>> open();
    QCoro::Task<std::optional<QString>> readToken();
    QCoro::Task<> forgetOrphanedToken();
    void noteServerChange(const std::string& key, const boost::json::value* before,
                          const boost::json::value* after);

    host::SettingsFileStore& m_files;
    host::CredentialStore& m_credentials;
    host::Events* m_events = nullptr;
    std::shared_ptr<host::SettingsFile> m_file;
    // The token as last read or written in this run; this process is the store's only writer.
    std::optional<std::optional<QString>> m_token;
};

SecureStore& secureStore();

} // namespace vdr
