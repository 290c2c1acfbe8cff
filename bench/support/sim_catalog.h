#pragma once

// Branch catalogs as erp-sim serves them, for the point-of-sale benchmarks: erp-sim is started
// with `--catalog N` (branch 1 sells N products) and its pages are fetched as the client asks for
// them.

#include <string>
#include <vector>

namespace vdr::bench {

struct SimCatalog {
    std::vector<std::string> pages; // the answers, page by page (1000 products each)
    std::string stored;             // the whole list as the device keeps it
};

// Fetched once per run and size; throws when erp-sim cannot be started.
const SimCatalog& simCatalog(int products);

} // namespace vdr::bench
