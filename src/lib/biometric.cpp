#include "lib/biometric.h"

#include "host/commands.h"
#include "host/services.h"
#include "lib/json_util.h"
#include "lib/runtime.h"

#include <QSysInfo>

namespace vdr {

QCoro::Task<BiometricStatus> biometricStatus() {
    BiometricStatus status;
    try {
        const json::value answer = co_await Runtime::current().host().commands().invoke("biometric_available");
        status.available = answer.is_bool() && answer.get_bool();
        status.kind = QSysInfo::productType().toLower().contains(QLatin1String("mac")) ? BiometricKind::TouchId
                                                                                        : BiometricKind::WindowsHello;
    } catch (...) {
        status = {};
    }
    co_return status;
}

QCoro::Task<bool> biometricAuthenticate(QString reason) {
    try {
        json::object args;
        args["reason"] = reason.toStdString();
        const json::value answer =
            co_await Runtime::current().host().commands().invoke("biometric_authenticate", std::move(args));
        co_return answer.is_bool() && answer.get_bool();
    } catch (...) {
        co_return false;
    }
}

} // namespace vdr
