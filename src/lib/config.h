#pragma once

#include <QString>

namespace vdr {

// The client's constant configuration record.
struct AppConfig {
    QString version;
    QString prodApiBase;    // first entry of the login screen's environment switch
    QString devApiBase;     // second entry
    QString defaultApiBase; // used while api_base is absent; the production origin
    QString defaultDialPrefix = QStringLiteral("+502");

    // The build's origins (VDR_PROD_ORIGIN, VDR_TEST_ORIGIN).
    static AppConfig fromBuild();
    // The same record with other origins, for tests and tools.
    static AppConfig withOrigins(QString production, QString testing);
};

// The running client's record.
const AppConfig& APP();

// The client always runs inside the host in this program.
inline bool isHosted() {
    return true;
}

} // namespace vdr
