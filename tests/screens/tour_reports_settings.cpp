// Reportes and Configuraciones: the income statement loading, with its chart, from the saved copy
// and failed; the settings cards and the branch dialog.

// The shared tour header leans on these being seen first.
#include "components/ui/button.h"
#include "components/ui/figure_card.h"
#include "components/ui/input.h"
#include "features/dashboard/dashboard_widgets.h"
#include "features/reports/profit_loss_query.h"
#include "features/reports/reports_screen.h"
#include "features/settings/branch_dialog.h"
#include "features/settings/settings_screen.h"
#include "host/app_identity.h"
#include "lib/query/query_client.h"
#include "tour_support.h"

#include <QPushButton>
#include <QScrollArea>

namespace vdr::tour {
namespace {

// Shows the income statement and the settings in each state of kReportSettingsShots. openReports
// and openSettings sign in, navigate and wait for content, while the loading and error shots
// navigate by themselves so as not to wait for figures that are held back or refused. The path
// below is shared by the delay, the failure and the dropped connections set on the simulator. The
// cached shot needs a full visit first, since that is what leaves a saved copy to fall back on.
constexpr char kReportPath[] = "/connector/api/profit-loss-report";

ReportsScreen* reports(Tour& t) {
    return t.app().shell() ? qobject_cast<ReportsScreen*>(t.app().shell()->currentScreen()) : nullptr;
}
SettingsScreen* settingsScreen(Tour& t) {
    return t.app().shell() ? qobject_cast<SettingsScreen*>(t.app().shell()->currentScreen()) : nullptr;
}

void openReports(Tour& t) {
    t.signIn("admin", "admin123");
    t.open("/reports");
    // Figures alone are not enough: the screen can hold them while dimmed, so the wait also asks
    // for it to be undimmed.
    VDR_WAIT_TRUE_T(reports(t) && reports(t)->figures() && !reports(t)->isDimmed(), kWait);
    t.settle();
}

void openSettings(Tour& t) {
    t.signIn("admin", "admin123");
    t.open("/settings");
    VDR_WAIT_TRUE_T(settingsScreen(t) && !settingsScreen(t)->branchChips().empty(), kWait);
    t.settle(600);
}

const std::vector<Shot> kReportSettingsShots{
    {"90-reports", openReports},
    {"90b-reports-minimum-size",
     [](Tour& t) {
         t.app().resize(host::kMinimumWindowSize);
         openReports(t);
         expectNothingCut(t, reports(t));
     }},
    {"91-reports-loading",
     [](Tour& t) {
         t.signIn("admin", "admin123");
         // Set between sign-in and navigation, so the report's own request is the one held back.
         t.sim().delayNext(kReportPath, 2500);
         t.open("/reports");
     },
     [](Tour& t) {
         VDR_WAIT_TRUE_T(reports(t) && reports(t)->figures(), kWait);
     }},
    {"92-reports-cached",
     [](Tour& t) {
         openReports(t);
         // Leaves the screen so that opening it again below starts a new read.
         t.open("/dashboard");
         // The figures held in memory go; only the saved copy is left when the server is out of reach.
         queryClient().remove(QueryKey{"pl-month"});
         // Dropped requests get no answer at all, unlike the 500 of the error shot, so the client
         // sees a lost connection. Four of them cover retries.
         t.sim().dropNext(kReportPath, 4);
         t.open("/reports");
         // fromCache() proves that the figures come from the saved copy and not from a request
         // that got through.
         VDR_WAIT_TRUE_T(reports(t) && reports(t)->figures() && reports(t)->query().fromCache(), kWait);
         t.settle();
     }},
    {"93-reports-error",
     [](Tour& t) {
         t.sim().failNext(kReportPath, 500, 4);
         t.signIn("admin", "admin123");
         t.open("/reports");
         t.settle(1200);
     }},
    {"94-settings", openSettings},
    {"94b-settings-minimum-size",
     [](Tour& t) {
         t.app().resize(host::kMinimumWindowSize);
         openSettings(t);
         expectNothingCut(t, settingsScreen(t));
     }},
    {"95-settings-branch-dialog",
     [](Tour& t) {
         openSettings(t);
         // front() needs a non-empty list, which the wait in openSettings has made sure of.
         settingsScreen(t)->branchChips().front()->click();
         // The branch's details arrive after the dialog opens; without this wait the picture could
         // show it half filled.
         VDR_WAIT_TRUE_T(settingsScreen(t)->branchDialog().detailLoaded(), kWait);
         t.settle(600);
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(ReportsSettings, ScreenTour, ::testing::ValuesIn(kReportSettingsShots), shotName);

} // namespace vdr::tour
