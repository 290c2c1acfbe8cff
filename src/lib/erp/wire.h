#pragma once

// Small helpers shared by the ERP domain operations: request bodies and queries that leave absent
// members out, and the readers of the `data` envelope of `connector/api/` answers.

#include "lib/erp/record.h"
#include "lib/json_util.h"

#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdr {

// A body member that is either absent (not sent), null (sent as null, which clears the setting on
// the server) or a value. `x = nullptr` sets null, `x = 3` a value; a default one is absent.
template <typename T> class Nullable {
public:
    Nullable() = default;
    Nullable(std::nullptr_t) : m_state(State::Null) {}
    Nullable(T value) : m_state(State::Value), m_value(std::move(value)) {}
    // An empty optional is absent, never null: most bodies must leave an unchosen member out, and
    // a null would clear the stored value on the server. A form that means "none" says nullptr.
    Nullable(std::optional<T> value)
        : m_state(value ? State::Value : State::Absent), m_value(value ? std::move(*value) : T{}) {}

    // The sales model's form (outer: present, inner: value or null) reads the same way.
    Nullable(const std::optional<std::optional<T>>& field)
        : m_state(!field   ? State::Absent
                  : *field ? State::Value
                           : State::Null),
          m_value(field && *field ? **field : T{}) {}

    bool absent() const { return m_state == State::Absent; }
    bool isNull() const { return m_state == State::Null; }
    bool hasValue() const { return m_state == State::Value; }
    const T& value() const { return m_value; }
    bool operator==(const Nullable&) const = default;

private:
    enum class State { Absent, Null, Value };
    State m_state = State::Absent;
    T m_value{};
};

// A number as a request body carries it: whole values as integers (100 rather than 1E2), other
// values as they are; something that is not finite goes as 0 rather than as invalid JSON.
inline json::value wireNumber(double v) {
    if (!std::isfinite(v))
        return json::value(0);
    if (v == std::trunc(v) && std::fabs(v) < 9.0e15)
        return json::value(static_cast<std::int64_t>(v));
    return json::value(v);
}

inline json::value wireValue(const QString& v) {
    return toJson(v);
}
inline json::value wireValue(const char* v) {
    return json::value(json::string_view(v));
}
inline json::value wireValue(qint64 v) {
    return json::value(static_cast<std::int64_t>(v));
}
inline json::value wireValue(int v) {
    return json::value(static_cast<std::int64_t>(v));
}
inline json::value wireValue(double v) {
    return wireNumber(v);
}
inline json::value wireValue(const json::value& v) {
    return v;
}
inline json::value wireValue(const json::array& v) {
    return json::value(v);
}

// Builds a request body or a query object member by member, in the order of the calls; absent
// members are left out, Nullable nulls are written as JSON null.
class WireObject {
public:
    template <typename T> WireObject& add(std::string_view key, const T& value) {
        m_object[key] = wireValue(value);
        return *this;
    }
    template <typename T> WireObject& add(std::string_view key, const std::optional<T>& value) {
        if (value)
            m_object[key] = wireValue(*value);
        return *this;
    }
    template <typename T> WireObject& add(std::string_view key, const Nullable<T>& value) {
        if (value.isNull())
            m_object[key] = nullptr;
        else if (value.hasValue())
            m_object[key] = wireValue(value.value());
        return *this;
    }
    // A 0/1 flag the server expects as a number.
    WireObject& addFlag(std::string_view key, const std::optional<bool>& value) {
        if (value)
            m_object[key] = *value ? 1 : 0;
        return *this;
    }
    json::object take() { return std::move(m_object); }

private:
    json::object m_object;
};

// The `data` member of a wrapped answer, or nothing.
inline const json::value* dataOf(const json::value& answer) {
    return member(answer, "data");
}

// The elements of a JSON list as records (nothing when it is not a list).
template <typename R> std::vector<R> recordsOf(const json::value* list) {
    std::vector<R> out;
    if (list && list->is_array()) {
        out.reserve(list->get_array().size());
        for (const json::value& e : list->get_array())
            out.emplace_back(e);
    }
    return out;
}

// The same, taking the elements over instead of copying them.
template <typename R> std::vector<R> recordsOf(json::value&& list) {
    std::vector<R> out;
    if (list.is_array()) {
        out.reserve(list.get_array().size());
        for (json::value& e : list.get_array()) {
            if (e.is_object())
                out.emplace_back(std::move(e.get_object()));
            else
                out.emplace_back(e);
        }
    }
    return out;
}

// The list in the answer's `data` member; empty when there is none.
template <typename R> std::vector<R> dataList(const json::value& answer) {
    return recordsOf<R>(dataOf(answer));
}
// The same for an answer that is no longer needed: its records are moved out, not copied (a
// 1000-product catalog reads in half the time).
template <typename R> std::vector<R> dataList(json::value&& answer) {
    json::object* o = answer.if_object();
    json::value* data = o ? o->if_contains("data") : nullptr;
    return data ? recordsOf<R>(std::move(*data)) : std::vector<R>{};
}

// One record from the answer's `data` member: the member itself when it is an object, its first
// element when it is a list (the server answers some single records inside a list); nothing when
// the member is absent, empty or of another kind.
template <typename R> std::optional<R> dataRecord(const json::value& answer) {
    const json::value* data = dataOf(answer);
    if (!data)
        return std::nullopt;
    if (data->is_object())
        return R(*data);
    if (data->is_array() && !data->get_array().empty() && data->get_array().front().is_object())
        return R(data->get_array().front());
    return std::nullopt;
}

// Records back to JSON (the query cache and the settings store keep JSON).
template <typename R> json::array toJsonArray(const std::vector<R>& records) {
    json::array out;
    out.reserve(records.size());
    for (const R& r : records)
        out.emplace_back(r.raw());
    return out;
}

// A text member, or a whole number member written as text (codes and phones arrive either way).
inline std::optional<QString> textOrNumber(const Record& r, std::string_view key) {
    const json::value* v = r.get(key);
    if (!v)
        return std::nullopt;
    if (v->is_string())
        return toQString(v->get_string());
    if (v->is_int64())
        return QString::number(v->get_int64());
    if (v->is_uint64())
        return QString::number(v->get_uint64());
    if (v->is_double() && std::isfinite(v->get_double()) && v->get_double() == std::trunc(v->get_double()) &&
        std::fabs(v->get_double()) < 9.0e15)
        return QString::number(static_cast<qint64>(v->get_double()));
    return std::nullopt;
}

// An id read as a number (also from numeric text); nothing when absent or out of range.
inline std::optional<qint64> idValue(const json::value* v) {
    const auto n = numericId(v);
    if (!n || !(*n > -9.2e18 && *n < 9.2e18))
        return std::nullopt;
    return static_cast<qint64>(*n);
}

// A present, non-null member (a null counts as absent where the server may send either).
inline const json::value* presentMember(const Record& r, std::string_view key) {
    const json::value* v = r.get(key);
    return v && !v->is_null() ? v : nullptr;
}

inline std::string idPath(std::string_view prefix, qint64 id) {
    return std::string(prefix) + std::to_string(id);
}

} // namespace vdr
