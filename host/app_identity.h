#pragma once

#include <QSize>

namespace host {

// Fixed when the program is built; the client's configuration record carries the same version.
inline constexpr char kDisplayName[] = "Vandoria";
inline constexpr char kIdentifier[] = "org.vandoria.desktop";
inline constexpr char kVersion[] = VDR_VERSION;

inline constexpr QSize kInitialWindowSize{1280, 832};
inline constexpr QSize kMinimumWindowSize{1040, 680};

} // namespace host
