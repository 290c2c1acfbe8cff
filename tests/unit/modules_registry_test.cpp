#include "core/modules/registry.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

using namespace vdr;

namespace {

AppModule module(const char* id, const char* path, ModuleGroup group,
                 std::optional<QString> permission = {}) {
    AppModule m;
    m.id = QString::fromLatin1(id);
    m.title = m.id;
    m.path = QString::fromLatin1(path);
    m.group = group;
    m.permission = std::move(permission);
    return m;
}

std::vector<QString> ids(const std::vector<AppModule>& modules) {
    std::vector<QString> out;
    for (const AppModule& m : modules)
        out.push_back(m.id);
    return out;
}

} // namespace

TEST(ModuleRegistry, KeepsRegistrationOrderAndReplacesInPlace) {
    ModuleRegistry registry;
    registry.registerModule(module("a", "/a", ModuleGroup::Principal));
    registry.registerModule(module("b", "/b", ModuleGroup::Sistema));
    registry.registerModule(module("c", "/c", ModuleGroup::Operacion));
    AppModule replacement = module("a", "/a2", ModuleGroup::Analisis);
    registry.registerModule(replacement);
    EXPECT_EQ(ids(registry.getModules()), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(registry.getModule("a")->path, QStringLiteral("/a2"));
    EXPECT_EQ(registry.getModule("a")->enabled, true); // registration sets it

    AppModule off = module("b", "/b", ModuleGroup::Sistema);
    off.enabled = false;
    registry.registerModule(off);
    EXPECT_EQ(ids(registry.getModules()), (std::vector<QString>{"a", "c"}));
    ASSERT_TRUE(registry.getModule("b").has_value()); // still there, whatever its flag
    EXPECT_FALSE(registry.getModule("zz").has_value());
}

TEST(ModuleRegistry, VisibleModulesAskThePredicateOnlyForGatedOnes) {
    ModuleRegistry registry;
    registry.registerModule(module("dashboard", "/dashboard", ModuleGroup::Principal));
    registry.registerModule(module("ageing", "/ageing", ModuleGroup::Analisis, QStringLiteral("sell.view")));
    registry.registerModule(
        module("reports", "/reports", ModuleGroup::Analisis, QStringLiteral("profit_loss_report.view")));
    registry.registerModule(module("diagnostics", "/diagnostics", ModuleGroup::Sistema));
    QStringList asked;
    const auto none = registry.getVisibleModules([&asked](const QString& p) {
        asked.append(p);
        return false;
    });
    EXPECT_EQ(ids(none), (std::vector<QString>{"dashboard", "diagnostics"}));
    EXPECT_EQ(asked, (QStringList{"sell.view", "profit_loss_report.view"}));
    const auto some = registry.getVisibleModules(
        [](const QString& p) { return p == QLatin1String("profit_loss_report.view"); });
    EXPECT_EQ(ids(some), (std::vector<QString>{"dashboard", "reports", "diagnostics"}));
}

TEST(ModuleRegistry, CoreModulesFollowTheTableAndNeverGateTheDashboard) {
    using G = ModuleGroup;
    struct Row {
        const char* id;
        const char* title;
        const char* path;
        G group;
        bool offline;
        const char* permission;
    };
    const Row expected[] = {
        {"pos", "Punto de venta", "/pos", G::Principal, false, nullptr},
        {"dashboard", "Inicio", "/dashboard", G::Principal, true, nullptr},
        {"sales", "Ventas", "/sales", G::Operacion, false, nullptr},
        {"products", "Productos", "/products", G::Operacion, false, nullptr},
        {"contacts", "Contactos", "/contacts", G::Operacion, false, nullptr},
        {"purchases", "Compras", "/purchases", G::Operacion, false, nullptr},
        {"stock-transfer", "Transferencias", "/stock-transfer", G::Operacion, false, nullptr},
        {"stock-adjustment", "Ajuste de stock", "/stock-adjustment", G::Operacion, false, nullptr},
        {"expenses", "Gastos", "/expenses", G::Operacion, false, nullptr},
        {"ageing", "Saldo antigüedad", "/ageing", G::Analisis, false, "sell.view"},
        {"reports", "Reportes", "/reports", G::Analisis, true, "profit_loss_report.view"},
        {"users", "Usuarios", "/users", G::Sistema, false, nullptr},
        {"settings", "Configuraciones", "/settings", G::Sistema, false, nullptr},
        {"diagnostics", "Diagnóstico", "/diagnostics", G::Sistema, true, nullptr},
    };
    const std::vector<AppModule> table = coreModuleTable();
    ASSERT_EQ(table.size(), std::size(expected));
    std::vector<QString> withScreens;
    for (size_t i = 0; i < table.size(); ++i) {
        const AppModule& m = table[i];
        const Row& row = expected[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(m.id, QString::fromUtf8(row.id));
        EXPECT_EQ(m.title, QString::fromUtf8(row.title));
        EXPECT_EQ(m.path, QString::fromUtf8(row.path));
        EXPECT_EQ(m.group, row.group);
        EXPECT_EQ(m.offline, row.offline);
        EXPECT_EQ(m.permission,
                  row.permission ? std::optional<QString>(QString::fromUtf8(row.permission)) : std::nullopt);
        EXPECT_FALSE(m.enabled.has_value()); // no built-in module sets it
        EXPECT_FALSE(m.icon.isEmpty());
        if (m.component)
            withScreens.push_back(m.id);
    }

    // Registration takes the entries this build has screens for, in the table's order; a second
    // run replaces them in place. The dashboard is always there, so the fallback route exists.
    ModuleRegistry registry;
    registerCoreModules(registry);
    registerCoreModules(registry);
    EXPECT_EQ(ids(registry.getModules()), withScreens);
    EXPECT_NE(std::find(withScreens.begin(), withScreens.end(), QStringLiteral("dashboard")),
              withScreens.end());
    EXPECT_EQ(groupLabel(ModuleGroup::Principal), QStringLiteral("Principal"));
    EXPECT_EQ(groupLabel(ModuleGroup::Operacion), QStringLiteral("Operación"));
    EXPECT_EQ(groupLabel(ModuleGroup::Analisis), QStringLiteral("Análisis"));
    EXPECT_EQ(groupLabel(ModuleGroup::Sistema), QStringLiteral("Sistema"));
}

TEST(ModuleRegistry, PathsBelowAModuleBelongToIt) {
    EXPECT_TRUE(pathBelongsTo("/pos", "/pos"));
    EXPECT_TRUE(pathBelongsTo("/pos/x", "/pos"));
    EXPECT_FALSE(pathBelongsTo("/posx", "/pos"));
    EXPECT_FALSE(pathBelongsTo("/", "/dashboard"));
}
