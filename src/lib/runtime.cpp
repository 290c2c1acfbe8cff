#include "lib/runtime.h"

#include <cassert>
#include <stdexcept>

namespace vdr {

namespace {
// Live runtimes, the current one last. A runtime may end before a later one (a test restarting
// the program makes the new client before it drops the old one).
std::vector<Runtime*>& live() {
    static std::vector<Runtime*> runtimes;
    return runtimes;
}
} // namespace

Runtime::Runtime(host::Services& host, AppConfig config)
    : m_host(host), m_config(std::move(config)), m_previous(live().empty() ? nullptr : live().back()) {
    live().push_back(this);
}

Runtime::~Runtime() {
    // Later services may use earlier ones while they shut down.
    while (!m_services.empty())
        m_services.pop_back();
    std::erase(live(), this);
}

Runtime& Runtime::current() {
    if (live().empty())
        throw std::logic_error("no client runtime");
    return *live().back();
}

bool Runtime::exists() {
    return !live().empty();
}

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
