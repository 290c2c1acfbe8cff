/*
 * Fills the configuration record from a pair of origins and reads the running one through the
 * current Runtime.
 */
#include "lib/config.h"

#include "lib/runtime.h"

namespace vdr {

AppConfig AppConfig::withOrigins(QString production, QString testing) {
    AppConfig c;
    c.version = QStringLiteral(VDR_VERSION);
    // Copied, not moved, because defaultApiBase still needs the same string below.
    c.prodApiBase = production;
    c.devApiBase = std::move(testing);
    c.defaultApiBase = std::move(production);
    return c;
}

AppConfig AppConfig::fromBuild() {
    return withOrigins(QStringLiteral(VDR_PROD_ORIGIN), QStringLiteral(VDR_TEST_ORIGIN));
}

const AppConfig& APP() {
    return Runtime::current().config();
}

} // namespace vdr
