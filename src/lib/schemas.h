#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vdr {

// Rules for the few server answers where a wrong shape would corrupt a session or a balance.
// An object's checked form keeps only the members its rules declare (with declared defaults
// filled in); "passthrough" values are kept whole.
struct Rule {
    enum class Type {
        Text,          // a string
        NonEmptyText,  // a string of at least one character
        TextOrNull,    // a string or null
        Number,        // a number
        NumberOrText,  // a money member: a number or any text
        Object,        // an object, kept whole
        ListOfObjects, // a list of objects, each kept whole
        ListOf,        // a list of objects checked against `items`
    };
    std::string name;
    Type type = Type::Text;
    bool required = false;
    std::optional<boost::json::value> defaultValue; // filled in when absent
    std::vector<Rule> items;                        // for ListOf
};
using Schema = std::vector<Rule>;

const Schema& loginSchema();
const Schema& paymentInfoSchema();

// Checks `data`; answers the checked value, or logs the violations (scope `scope`, the answer
// without its token) and throws std::runtime_error "Respuesta inválida del servidor ({scope}).".
boost::json::value parseOrThrow(const Schema& rules, const boost::json::value& data,
                                const std::string& scope);

} // namespace vdr
