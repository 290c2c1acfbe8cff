#include "lib/runtime.h"

#include <cassert>
#include <stdexcept>

namespace vdr {

namespace {
Runtime* g_current = nullptr;
}

Runtime::Runtime(host::Services& host, AppConfig config)
    : m_host(host), m_config(std::move(config)), m_previous(g_current) {
    g_current = this;
}

Runtime::~Runtime() {
    // Later services may use earlier ones while they shut down.
    while (!m_services.empty())
        m_services.pop_back();
    g_current = m_previous;
}

Runtime& Runtime::current() {
    if (!g_current)
        throw std::logic_error("no client runtime");
    return *g_current;
}

bool Runtime::exists() { return g_current != nullptr; }

void* Runtime::find(std::type_index type) const {
    for (const auto& [t, p] : m_services)
        if (t == type)
            return p.get();
    return nullptr;
}

void Runtime::add(std::type_index type, std::shared_ptr<void> instance) {
    for (auto& [t, p] : m_services)
        if (t == type) {
            p = std::move(instance);
            return;
        }
    m_services.emplace_back(type, std::move(instance));
}

} // namespace vdr
