#pragma once

#include "lib/json_util.h"
#include "lib/money.h"

#include <QString>
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <vector>

namespace vdr {

// Base of the typed records the screens read. A record is a view over the object the server sent:
// every member is kept as it came (also those the client does not know), and the typed getters
// tolerate absent or ill-typed members. Derived records add one getter per member they use.
class Record {
public:
    Record() = default;
    // Takes the object over with its memory (a catalog's records share one block; see
    // catalog_reader.h).
    explicit Record(json::object raw) : m_raw(std::move(raw)) {}
    // Anything but an object reads as an empty record.
    explicit Record(const json::value& raw)
        : m_raw(raw.is_object() ? json::object(raw.get_object(), json::storage_ptr()) : json::object{}) {}
    // A copy, and a record read out of another, get memory of their own: kept in a shared block
    // they would grow it and keep it alive for as long as they live.
    Record(const Record& other) : m_raw(other.m_raw, json::storage_ptr()) {}
    Record(Record&& other) noexcept = default;
    Record& operator=(const Record& other) {
        if (this != &other)
            replace(json::object(other.m_raw, json::storage_ptr()));
        return *this;
    }
    Record& operator=(Record&& other) noexcept {
        if (this != &other)
            replace(std::move(other.m_raw));
        return *this;
    }
    ~Record() = default;

    const json::object& raw() const { return m_raw; }
    json::object& raw() { return m_raw; }
    bool has(std::string_view key) const { return m_raw.contains(key); }
    const json::value* get(std::string_view key) const { return m_raw.if_contains(key); }

    // Text members; numbers are not turned into text.
    std::optional<QString> text(std::string_view key) const {
        const json::value* v = get(key);
        return v && v->is_string() ? std::optional<QString>(toQString(v->get_string())) : std::nullopt;
    }
    QString textOr(std::string_view key, const QString& fallback = {}) const {
        return text(key).value_or(fallback);
    }
    // Ids (numbers, or numeric text as some servers send them).
    std::optional<qint64> id(std::string_view key) const {
        const auto n = numericId(get(key));
        // Out-of-range values cannot be an id (and would not convert safely).
        return n && *n > -9.0e18 && *n < 9.0e18 ? std::optional<qint64>(qint64(*n)) : std::nullopt;
    }
    // Amounts and quantities (`Num`), read with toNum: absent gives 0.
    double num(std::string_view key) const { return toNum(Num(get(key))); }
    // Amounts in whole cents (absent or unreadable gives 0); sums are made on these.
    Money money(std::string_view key) const { return Money::fromWire(Num(get(key))); }
    // 1, "1" or true.
    bool flag(std::string_view key) const {
        const json::value* v = get(key);
        if (!v)
            return false;
        if (v->is_bool())
            return v->get_bool();
        if (v->is_number())
            return v->to_number<double>() == 1;
        if (v->is_string())
            return v->get_string() == "1";
        return false;
    }
    // A list member's elements as records of type R (absent or not a list: empty).
    template <typename R> std::vector<R> list(std::string_view key) const {
        std::vector<R> out;
        if (const json::value* v = get(key); v && v->is_array())
            for (const json::value& e : v->get_array())
                out.emplace_back(e);
        return out;
    }
    // An object member as a record of type R (absent: empty record).
    template <typename R> R object(std::string_view key) const {
        const json::value* v = get(key);
        return v ? R(*v) : R();
    }

private:
    // A plain assignment would copy into the memory this record had; the new contents keep theirs.
    void replace(json::object&& raw) noexcept {
        std::destroy_at(&m_raw);
        std::construct_at(&m_raw, std::move(raw));
    }

    json::object m_raw;
};

} // namespace vdr
