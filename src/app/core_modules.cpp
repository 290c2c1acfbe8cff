/*
 * Lists the built-in screens and enters them in the module registry, from which the shell takes
 * its links and screens. Each table row carries a factory instead of a widget, so registering
 * builds no screen; the shell calls the factory when its route() first needs that module.
 * Registration also hands the contacts feature a function that opens the sales payment dialog,
 * which joins the two features here.
 */
#include "app/core_modules.h"

#include "features/ageing/ageing_screen.h"
#include "features/contacts/contact_detail_modal.h"
#include "features/contacts/contacts_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/diagnostics/diagnostics_screen.h"
#include "features/expenses/expenses_screen.h"
#include "features/pos/pos_screen.h"
#include "features/products/products_screen.h"
#include "features/purchases/purchases_screen.h"
#include "features/reports/reports_screen.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/sales_screen.h"
#include "features/settings/settings_screen.h"
#include "features/stock/stock_screens.h"
#include "features/users/users_screen.h"

namespace vdr {

namespace {

// A contact's account offers "Abonar" through the sales module's payment dialog; the dialog goes
// away once it closes, after telling the account to read its transactions again.
void openPaymentDialog(QWidget* owner, qint64 transactionId, std::function<void()> paid) {
    auto* dialog = new AddPaymentModal(transactionId, owner);
    // The dialog is the connection's context, so the callback is dropped along with it. paid()
    // runs before close(), while the dialog still exists.
    QObject::connect(dialog, &AddPaymentModal::paid, dialog, [dialog, paid = std::move(paid)] {
        paid();
        dialog->close();
    });
    // Deleted later because the signal comes from the dialog itself, whose code is still running
    // at that point.
    QObject::connect(dialog, &AddPaymentModal::closed, dialog, &QObject::deleteLater);
}

// Each call of the returned function makes a new widget without a parent; the shell's layout
// adopts it when route() mounts it.
template <typename Screen> std::function<QWidget*()> screen() {
    return [] {
        return new Screen();
    };
}

} // namespace

std::vector<AppModule> coreModuleTable() {
    using G = ModuleGroup;
    // Ids and paths are used outside this table. The shell names a link after its id ("nav-sales")
    // and, if a screen has no object name, the screen too ("salesScreen"). It falls back to
    // "/dashboard" and picks the POS layout for paths starting with "/pos", so those two paths
    // must change in both places.
    return {
        {"pos", "Punto de venta", "barcode-scan", "/pos", screen<PosScreen>(), {}, G::Principal},
        {"dashboard",
         "Inicio",
         "view-dashboard",
         "/dashboard",
         screen<DashboardScreen>(),
         {},
         G::Principal,
         true},
        // The whole sales history and its payments are for whoever may see sales.
        {"sales", "Ventas", "cart", "/sales", screen<SalesScreen>(), QStringLiteral("sell.view"),
         G::Operacion},
        {"products", "Productos", "package-variant", "/products", screen<ProductsScreen>(), {}, G::Operacion},
        {"contacts",
         "Contactos",
         "account-multiple-outline",
         "/contacts",
         screen<ContactsScreen>(),
         {},
         G::Operacion},
        {"purchases", "Compras", "truck", "/purchases", screen<PurchasesScreen>(), {}, G::Operacion},
        {"stock-transfer",
         "Transferencias",
         "swap-horizontal",
         "/stock-transfer",
         screen<StockTransferScreen>(),
         {},
         G::Operacion},
        {"stock-adjustment",
         "Ajuste de stock",
         "database",
         "/stock-adjustment",
         screen<StockAdjustmentScreen>(),
         {},
         G::Operacion},
        {"expenses", "Gastos", "wallet", "/expenses", screen<ExpensesScreen>(), {}, G::Operacion},
        {"ageing", "Saldo antigüedad", "clock", "/ageing", screen<AgeingScreen>(),
         QStringLiteral("sell.view"), G::Analisis},
        {"reports", "Reportes", "chart-bar", "/reports", screen<ReportsScreen>(),
         QStringLiteral("profit_loss_report.view"), G::Analisis, true},
        {"users", "Usuarios", "account-multiple", "/users", screen<UsersScreen>(), {}, G::Sistema},
        {"settings", "Configuraciones", "settings", "/settings", screen<SettingsScreen>(), {}, G::Sistema},
        {"diagnostics",
         "Diagnóstico",
         "stethoscope",
         "/diagnostics",
         screen<DiagnosticsScreen>(),
         {},
         G::Sistema,
         true},
    };
}

// The component test reads an empty std::function as false; screen<T>() always gives a filled one.
void registerCoreModules(ModuleRegistry& registry) {
    ContactDetailModal::setPaymentOpener(openPaymentDialog);
    // An entry without a screen in this build is not registered.
    for (const AppModule& module : coreModuleTable())
        if (module.component)
            registry.registerModule(module);
}

} // namespace vdr
