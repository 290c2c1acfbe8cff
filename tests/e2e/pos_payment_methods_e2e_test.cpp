// The payment methods and card terminals of the branch on a sale screen that opened while the
// server was gone: the fallback methods and no terminals at first, the branch's own as soon as the
// server is back, and a card sale then books the card to the branch's account for it.

#include "components/ui/select.h"
#include "features/pos/checkout.h"
#include "features/pos/pos_sale.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "lib/connectivity.h"
#include "lib/query/query_client.h"
#include "support/await_task.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QLabel>
#include <algorithm>

using namespace vdr;
using namespace vdr::test;

namespace {

class PosPaymentMethodsE2E : public ProgramTest {
protected:
    static bool offers(const PosSale* sale, const char* method) {
        const std::vector<MethodOption>& methods = sale->checkout().methods();
        return std::any_of(methods.begin(), methods.end(),
                           [method](const MethodOption& m) { return m.value == QLatin1String(method); });
    }
    static std::string str(const boost::json::value& v) { return std::string(v.as_string()); }
};

} // namespace

TEST_F(PosPaymentMethodsE2E, MethodsAndTerminalsMissedWhileTheServerWasGoneArriveWhenItIsBack) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1")));
    // Out of the point of sale, on a device that keeps nothing of the branch's methods or terminals.
    ASSERT_TRUE(openModule(QStringLiteral("/sales")));
    queryClient().remove(QueryKey{"location"});
    queryClient().remove(QueryKey{"terminals"});
    sim().down();
    useConnectivity().markDown();

    ASSERT_TRUE(openModule(QStringLiteral("/pos")));
    PosSale* sale = waitForWidget<PosSale>();
    ASSERT_TRUE(sale);
    VDR_WAIT_TRUE_T(queryClient().state(QueryKey{"location", 1}) &&
                        queryClient().state(QueryKey{"location", 1})->status == QueryStatus::Error,
                    kWaitMs);
    EXPECT_EQ(sale->checkout().methods(), FALLBACK_METHODS());
    EXPECT_TRUE(sale->checkout().terminals().empty());

    sim().up();
    ASSERT_TRUE(awaitTask(useConnectivity().check()));
    VDR_WAIT_TRUE_T(offers(sale, "bank_transfer"), kWaitMs);
    VDR_WAIT_TRUE_T(!sale->checkout().terminals().empty(), kWaitMs);
    const std::vector<TerminalOption>& terminals = sale->checkout().terminals();
    EXPECT_TRUE(std::any_of(terminals.begin(), terminals.end(), [](const TerminalOption& t) {
        return t.name == QStringLiteral("Terminal Caja 1");
    }));

    ASSERT_TRUE(QTest::qWaitFor([&] { return sale->model().catalog().size() > 1000; }, kWaitMs));
    ASSERT_TRUE(scan(QStringLiteral("VD00001")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sale->model().ticket().lines().size() == 1; }, kWaitMs));
    sim().clearRequestLog();
    ASSERT_TRUE(clickButton(QStringLiteral("Cobrar")));
    auto* method = waitForWidget<ui::Select>(QStringLiteral("paymentMethod0"));
    ASSERT_TRUE(method);
    const int card = method->findText(QStringLiteral("Tarjeta"));
    ASSERT_GE(card, 0);
    method->setFocus(Qt::MouseFocusReason);
    method->setCurrentIndex(card);
    ASSERT_TRUE(clickButton(QStringLiteral("Confirmar pago")));
    VDR_WAIT_EQ_T(sale->ticketColumn()->flashLine()->text(), QStringLiteral("Venta cobrada con éxito."),
                  kWaitMs);

    boost::json::array posts;
    for (const boost::json::value& r : sim().requestLog(50, "^/connector/api/sell$"))
        if (str(r.at("method")) == "POST")
            posts.push_back(r);
    ASSERT_EQ(posts.size(), 1u);
    const boost::json::value body = boost::json::parse(str(posts[0].at("body")));
    const boost::json::value& payment = body.at("sells").at(0).at("payments").at(0);
    EXPECT_EQ(str(payment.at("method")), "card");
    EXPECT_EQ(payment.at("account_id"), boost::json::value(4)); // the branch's card account
}
