/*
 * Compares the table of built-in modules with a full copy of the expected rows, then checks what
 * registering them leaves in a ModuleRegistry. The walk over the table also collects the ids of
 * entries that have a component, and that list is what the registry must hold afterwards. A
 * deliberate change to the table, its order included, needs the same change in the rows here.
 */
#include "app/core_modules.h"

#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>

using namespace vdr;

namespace {

std::vector<QString> ids(const std::vector<AppModule>& modules) {
    std::vector<QString> out;
    for (const AppModule& m : modules)
        out.push_back(m.id);
    return out;
}

} // namespace

TEST(ModuleRegistry, CoreModulesFollowTheTableAndNeverGateTheDashboard) {
    using G = ModuleGroup;
    // One expected entry. A null permission stands for a module whose permission is unset, which
    // is different from an empty string.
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
        {"sales", "Ventas", "/sales", G::Operacion, false, "sell.view"},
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
    // This has to stop the test on a mismatch, because the loop below indexes the expected rows by
    // the table's size and would read past their end.
    ASSERT_EQ(table.size(), std::size(expected));
    std::vector<QString> withScreens;
    for (size_t i = 0; i < table.size(); ++i) {
        const AppModule& m = table[i];
        const Row& row = expected[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(m.id, QString::fromUtf8(row.id));
        // Titles such as "Diagnóstico" hold accents, so the bytes are decoded as UTF-8 before
        // comparing.
        EXPECT_EQ(m.title, QString::fromUtf8(row.title));
        EXPECT_EQ(m.path, QString::fromUtf8(row.path));
        EXPECT_EQ(m.group, row.group);
        EXPECT_EQ(m.offline, row.offline);
        // The explicit optional gives both branches of the conditional a common type; a QString
        // and nullopt alone have none.
        EXPECT_EQ(m.permission,
                  row.permission ? std::optional<QString>(QString::fromUtf8(row.permission)) : std::nullopt);
        EXPECT_FALSE(m.enabled.has_value()); // no built-in module sets it
        EXPECT_FALSE(m.icon.isEmpty());
        // Whether an entry has a screen depends on the build, so the expected ids are gathered
        // here and not written out as a fixed list.
        if (m.component)
            withScreens.push_back(m.id);
    }

    // Registration takes the entries this build has screens for, in the table's order; a second
    // run replaces them in place. The dashboard is always there, so the fallback route exists.
    ModuleRegistry registry;
    registerCoreModules(registry);
    registerCoreModules(registry);
    EXPECT_EQ(ids(registry.getModules()), withScreens);
    // The registry was just shown to equal this list, so finding the dashboard here proves it is
    // registered too.
    EXPECT_NE(std::find(withScreens.begin(), withScreens.end(), QStringLiteral("dashboard")),
              withScreens.end());
    EXPECT_EQ(groupLabel(ModuleGroup::Principal), QStringLiteral("Principal"));
    EXPECT_EQ(groupLabel(ModuleGroup::Operacion), QStringLiteral("Operación"));
    EXPECT_EQ(groupLabel(ModuleGroup::Analisis), QStringLiteral("Análisis"));
    EXPECT_EQ(groupLabel(ModuleGroup::Sistema), QStringLiteral("Sistema"));
}
