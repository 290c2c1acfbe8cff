#pragma once

// The check every back-office write runs on its answer before it tells anyone "guardado".
// Use: `WriteAnswer a = checkWriteAnswer(answer, NeedsId::Yes);` — it throws when the answer does
// not confirm the write, so the caller's failure path shows the refusal instead of a success.

#include <QtGlobal>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <stdexcept>

namespace vdr {

// A success status whose answer does not confirm the write: not the ERP's JSON, or without the
// id the caller needs to go on. Screens show their own fixed line for it.
class UnconfirmedWrite : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class NeedsId { No, Yes };

struct WriteAnswer {
    boost::json::value raw;     // the answer as it came
    boost::json::object record; // the written record (first element, or inside `data`)
    std::optional<qint64> id;   // its id, when it has one above 0
};

// A refusal carried by a success answer (an `error.message` on the first record, also inside
// `data`) throws ApiError 400 with that message. A text answer (a proxy or maintenance page) and,
// when `needsId`, an answer without an id throw UnconfirmedWrite. An empty answer is fine for
// writes that need no id (a delete).
WriteAnswer checkWriteAnswer(const boost::json::value& answer, NeedsId needsId = NeedsId::No);

} // namespace vdr
