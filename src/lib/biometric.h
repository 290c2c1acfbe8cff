#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <string_view>

namespace vdr {

enum class BiometricKind { TouchId, WindowsHello, None };

struct BiometricStatus {
    bool available = false;
    BiometricKind kind = BiometricKind::None;
};

// Whether the host offers a biometric check; never fails (a host without the command answers
// not available, kind None).
QCoro::Task<BiometricStatus> biometricStatus();
// The host's biometric prompt with the given reason; true only when the user was verified.
QCoro::Task<bool> biometricAuthenticate(QString reason);

// Tests stand in for the host's commands and the platform's name (which picks Touch ID or
// Windows Hello); an empty invoker goes back to the real host.
struct BiometricHostForTesting {
    std::function<QCoro::Task<boost::json::value>(std::string_view name, boost::json::object args)> invoke;
    QString platform;
};
void setBiometricHostForTesting(BiometricHostForTesting host);

} // namespace vdr
