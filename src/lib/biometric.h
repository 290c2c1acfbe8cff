#pragma once

#include <QCoro/QCoroTask>
#include <QString>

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

} // namespace vdr
