#pragma once

#include "lib/erp/record.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

class Runtime;

// The signed-in user as the sign-in answer gave it; every member but `id` may be absent and
// members beyond these are carried along.
class AuthUser : public Record {
public:
    using Record::Record;
    std::optional<qint64> userId() const { return id("id"); }
    std::optional<QString> name() const { return text("name"); }
    std::optional<QString> username() const { return text("username"); }
    std::optional<QString> email() const { return text("email"); }
    std::optional<QString> firstName() const { return text("first_name"); }
    std::optional<QString> surname() const { return text("surname"); }
    std::optional<QString> role() const { return text("role"); }
};

class AuthBusiness : public Record {
public:
    using Record::Record;
    std::optional<QString> name() const { return text("name"); }
    std::optional<QString> currencySymbol() const { return text("currency_symbol"); }
};

class AuthLocation : public Record {
public:
    using Record::Record;
    std::optional<qint64> locationId() const { return id("id"); }
    QString name() const { return textOr("name"); }
};

// The business's e-invoicing capabilities as the server reported them.
class AuthFel : public Record {
public:
    using Record::Record;
    QString countryCode() const { return textOr("country_code"); }
    bool felEnabled() const { return flag("fel_enabled"); }
    bool nitLookupEnabled() const { return flag("nit_lookup_enabled"); }
};

enum class AuthStatus { Unknown, Authenticated, Guest };

struct AuthState {
    AuthStatus status = AuthStatus::Unknown;
    std::optional<AuthUser> user;
    std::optional<QString> tenant;
    std::optional<AuthBusiness> business;
    std::vector<AuthLocation> locations;
    QStringList permissions; // empty: unknown or none
    std::optional<AuthFel> fel;
};

// The session (`useAuth`): who is signed in, mirrored into the settings store so a restart
// resumes it without signing in again. The token itself lives in the credential store.
class AuthStore : public QObject {
    Q_OBJECT
public:
    // The two background reads, replaceable by tests.
    struct Refreshers {
        std::function<QCoro::Task<QStringList>()> permissions;
        std::function<QCoro::Task<boost::json::value>()> fel;
    };

    explicit AuthStore(Runtime& runtime);
    ~AuthStore() override;

    const AuthState& state() const { return m_state; }
    AuthStatus status() const { return m_state.status; }

    // Restores the session from the settings store; a store failure reaches the caller and
    // leaves the status as it was.
    QCoro::Task<> hydrate();
    // Signs in; rejects with OfflineError, ApiError or the answer check's error, storing nothing.
    QCoro::Task<> login(QString username, QString password);
    // Signs out locally once the server's logout has answered or failed; never rejects because
    // of the server.
    QCoro::Task<> logout();

    void setRefreshers(Refreshers refreshers) { m_refreshers = std::move(refreshers); }

Q_SIGNALS:
    void changed();

private:
    void startRefreshes();
    QCoro::Task<> refreshPermissions(quint64 generation);
    QCoro::Task<> refreshFel(quint64 generation);

    Runtime& m_runtime;
    AuthState m_state;
    Refreshers m_refreshers;
    // Bumped by every sign-in, restore and sign-out: a background refresh started under another
    // generation must not write its answer into this one.
    quint64 m_generation = 0;
};

AuthStore& useAuth();

// True when the user's role begins with "admin" (any case) or the permission is in the list.
bool hasPermission(const QStringList& permissions, const std::optional<AuthUser>& user,
                   const QString& permission);
inline bool hasPermission(const AuthState& state, const QString& permission) {
    return hasPermission(state.permissions, state.user, permission);
}
// The same answer for the current session.
bool useCan(const QString& permission);

// The text shown for a session user: name, else first name and surname, else username, else
// "Usuario"; no user gives the empty text.
QString displayName(const std::optional<AuthUser>& user);

struct BusinessRef {
    std::vector<AuthLocation> locations;
    QString currencySymbol; // "Q" when the business sends none
    QString businessName;
};
BusinessRef businessOf(const AuthState& state);
BusinessRef useBusiness();

} // namespace vdr
