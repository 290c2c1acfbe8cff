// Contacts and ageing in the whole program against erp-sim: a customer created in the back office
// is found from the till, a customer's partly paid credit shows by age, and a cashier without
// the right to see sales has no ageing screen.

#include "components/ui/action_list.h"
#include "features/ageing/ageing_screen.h"
#include "features/contacts/contacts_screen.h"
#include "features/contacts/new_contact_modal.h"
#include "lib/dates.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QAbstractButton>

using namespace vdr;
using namespace vdr::test;

namespace {

class ContactsE2E : public ProgramTest {};

bool listHolds(ui::ActionList* list, const QString& text) {
    for (int r = 0; list && list->model() && r < list->model()->rowCount(); ++r)
        if (list->rowName(r).contains(text))
            return true;
    return false;
}

} // namespace

TEST_F(ContactsE2E, ACustomerCreatedHereIsFoundAtTheTill) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/contacts")));
    auto* screen = waitForWidget<ContactsScreen>();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(clickButton(QStringLiteral("Nuevo cliente")));
    ASSERT_TRUE(typeInto(QStringLiteral("Nombre *"), QStringLiteral("Rosalia")));
    ASSERT_TRUE(typeInto(QStringLiteral("Apellido"), QStringLiteral("Quinonez Tzul")));
    ASSERT_TRUE(clickButton(QStringLiteral("Guardar")));
    VDR_WAIT_TRUE_T(!screen->newContactModal()->isOpen(), kWaitMs);
    const json::array posts = sim().requestLog(5, "contactapi");
    ASSERT_FALSE(posts.empty());
    // The tab lists the new customer once it has read again.
    screen->setSearch(QStringLiteral("Tzul"));
    VDR_WAIT_EQ_T(screen->model().rowCount(), 1, kWaitMs);

    ASSERT_TRUE(openRegister(QStringLiteral("Central Zona 1"), QStringLiteral("100")));
    auto* bar = waitForWidget<QAbstractButton>(QStringLiteral("customerBar"));
    ASSERT_TRUE(bar);
    QTest::mouseClick(bar, Qt::LeftButton);
    ASSERT_TRUE(typeInto(QStringLiteral("Nombre del cliente…"), QStringLiteral("Quinonez")));
    auto* results = waitForWidget<ui::ActionList>(QStringLiteral("customerResults"));
    ASSERT_TRUE(results);
    VDR_WAIT_TRUE_T(listHolds(results, QStringLiteral("Rosalia Quinonez Tzul")), kWaitMs);
}

TEST_F(ContactsE2E, AgeingOfACustomerWithPartialPayments) {
    const auto admin = sim().login();
    const auto created = sim().request("POST", "connector/api/contactapi",
                                       json::object{{"type", "customer"},
                                                    {"first_name", "Marta"},
                                                    {"last_name", "Abonos Parciales"},
                                                    {"mobile", "+50255501234"}},
                                       &admin);
    ASSERT_EQ(created.status, 200) << created.body;
    const qint64 contact = created.json().at("data").at("id").to_number<qint64>();
    // A credit sale of Q 50.00 forty days ago with Q 20.00 paid at once, and a later Q 5.00.
    const QString when = iso(localToday().addDays(-40)) + QStringLiteral(" 10:00:00");
    json::object sale{
        {"location_id", 1},
        {"contact_id", contact},
        {"transaction_date", when.toStdString()},
        {"status", "final"},
        {"products", json::array{json::object{
                         {"product_id", 1}, {"variation_id", 1}, {"quantity", 10}, {"unit_price", 5}}}},
        {"payments", json::array{json::object{{"amount", 20}, {"method", "cash"}}}}};
    const auto sold =
        sim().request("POST", "connector/api/sell", json::object{{"sells", json::array{sale}}}, &admin);
    ASSERT_EQ(sold.status, 200) << sold.body;
    const qint64 saleId = sim().lastTransactionId();
    const auto paid =
        sim().request("POST", "connector/api/transaction/" + std::to_string(saleId) + "/payment",
                      json::object{{"amount", 5}, {"method", "cash"}}, &admin);
    ASSERT_EQ(paid.status, 200) << paid.body;

    ASSERT_TRUE(signIn("gerente", "gerente123"));
    ASSERT_TRUE(openModule(QStringLiteral("/ageing")));
    auto* screen = waitForWidget<AgeingScreen>();
    ASSERT_TRUE(screen);
    auto rowOf = [&]() -> int {
        for (int r = 0; r < screen->model().rowCount(); ++r)
            if (screen->model().rowAt(r).contactId == contact)
                return r;
        return -1;
    };
    VDR_WAIT_TRUE_T(rowOf() >= 0, kWaitMs);
    const int row = rowOf();
    EXPECT_EQ(screen->model().rowAt(row).name, QStringLiteral("Marta Abonos Parciales"));
    EXPECT_EQ(screen->model().index(row, AgeingTableModel::Bucket1).data().toString(),
              QStringLiteral("Q 25.00"));
    EXPECT_EQ(screen->model().index(row, AgeingTableModel::Total).data().toString(),
              QStringLiteral("Q 25.00"));
    EXPECT_EQ(screen->model().index(row, AgeingTableModel::Bucket0).data().toString(), QStringLiteral("—"));
}

TEST_F(ContactsE2E, ACashierWithoutSalesRightsHasNoAgeing) {
    ASSERT_TRUE(signIn("cajero", "cajero123"));
    ASSERT_TRUE(waitForWidget<QAbstractButton>(QStringLiteral("nav-contacts")));
    EXPECT_TRUE(waitForNoWidget<QAbstractButton>(
        [](QAbstractButton* b) { return b->objectName() == QStringLiteral("nav-ageing"); }));
    EXPECT_TRUE(waitForNoWidget<QAbstractButton>(
        [](QAbstractButton* b) { return b->text() == QStringLiteral("Saldo antigüedad"); }));
}
