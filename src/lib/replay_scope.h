#pragma once

// Which queued items a sync pass sends under a session (defined with the sync engine).

#include "lib/api.h"

namespace vdr {

struct OutboxItem;

// Whether a pass under this session sends the item: it was queued for the session's server (or
// before items recorded one) and under its tenant, and someone is signed in.
bool replayableUnder(const OutboxItem& item, const ApiSession& session);

} // namespace vdr
