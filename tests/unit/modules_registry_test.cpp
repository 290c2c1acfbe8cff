/*
 * Checks the module registry's order, replacement, disabling and permission filter, plus the rule
 * that ties a path to its module. The registry tests fill a registry of their own with modules
 * from one small helper and reduce results to ids with another, so that content and order are
 * compared together.
 */
#include "core/modules/registry.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace vdr;

namespace {

// Without a permission the module is ungated. The enabled flag is left untouched, so a test can
// see what registration does with it.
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
    // Same id with a new path and group: it takes over the old slot, so "a" stays first and does
    // not move to the end.
    registry.registerModule(replacement);
    EXPECT_EQ(ids(registry.getModules()), (std::vector<QString>{"a", "b", "c"}));
    EXPECT_EQ(registry.getModule("a")->path, QStringLiteral("/a2"));
    EXPECT_EQ(registry.getModule("a")->enabled, true); // registration sets it

    AppModule off = module("b", "/b", ModuleGroup::Sistema);
    // An explicit false is kept; registration does not turn it back on.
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
    // Records what the predicate is asked: the ungated modules must not reach it, and the gated
    // ones come once each in registration order.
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

TEST(ModuleRegistry, PathsBelowAModuleBelongToIt) {
    EXPECT_TRUE(pathBelongsTo("/pos", "/pos"));
    EXPECT_TRUE(pathBelongsTo("/pos/x", "/pos"));
    // A shared prefix is not enough: after "/pos" the path must end or go on with a slash.
    EXPECT_FALSE(pathBelongsTo("/posx", "/pos"));
    EXPECT_FALSE(pathBelongsTo("/", "/dashboard"));
}
