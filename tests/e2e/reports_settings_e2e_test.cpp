// Reports and settings in the whole program against erp-sim: a branch renamed keeps its invoice
// settings on the server, and a past period's income statement shows the server's own figures.

#include "components/ui/figure_card.h"
#include "components/ui/input.h"
#include "components/ui/page_header.h"
#include "features/reports/reports_screen.h"
#include "features/settings/settings_screen.h"
#include "lib/dates.h"
#include "lib/json_util.h"
#include "lib/money.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Checks two screens against what erp-sim itself answers. The helpers fetch a branch or a profit
// and loss report in a separate session, without passing through the client. One test compares a
// branch before and after a rename made in the settings form; the other fetches last month's
// report and compares it with the cards on screen. In both, the server is read before the client
// signs in, so the expected values are fixed in advance.
class ReportsSettingsE2E : public ProgramTest {
protected:
    // Accepts the branch as a one-element array or as a bare object, and returns a copy because
    // the parsed answer dies with the call.
    json::object serverLocation(int id) {
        const auto session = sim().login();
        const json::value answer =
            sim().get("connector/api/business-location/" + std::to_string(id), session).json();
        const json::value& data = answer.at("data");
        return (data.is_array() ? data.as_array().at(0) : data).as_object();
    }
    // The range's dates go into the query string as they stand, so they must already be in the
    // form the server reads.
    json::object serverReport(const DateRange& range) {
        const auto session = sim().login();
        const std::string path = "connector/api/profit-loss-report?start_date=" + range.start.toStdString() +
                                 "&end_date=" + range.end.toStdString();
        return sim().get(path, session).json().at("data").as_object();
    }
};

// Formats the server's figure with fmtMoney so that it can be compared as text with what a card
// displays.
QString money(const json::object& report, const char* key) {
    return fmtMoney(Money::fromWire(Num(report.if_contains(key))));
}

} // namespace

TEST_F(ReportsSettingsE2E, ABranchRenamedKeepsItsInvoiceSettings) {
    const json::object before = serverLocation(2);
    // With a null scheme from the start, a save that dropped the setting would go unnoticed in the
    // comparison below.
    ASSERT_FALSE(before.at("invoice_scheme_id").is_null());
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/settings")));
    ASSERT_TRUE(clickButton(QStringLiteral("Sucursal Mixco")));
    // The fields fill once the branch's detail is read.
    ASSERT_NE(waitForWidget<ui::Input>([](ui::Input* i) {
                  return i->placeholderText() == QStringLiteral("Nombre de la sucursal *") &&
                         i->isEnabled() && i->text() == QStringLiteral("Sucursal Mixco");
              }),
              nullptr);
    ASSERT_TRUE(typeInto(QStringLiteral("Nombre de la sucursal *"), QStringLiteral("Mixco Roosevelt")));
    ASSERT_TRUE(clickButton(QStringLiteral("Guardar")));
    // The name field disappearing is the sign that the form has closed; reading the branch earlier
    // could catch it before the save.
    ASSERT_TRUE(waitForNoWidget<ui::Input>(
        [](ui::Input* i) { return i->placeholderText() == QStringLiteral("Nombre de la sucursal *"); }));

    const json::object after = serverLocation(2);
    EXPECT_EQ(after.at("name"), "Mixco Roosevelt");
    // None of these fields is edited here, so each must come back equal; the key is printed on
    // failure to tell which one was lost.
    for (const char* kept : {"invoice_scheme_id", "invoice_layout_id", "mobile", "email", "city", "landmark"})
        EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
}

TEST_F(ReportsSettingsE2E, APastPeriodShowsTheServersFigures) {
    // Kept in one variable so that the server query and the expected subtitle speak of the same
    // month.
    const DateRange period = lastMonth();
    const json::object expected = serverReport(period);
    // The seeded history covers the past year: a month of zeros would prove nothing.
    ASSERT_NE(Money::fromWire(Num(expected.if_contains("total_sell"))), Money());
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/reports")));
    ASSERT_TRUE(clickButton(QStringLiteral("Mes pasado")));
    auto* screen = waitForWidget<ReportsScreen>();
    ASSERT_NE(screen, nullptr);
    // Having figures is not enough, as they could belong to the period shown before the click. The
    // subtitle ties them to last month, and the dimming must be over.
    VDR_WAIT_TRUE(screen->figures().has_value() && !screen->isDimmed() &&
                  screen->header()->subtitle() == profitLossSubtitle(period));
    // Cards 0, 1 and 3 show server figures directly; card 2 is derived and checked separately
    // below.
    EXPECT_EQ(screen->figureCard(0)->value(), money(expected, "total_sell"));
    EXPECT_EQ(screen->figureCard(1)->value(), money(expected, "gross_profit"));
    EXPECT_EQ(screen->figureCard(3)->value(), money(expected, "net_profit"));
    // Cost is sales less gross profit: 1000 sold with 400 of gross profit gives 600. If gross
    // profit exceeds sales the difference is negative, and the card is expected to show zero.
    const Money cost = Money::fromWire(Num(expected.if_contains("total_sell"))) -
                       Money::fromWire(Num(expected.if_contains("gross_profit")));
    EXPECT_EQ(screen->figureCard(2)->value(), fmtMoney(cost.isNegative() ? Money() : cost));
}
