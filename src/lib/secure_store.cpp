#include "lib/secure_store.h"

#include "host/credential_store.h"
#include "host/services.h"
#include "host/settings_file_store.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/runtime.h"

namespace vdr {

namespace {
bool isToken(const std::string& key) {
    return key == settings::token.key;
}
} // namespace

SecureStore::SecureStore(Runtime& runtime)
    : SecureStore(runtime.host().settings(), runtime.host().credentials()) {
}

SecureStore::SecureStore(host::SettingsFileStore& files, host::CredentialStore& credentials)
    : m_files(files), m_credentials(credentials) {
}

QCoro::Task<std::shared_ptr<host::SettingsFile>> SecureStore::open() {
    // Copies: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty the
    // member.
    if (m_file)
        co_return std::shared_ptr<host::SettingsFile>(m_file);
    auto file = co_await m_files.load(QString::fromLatin1(kSettingsFileName));
    if (!m_file) {
        m_file = file;
        if (const auto& aside = m_file->setAside())
            logger().error(QStringLiteral("settings"),
                           QStringLiteral("El archivo de configuración estaba dañado; se apartó como %1 y "
                                          "se empezó con la configuración vacía.")
                               .arg(*aside));
    }
    co_return std::shared_ptr<host::SettingsFile>(m_file);
}

QCoro::Task<std::optional<QString>> SecureStore::readToken() {
    if (!m_token) {
        // Every sign-in writes tenant_id beside the token and nothing removes it; a file without
        // it has never held a session, so the credential store (slow to wake at start-up) is not
        // asked.
        auto file = co_await open();
        if (!m_token && !file->get(settings::tenant.key))
            m_token = std::optional<QString>();
        else if (!m_token)
            m_token = co_await m_credentials.read();
    }
    co_return std::optional<QString>(*m_token); // a copy (see open())
}

QCoro::Task<boost::json::value> SecureStore::get(std::string key) {
    if (isToken(key)) {
        const std::optional<QString> token = co_await readToken();
        co_return token ? toJson(*token) : boost::json::value(nullptr);
    }
    auto file = co_await open();
    const boost::json::value* v = file->get(key);
    co_return v ? *v : boost::json::value(nullptr);
}

QCoro::Task<> SecureStore::set(std::string key, boost::json::value value) {
    if (isToken(key)) {
        if (value.is_null()) {
            co_await remove(std::move(key));
            co_return;
        }
        const QString token =
            value.is_string() ? toQString(value.get_string()) : toQString(toJsonText(value));
        m_token.reset(); // unknown until the write has gone through
        co_await m_credentials.write(token);
        m_token = std::optional<QString>(token);
        co_return;
    }
    auto file = co_await open();
    file->set(key, std::move(value));
    co_await file->save();
}

QCoro::Task<> SecureStore::remove(std::string key) {
    if (isToken(key)) {
        m_token.reset();
        co_await m_credentials.remove();
        m_token = std::optional<QString>();
        co_return;
    }
    auto file = co_await open();
    file->remove(key);
    co_await file->save();
}

SecureStore& secureStore() {
    return Runtime::current().get<SecureStore>();
}

} // namespace vdr
