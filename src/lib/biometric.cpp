/*
 * Asks the host whether biometric sign-in is available and has it confirm the user, turning every
 * failure into a plain "no" instead of an exception.
 */
#include "lib/biometric.h"

#include "host/commands.h"
#include "host/services.h"
#include "lib/json_util.h"
#include "lib/runtime.h"

#include <QSysInfo>

namespace vdr {

namespace {

// Built on first use and shared by the whole process; a set `invoke` diverts the calls below from
// the real host.
BiometricHostForTesting& testingHost() {
    static BiometricHostForTesting host;
    return host;
}

QCoro::Task<json::value> invokeHost(std::string_view name, json::object args = {}) {
    if (testingHost().invoke)
        return testingHost().invoke(name, std::move(args));
    return Runtime::current().host().commands().invoke(name, std::move(args));
}

// Follows the same switch as invokeHost, so a test's answers are paired with the test's platform.
QString platformName() {
    return testingHost().invoke ? testingHost().platform : QSysInfo::productType();
}

} // namespace

void setBiometricHostForTesting(BiometricHostForTesting host) {
    testingHost() = std::move(host);
}

QCoro::Task<BiometricStatus> biometricStatus() {
    BiometricStatus status;
    try {
        const json::value answer = co_await invokeHost("biometric_available");
        status.available = answer.is_bool() && answer.get_bool();
        status.kind = platformName().toLower().contains(QLatin1String("mac")) ? BiometricKind::TouchId
                                                                              : BiometricKind::WindowsHello;
    } catch (...) {
        // Back to the defaults, so a failed call leaves nothing half filled.
        status = {};
    }
    co_return status;
}

// Only a JSON true counts as confirmed; false, null, any other type or an exception gives false.
QCoro::Task<bool> biometricAuthenticate(QString reason) {
    try {
        json::object args;
        args["reason"] = reason.toStdString();
        const json::value answer = co_await invokeHost("biometric_authenticate", std::move(args));
        co_return answer.is_bool() && answer.get_bool();
    } catch (...) {
        co_return false;
    }
}

} // namespace vdr
