/*
 * Keeps the client's modules in one vector in registration order and answers lookups with copies,
 * so callers cannot alter the registry through a result. The free functions forward to a single
 * shared instance.
 */
#include "core/modules/registry.h"

namespace vdr {

QString groupLabel(ModuleGroup group) {
    switch (group) {
    case ModuleGroup::Principal:
        return QStringLiteral("Principal");
    case ModuleGroup::Operacion:
        return QStringLiteral("Operación");
    case ModuleGroup::Analisis:
        return QStringLiteral("Análisis");
    case ModuleGroup::Sistema:
        return QStringLiteral("Sistema");
    }
    return {};
}

void ModuleRegistry::registerModule(AppModule module) {
    // Tests whether a value was given, not what it is: an explicit false stays false.
    if (!module.enabled)
        module.enabled = true;
    for (AppModule& existing : m_modules) {
        if (existing.id == module.id) {
            existing = std::move(module);
            return;
        }
    }
    m_modules.push_back(std::move(module));
}

std::vector<AppModule> ModuleRegistry::getModules() const {
    std::vector<AppModule> out;
    for (const AppModule& m : m_modules)
        if (m.enabled.value_or(true))
            out.push_back(m);
    return out;
}

// Disabled modules are found too, unlike in getModules().
std::optional<AppModule> ModuleRegistry::getModule(const QString& id) const {
    for (const AppModule& m : m_modules)
        if (m.id == id)
            return m;
    return std::nullopt;
}

std::vector<AppModule>
ModuleRegistry::getVisibleModules(const std::function<bool(const QString&)>& can) const {
    std::vector<AppModule> out;
    // Moving is fine here because getModules() returned fresh copies.
    for (AppModule& m : getModules())
        if (!m.permission || can(*m.permission))
            out.push_back(std::move(m));
    return out;
}

ModuleRegistry& moduleRegistry() {
    // Built on first use, so it exists whenever the first registration comes.
    static ModuleRegistry registry;
    return registry;
}

void registerModule(AppModule module) {
    moduleRegistry().registerModule(std::move(module));
}
std::vector<AppModule> getModules() {
    return moduleRegistry().getModules();
}
std::optional<AppModule> getModule(const QString& id) {
    return moduleRegistry().getModule(id);
}
std::vector<AppModule> getVisibleModules(const std::function<bool(const QString&)>& can) {
    return moduleRegistry().getVisibleModules(can);
}

// The added slash keeps "/sales-old" out of "/sales", while "/sales/12" belongs to it.
bool pathBelongsTo(const QString& path, const QString& modulePath) {
    return path == modulePath || path.startsWith(modulePath + QLatin1Char('/'));
}

} // namespace vdr
