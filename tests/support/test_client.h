#pragma once

#include "host/services.h"
#include "lib/runtime.h"
#include "support/recording_printer.h"

#include <QTemporaryDir>
#include <memory>

namespace vdr::test {

// A complete client on fake host services: temporary folders, an in-memory credential store, a
// recording printer, device-network events under the test's control. The testing origin is
// `testOrigin` (usually a loopback server); construction makes the Runtime current.
class TestClient {
public:
    explicit TestClient(QString testOrigin = QStringLiteral("http://127.0.0.1:9"),
                        QString prodOrigin = QStringLiteral("https://erp.example.test"));
    // On the folders under `root` (made when missing), which outlive this process: a program that
    // another process starts again after this one was killed.
    struct Folders {
        QString root;
    };
    TestClient(QString testOrigin, const Folders& folders);
    // Reuses the folders of an earlier client, as a restart of the program would.
    TestClient(const TestClient& earlier, bool sameFolders);
    ~TestClient();

    host::Services& services() { return *m_services; }
    Runtime& runtime() { return *m_runtime; }
    host::MemoryCredentialStore& credentials() { return *m_credentials; }
    RecordingPrinter& printer() { return *m_printer; }
    const QString& dataDir() const { return m_paths.dataDir; }
    const QString& localDataDir() const { return m_paths.localDataDir; }
    const AppConfig& config() const { return m_config; }

    // Points api_base at the testing origin (as the login screen's switch would).
    void useTestOrigin();

    // Clients built from now on print on this system's spooler (CUPS here) instead of the
    // recording printer, so a test can read the bytes a real queue received. Process-wide.
    static void printOnSystemSpooler(bool on);
    // The client built last and still alive, for code that did not make it (a screenshot stage
    // that breaks the printer); nullptr when there is none.
    static TestClient* latest();

private:
    void build();

    std::shared_ptr<QTemporaryDir> m_root;
    host::HostPaths m_paths;
    AppConfig m_config;
    host::MemoryCredentialStore* m_credentials = nullptr;
    std::shared_ptr<RecordingPrinter> m_printer;
    std::unique_ptr<host::Services> m_services;
    std::unique_ptr<Runtime> m_runtime;
};

} // namespace vdr::test
