#pragma once

// Reading a branch catalog into product records, the slow step of opening the sale screen.
//
// The records are the same as parsing the text with parseJson and taking the products over
// (dataList / recordsOf): same members, same numbers, same failures. What differs is where their
// memory comes from: one block per reading (two when the list is split between two threads)
// instead of one allocation per member, string and list, which is where nearly all of the time
// went. A copy of a record leaves that block (see Record), so the block is released with the last
// product read into it.

#include "lib/erp/product.h"

#include <optional>
#include <string_view>
#include <vector>

namespace vdr {

// The products of a catalog text: either the stored list itself or a server answer whose `data`
// member is the list. Nothing when the text is not JSON; an empty list when it is JSON of another
// shape (no list, or `data` missing or not a list). Elements that are not objects read as empty
// products, as everywhere else.
std::optional<std::vector<Product>> readCatalog(std::string_view text);

// The products of an already parsed list (not a list: none), copied out of it in one go. Used
// where the list stays owned by someone else, such as the query cache.
std::vector<Product> catalogRecords(const boost::json::value& list);

} // namespace vdr
