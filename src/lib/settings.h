#pragma once

#include <QString>
#include <boost/json/value.hpp>
#include <optional>

namespace vdr {

// One key of the settings store with the type its readers see and what absence (or a stored value
// of an unexpected type) means. Each key and its default is written here and nowhere else; read
// and write through `SecureStore::read` and `SecureStore::write`.
template <typename T> struct SettingValue {
    using Type = T;
    const char* key;
    T (*fromStored)(const boost::json::value& stored); // stored is null when the key is absent
    boost::json::value (*toStored)(const T& value);
};

namespace settings {

inline constexpr int kHealthTimeoutDefaultMs = 6000;

namespace detail {
QString apiBaseOrDefault(const boost::json::value& stored);
std::optional<QString> textOrNone(const boost::json::value& stored);
boost::json::value fromTextOrNone(const std::optional<QString>& value);
QString textOrEmpty(const boost::json::value& stored);
boost::json::value fromText(const QString& value);
boost::json::value asStored(const boost::json::value& stored);
boost::json::value sameValue(const boost::json::value& value);
bool trueOnly(const boost::json::value& stored);
boost::json::value fromBool(const bool& value);
double positiveMsOrDefault(const boost::json::value& stored);
boost::json::value fromMs(const double& value);
QString paperWidthOrDefault(const boost::json::value& stored);
} // namespace detail

// ERP origin without a trailing slash; the build's default origin while absent.
inline constexpr SettingValue<QString> apiBase{"api_base", detail::apiBaseOrDefault, detail::fromText};
// Bearer token; kept in the operating system's credential store, never in the file.
inline constexpr SettingValue<std::optional<QString>> token{"auth_token", detail::textOrNone,
                                                            detail::fromTextOrNone};
// Text, or null when the server gave none; survives sign-out.
inline constexpr SettingValue<std::optional<QString>> tenant{"tenant_id", detail::textOrNone,
                                                             detail::fromTextOrNone};
// Session records, kept as the server sent them (null when absent).
inline constexpr SettingValue<boost::json::value> user{"auth_user", detail::asStored, detail::sameValue};
inline constexpr SettingValue<boost::json::value> business{"auth_business", detail::asStored,
                                                           detail::sameValue};
inline constexpr SettingValue<boost::json::value> locations{"auth_locations", detail::asStored,
                                                            detail::sameValue};
// Absent means "not loaded", which differs from an empty list.
inline constexpr SettingValue<boost::json::value> permissions{"auth_permissions", detail::asStored,
                                                              detail::sameValue};
inline constexpr SettingValue<boost::json::value> felConfig{"auth_fel_config", detail::asStored,
                                                            detail::sameValue};
// Named for compatibility with stored files; nothing reads or writes it.
inline constexpr SettingValue<bool> biometricEnabled{"biometric_enabled", detail::trueOnly, detail::fromBool};
// Milliseconds; anything but a finite number above zero reads as the default.
inline constexpr SettingValue<double> healthTimeoutMs{"health_timeout_ms", detail::positiveMsOrDefault,
                                                      detail::fromMs};
inline constexpr SettingValue<bool> autoPrint{"auto_print_receipt", detail::trueOnly, detail::fromBool};
// The empty text is the system's default printer.
inline constexpr SettingValue<QString> printerName{"printer_name", detail::textOrEmpty, detail::fromText};
// "58" or "80" millimetres; anything but "58" reads as "80".
inline constexpr SettingValue<QString> paperWidth{"printer_paper_width", detail::paperWidthOrDefault,
                                                  detail::fromText};
// The cash register open on this device (null when none).
inline constexpr SettingValue<boost::json::value> openRegister{"pos_open_register", detail::asStored,
                                                               detail::sameValue};

} // namespace settings

} // namespace vdr
