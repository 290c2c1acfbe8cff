#pragma once

#include <cstdint>
#include <string>

namespace sim {

// A small generated product picture (PNG): each product gets its own colours, so the catalog
// looks like one without shipping image files.
std::string productPng(int64_t productId);

} // namespace sim
