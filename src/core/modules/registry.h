#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vdr {

enum class ModuleGroup { Principal, Operacion, Analisis, Sistema };

// The sidebar's sections, in the order they are shown.
inline constexpr std::array<ModuleGroup, 4> kGroupOrder{ModuleGroup::Principal, ModuleGroup::Operacion,
                                                        ModuleGroup::Analisis, ModuleGroup::Sistema};
// "Principal", "Operación", "Análisis", "Sistema".
QString groupLabel(ModuleGroup group);

// One screen of the client: its route, its sidebar entry and the permission it needs.
struct AppModule {
    QString id;
    QString title;
    QString icon; // a name of the icon font
    QString path; // the screen is shown for this path and every path below it
    std::function<QWidget*()> component;
    std::optional<QString> permission;
    ModuleGroup group = ModuleGroup::Principal;
    bool offline = false;        // descriptive only
    std::optional<bool> enabled; // registration makes it true unless given
};

// Insertion-ordered registry of the client's modules. A second registration with the same id
// replaces the first in its place.
class ModuleRegistry {
public:
    void registerModule(AppModule module);
    std::vector<AppModule> getModules() const;
    std::optional<AppModule> getModule(const QString& id) const;
    std::vector<AppModule> getVisibleModules(const std::function<bool(const QString&)>& can) const;

private:
    std::vector<AppModule> m_modules;
};

// The client's registry, filled once at start.
ModuleRegistry& moduleRegistry();
void registerModule(AppModule module);
std::vector<AppModule> getModules();
std::optional<AppModule> getModule(const QString& id);
std::vector<AppModule> getVisibleModules(const std::function<bool(const QString&)>& can);

// Whether `path` is the module's path or lies below it.
bool pathBelongsTo(const QString& path, const QString& modulePath);

} // namespace vdr
