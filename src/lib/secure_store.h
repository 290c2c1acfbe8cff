#pragma once

#include "lib/settings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace host {
class Events;
class SettingsFile;
class SettingsFileStore;
class CredentialStore;
} // namespace host

namespace vdr {

class Runtime;

// Key names of the settings store, by the names the rest of the client knows them; each key's
// type and default live with its declaration in lib/settings.h.
struct StoreKeys {
    const char* apiBase = settings::apiBase.key;
    const char* token = settings::token.key;
    const char* tenant = settings::tenant.key;
    const char* user = settings::user.key;
    const char* business = settings::business.key;
    const char* locations = settings::locations.key;
    const char* permissions = settings::permissions.key;
    const char* felConfig = settings::felConfig.key;
    const char* biometricEnabled = settings::biometricEnabled.key;
    const char* healthTimeout = settings::healthTimeoutMs.key;
    const char* autoPrint = settings::autoPrint.key;
    const char* printerName = settings::printerName.key;
    const char* paperWidth = settings::paperWidth.key;
    const char* posOpenRegister = settings::openRegister.key;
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
    QCoro::Task<> set(std::string key, boost::json::value value);
    QCoro::Task<> remove(std::string key);

    // A setting as its readers see it: absence and unexpected stored types give its default.
    template <typename T> QCoro::Task<T> read(SettingValue<T> setting) {
        co_return setting.fromStored(co_await get(setting.key));
    }
    // What the file holds for a setting, as stored (null when absent): for screens that show it.
    template <typename T> QCoro::Task<boost::json::value> stored(SettingValue<T> setting) {
        return get(setting.key);
    }
    template <typename T> QCoro::Task<> write(SettingValue<T> setting, std::type_identity_t<T> value) {
        return set(setting.key, setting.toStored(value));
    }
    template <typename T> QCoro::Task<> erase(SettingValue<T> setting) { return remove(setting.key); }

private:
    QCoro::Task<std::shared_ptr<host::SettingsFile>> open();
    QCoro::Task<std::optional<QString>> readToken();
    QCoro::Task<> forgetOrphanedToken();
    QCoro::Task<> saveOrRollBack(std::shared_ptr<host::SettingsFile> file, std::string key,
                                 std::optional<boost::json::value> before);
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
