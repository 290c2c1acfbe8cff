#pragma once

#include <boost/json/value.hpp>
#include <cstdint>

namespace vdr {

// Reads the answer of a back-office write that must name the record it wrote. The server may
// refuse with a success status and an `error.message` in the body: that is an ApiError 400 with
// the message. An answer without the record's id is not a success either (std::runtime_error):
// the person must not be told "guardado" about something that may not exist.
std::int64_t checkWriteAnswer(const boost::json::value& answer);

} // namespace vdr
