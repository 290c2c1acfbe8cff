/*
 * Keeps one secret, either in the system keychain or in memory, behind the same read, write and
 * remove coroutines. Each keychain operation builds a job, awaits it in runJob and then inspects
 * the job's error, because runJob itself throws only on a timeout. A missing entry is a normal
 * outcome: read answers nullopt and remove succeeds.
 */
#include "host/credential_store.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>
#include <stdexcept>

namespace host {

namespace {

// The jobs report through a signal; a job that never answers would hang a sign-in forever.
constexpr std::chrono::seconds kKeychainTimeout{30};

// The awaiting coroutine can be resumed from inside the job's own finished signal, so the job is
// left to the event loop instead of being deleted while it is still emitting.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J> JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    // QtKeychain jobs delete themselves after finishing by default. Here the caller still reads
    // the error and text afterwards, and JobPtr is the only owner.
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Takes the job by reference, so the caller must keep it alive across the await; the callers here
// hold it in their own coroutine frame.
QCoro::Task<> runJob(QKeychain::Job& job) {
    // Started from the event loop so that a job failing at once still reaches the awaiter.
    QMetaObject::invokeMethod(&job, &QKeychain::Job::start, Qt::QueuedConnection);
    // An empty result means the 30 seconds passed without the signal.
    const auto finished = co_await qCoro(&job, &QKeychain::Job::finished, kKeychainTimeout);
    if (!finished)
        throw std::runtime_error("almacén de credenciales del sistema: no responde");
}

std::runtime_error keychainError(const QKeychain::Job& job) {
    return std::runtime_error(
        QStringLiteral("almacén de credenciales del sistema: %1").arg(job.errorString()).toStdString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString entry)
    : m_service(std::move(service)), m_entry(std::move(entry)) {
}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read() {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_entry);
    co_await runJob(*job);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    // Other errors throw, so an unreachable keychain is not mistaken for one with no stored
    // secret.
    if (job->error() != QKeychain::NoError)
        throw keychainError(*job);
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString secret) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, m_entry);
    job->setTextData(secret);
    co_await runJob(*job);
    if (job->error() != QKeychain::NoError)
        throw keychainError(*job);
}

QCoro::Task<> KeychainCredentialStore::remove() {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_entry);
    co_await runJob(*job);
    // Removing an entry that does not exist counts as done, so remove can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw keychainError(*job);
}

void MemoryCredentialStore::throwIfUnavailable() const {
    if (m_unavailable)
        throw std::runtime_error("almacén de credenciales del sistema: no disponible");
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read() {
    throwIfUnavailable();
    co_return std::optional<QString>(m_value); // a copy: QCoro 0.8 moves from a non-const lvalue
}

QCoro::Task<> MemoryCredentialStore::write(QString secret) {
    // Checked before the assignment, so a refused write keeps the previous value.
    throwIfUnavailable();
    m_value = std::move(secret);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove() {
    throwIfUnavailable();
    m_value.reset();
    co_return;
}

} // namespace host
