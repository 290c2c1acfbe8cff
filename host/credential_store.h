#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace host {

// The session token's home: the operating system's credential store, one entry that belongs to
// the application identifier. Failures throw std::runtime_error with a readable text.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString secret) = 0;
    virtual QCoro::Task<> remove() = 0;
};

// Windows Credential Manager, macOS Keychain or the Secret Service, through QtKeychain.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service, QString entry = QStringLiteral("auth_token"));
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString secret) override;
    QCoro::Task<> remove() override;

private:
    QString m_service;
    QString m_entry;
};

// In-memory store for tests; can be switched to fail like a missing credential service.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString secret) override;
    QCoro::Task<> remove() override;

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    const std::optional<QString>& value() const { return m_value; }

private:
    void throwIfUnavailable() const;
    std::optional<QString> m_value;
    bool m_unavailable = false;
};

} // namespace host
