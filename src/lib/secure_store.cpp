#include "lib/secure_store.h"

#include "host/credential_store.h"
#include "host/events.h"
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
std::optional<boost::json::value> copyOf(const boost::json::value* v) {
    return v ? std::optional<boost::json::value>(*v) : std::nullopt;
}
} // namespace

SecureStore::SecureStore(Runtime& runtime)
    : SecureStore(runtime.host().settings(), runtime.host().credentials(), &runtime.host().events()) {
}

SecureStore::SecureStore(host::SettingsFileStore& files, host::CredentialStore& credentials,
                         host::Events* events)
    : m_files(files), m_credentials(credentials), m_events(events) {
}

void SecureStore::noteServerChange(const std::string& key, const boost::json::value* before,
                                   const boost::json::value* after) {
    if (key != STORE_KEYS.apiBase || !m_events)
        return;
    const bool same = before && after ? *before == *after : before == after;
    // Announced once the memory copy holds the new address, whatever the write to disk does:
    // every request from now on goes there.
    if (!same)
        m_events->raiseServerChanged();
}

QCoro::Task<std::shared_ptr<host::SettingsFile>> SecureStore::open() {
    // Copies: QCoro 0.8 moves from a non-const lvalue given to co_return, which would empty the
    // member.
    if (m_file)
        co_return std::shared_ptr<host::SettingsFile>(m_file);
    auto file = co_await m_files.load(QString::fromLatin1(kSettingsFileName));
    if (!m_file) {
        m_file = file;
        if (const auto& aside = m_file->setAside()) {
            logger().error(QStringLiteral("settings"),
                           QStringLiteral("El archivo de configuración estaba dañado; se apartó como %1 y "
                                          "se empezó con la configuración vacía.")
                               .arg(*aside));
            co_await forgetOrphanedToken();
        }
    }
    co_return std::shared_ptr<host::SettingsFile>(m_file);
}

QCoro::Task<> SecureStore::forgetOrphanedToken() {
    // The user, tenant and server the token belongs to went with the damaged file; kept alone it
    // would restore a session with no user and be sent to the default server. Known absent from
    // here on, so no read in this run answers it, even if the credential store cannot remove it.
    m_token = std::optional<QString>();
    try {
        if (!co_await m_credentials.read())
            co_return;
        co_await m_credentials.remove();
        logger().warn(QStringLiteral("settings"),
                      QStringLiteral("Se cerró la sesión guardada: sus datos estaban en el archivo dañado."));
    } catch (const std::exception& e) {
        logger().error(
            QStringLiteral("settings"),
            QStringLiteral("No se pudo borrar la sesión guardada: %1").arg(QString::fromUtf8(e.what())));
    }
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
    const auto before = copyOf(file->get(key));
    file->set(key, std::move(value));
    noteServerChange(key, before ? &*before : nullptr, file->get(key));
    co_await saveOrRollBack(file, key, before);
}

QCoro::Task<> SecureStore::remove(std::string key) {
    if (isToken(key)) {
        m_token.reset();
        co_await m_credentials.remove();
        m_token = std::optional<QString>();
        co_return;
    }
    auto file = co_await open();
    const auto before = copyOf(file->get(key));
    file->remove(key);
    noteServerChange(key, before ? &*before : nullptr, nullptr);
    co_await saveOrRollBack(file, key, before);
}

QCoro::Task<> SecureStore::saveOrRollBack(std::shared_ptr<host::SettingsFile> file, std::string key,
                                          std::optional<boost::json::value> before) {
    // A write that did not reach the disk must not linger in memory: the next successful write of
    // any other key would save it, and a reader would see what a restart would not find. The file
    // itself still holds the old content (writes are atomic).
    std::exception_ptr failure;
    try {
        co_await file->save();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const auto attempted = copyOf(file->get(key));
    if (before)
        file->set(key, *before);
    else
        file->remove(key);
    noteServerChange(key, attempted ? &*attempted : nullptr, before ? &*before : nullptr);
    std::rethrow_exception(failure);
}

SecureStore& secureStore() {
    return Runtime::current().get<SecureStore>();
}

} // namespace vdr
