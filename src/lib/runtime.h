#pragma once

#include "lib/config.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace host {
class Services;
}

namespace vdr {

// The running client: the host services it talks to, its configuration, and one instance of each
// client-wide service (settings store, ERP client, stores, caches). Services are created on first
// use from the Runtime and destroyed in reverse order of creation. Exactly one Runtime is current
// at a time; tests build their own with fake host services.
class Runtime {
public:
    Runtime(host::Services& host, AppConfig config);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime& current();
    static bool exists();

    host::Services& host() { return m_host; }
    const AppConfig& config() const { return m_config; }

    // The instance of T, made with T(Runtime&) on first use.
    template <typename T> T& get() {
        if (void* p = find(typeid(T)))
            return *static_cast<T*>(p);
        auto instance = std::make_shared<T>(*this);
        T& ref = *instance;
        add(typeid(T), std::move(instance));
        return ref;
    }

    // Puts a ready-made instance in place of T (tests use it for fakes).
    template <typename T> void provide(std::shared_ptr<T> instance) { add(typeid(T), std::move(instance)); }

private:
    void* find(std::type_index type) const;
    void add(std::type_index type, std::shared_ptr<void> instance);

    host::Services& m_host;
    AppConfig m_config;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_services;
    Runtime* m_previous;
};

} // namespace vdr
