/*
 * Builds a whole client for a test and tears it down again. Each constructor settles the folders
 * and the two origins, then hands over to build(), which makes the credential store, the printer,
 * the services and the Runtime in that order because each step uses the ones before. Two
 * process-wide variables are shared by all clients: the spooler switch, read while building, and
 * the pointer behind latest().
 */
#include "support/test_client.h"

#include "host/printing/raw_printer.h"
#include "lib/secure_store.h"

#include <QCoro/QCoroTask>
#include <QDir>

namespace vdr::test {

namespace {
bool s_systemSpooler = false;
TestClient* s_latest = nullptr;
} // namespace

TestClient* TestClient::latest() {
    return s_latest;
}

void TestClient::printOnSystemSpooler(bool on) {
    s_systemSpooler = on;
}

TestClient::TestClient(QString testOrigin, QString prodOrigin)
    : m_root(std::make_shared<QTemporaryDir>()), m_config(AppConfig::withOrigins(prodOrigin, testOrigin)) {
    m_paths = {QDir(m_root->path()).filePath(QStringLiteral("data")),
               QDir(m_root->path()).filePath(QStringLiteral("local"))};
    build();
}

TestClient::TestClient(QString testOrigin, const Folders& folders)
    : m_config(AppConfig::withOrigins(QStringLiteral("https://erp.example.test"), testOrigin)) {
    m_paths = {QDir(folders.root).filePath(QStringLiteral("data")),
               QDir(folders.root).filePath(QStringLiteral("local"))};
    QDir().mkpath(m_paths.dataDir);
    QDir().mkpath(m_paths.localDataDir);
    build();
}

// The unnamed bool is not read; it only sets this constructor apart from a copy. Sharing m_root
// keeps the temporary folder on disk until the last client using it is gone.
TestClient::TestClient(const TestClient& earlier, bool)
    : m_root(earlier.m_root), m_paths(earlier.m_paths), m_config(earlier.m_config) {
    build();
    // The credential store outlives the program in real life; carry the token over.
    if (earlier.m_credentials->value())
        QCoro::waitFor(m_credentials->write(*earlier.m_credentials->value()));
}

void TestClient::build() {
    auto credentials = std::make_unique<host::MemoryCredentialStore>();
    // Taken before the move below gives the store to the services; valid as long as m_services
    // lives.
    m_credentials = credentials.get();
    m_printer = std::make_shared<RecordingPrinter>();
    QList<host::Origin> scope;
    for (const QString& origin : {m_config.prodApiBase, m_config.devApiBase})
        if (auto parsed = host::Origin::parse(origin))
            scope.append(*parsed);
    // m_printer stays set either way, so printer() can be called even when the services print
    // elsewhere.
    std::shared_ptr<host::RawPrinter> printer = m_printer;
    if (s_systemSpooler)
        printer = host::makeSystemPrinter();
    m_services = std::make_unique<host::Services>(m_paths, scope, std::move(credentials), printer, false);
    m_runtime = std::make_unique<Runtime>(*m_services, m_config);
    s_latest = this;
}

TestClient::~TestClient() {
    // An older client going away must not clear the pointer to a newer one.
    if (s_latest == this)
        s_latest = nullptr;
    // The Runtime was built on a reference to the services, so it has to go first.
    m_runtime.reset();
    m_services.reset();
}

void TestClient::useTestOrigin() {
    QCoro::waitFor(m_runtime->get<SecureStore>().set(STORE_KEYS.apiBase,
                                                     boost::json::value(m_config.devApiBase.toStdString())));
}

} // namespace vdr::test
