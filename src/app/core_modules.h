#pragma once

#include "core/modules/registry.h"

#include <vector>

// The composition root's module table: the one place that knows every feature screen, so that
// src/core stays free of features.
namespace vdr {

// Registers the built-in modules in their fixed order. Modules whose screens this build does not
// have yet are left out; the order of the others stays that of the full table.
void registerCoreModules(ModuleRegistry& registry = moduleRegistry());
// The fourteen built-in entries in their order; those whose screen this build lacks have no
// component.
std::vector<AppModule> coreModuleTable();

} // namespace vdr
