// Contacts and ageing in the whole program against erp-sim: a customer created in the back office
// is found from the till, a customer's partly paid credit shows by age, and a cashier without
// the right to see sales has no ageing screen.

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "features/ageing/ageing_screen.h"
#include "features/contacts/contact_detail_modal.h"
#include "features/contacts/contacts_screen.h"
#include "features/contacts/new_contact_modal.h"
#include "lib/dates.h"
#include "support/pos_fixture.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTableView>
#include <algorithm>
#include <array>
#include <map>
#include <set>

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

namespace {

// The ids of the sales the server gives `who` for a customer's account (the account view's read).
std::set<qint64> accountSalesFor(ErpSimProcess& sim, const ErpSimProcess::Session& who, qint64 contact) {
    const std::string path = "connector/api/sell?contact_id=" + std::to_string(contact) +
                             "&start_date=" + iso(localToday().addDays(-730)).toStdString() +
                             "&end_date=" + iso(localToday()).toStdString() + "&per_page=500";
    const auto answer = sim.get(path, who);
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::set<qint64> ids;
    const json::value answerBody = answer.json();
    for (const json::value& sale : answerBody.at("data").as_array())
        ids.insert(sale.at("id").to_number<qint64>());
    return ids;
}

std::set<qint64> shownSales(const ContactDetailModal* detail) {
    std::set<qint64> ids;
    for (const AccountRow& row : detail->account().rows)
        ids.insert(row.id);
    return ids;
}

} // namespace

// Two people on one till: the cashier, allowed to see sales but only of branches 1 and 2, must see
// the customer's account the server gives them, not the one cached for the administrator before.
TEST_F(ContactsE2E, TheNextUserSeesOnlyWhatTheServerGivesThem) {
    sim().grant("Cajero", "sell.view");
    const auto admin = sim().login();
    const auto cashier = sim().login("cajero", "cajero123");
    // A customer with sales at branch 3, which the cashier may not see, and at the others.
    const auto all = sim().get(
        "connector/api/sell?per_page=-1&start_date=" + iso(localToday().addDays(-365)).toStdString(), admin);
    ASSERT_EQ(all.status, 200);
    std::map<qint64, std::set<qint64>> branchesOf;
    const json::value body = all.json(); // kept: a range-for over a temporary's member dangles
    for (const json::value& sale : body.at("data").as_array()) {
        const json::value& contact = sale.at("contact_id");
        if (contact.is_number() && contact.to_number<qint64>() > 1)
            branchesOf[contact.to_number<qint64>()].insert(sale.at("location_id").to_number<qint64>());
    }
    qint64 customer = 0;
    for (const auto& [contact, branches] : branchesOf)
        if (branches.count(3) && (branches.count(1) || branches.count(2)))
            customer = contact;
    ASSERT_GT(customer, 0);
    const auto contacts = sim().get("connector/api/contactapi?type=customer&per_page=-1", admin);
    ASSERT_EQ(contacts.status, 200) << contacts.body;
    QString name;
    const json::value contactsBody = contacts.json();
    for (const json::value& c : contactsBody.at("data").as_array())
        if (c.at("id").to_number<qint64>() == customer)
            name = toQString(c.at("name").as_string());
    ASSERT_FALSE(name.isEmpty());
    const std::set<qint64> adminSees = accountSalesFor(sim(), admin, customer);
    const std::set<qint64> cashierSees = accountSalesFor(sim(), cashier, customer);
    ASSERT_NE(adminSees, cashierSees);

    auto openAccount = [&]() -> ContactDetailModal* {
        if (!openModule(QStringLiteral("/contacts")))
            return nullptr;
        auto* screen = waitForWidget<ContactsScreen>();
        if (!screen)
            return nullptr;
        screen->setSearch(name);
        int row = -1;
        const bool found = QTest::qWaitFor(
            [&] {
                for (int r = 0; r < screen->model().rowCount() && row < 0; ++r)
                    if (screen->model().contactAt(r).id() == customer)
                        row = r;
                return row >= 0;
            },
            kWaitMs);
        if (!found)
            return nullptr;
        screen->list()->list()->activateRow(row);
        return screen->detailModal();
    };
    ASSERT_TRUE(signIn("admin", "admin123"));
    ContactDetailModal* detail = openAccount();
    ASSERT_TRUE(detail);
    // The account view lists the sales that make the account (the server may give a few more,
    // such as parked ones): what it shows is the administrator's, including some the cashier may
    // not see.
    const auto within = [](const std::set<qint64>& shown, const std::set<qint64>& allowed) {
        return !shown.empty() && std::includes(allowed.begin(), allowed.end(), shown.begin(), shown.end());
    };
    VDR_WAIT_TRUE_T(!detail->isLoading() && within(shownSales(detail), adminSees), kWaitMs);
    const std::set<qint64> adminShown = shownSales(detail);
    ASSERT_FALSE(within(adminShown, cashierSees)); // else the check below would prove nothing
    detail->close();
    settleProgram();
    ASSERT_TRUE(clickButton(QStringLiteral("Cerrar sesión")));

    ASSERT_TRUE(signIn("cajero", "cajero123"));
    detail = openAccount();
    ASSERT_TRUE(detail);
    // The cashier's own read, never the administrator's copy (which, fresh, would stay on show).
    VDR_WAIT_TRUE_T(!detail->isLoading() && within(shownSales(detail), cashierSees), kWaitMs);
    EXPECT_NE(shownSales(detail), adminShown);
}

namespace {

// An amount of the sim's records ("125.5000" or a number) in whole cents.
qint64 centsOf(const json::value& v) {
    const double major = v.is_string()
                             ? QString::fromUtf8(v.get_string().data(), int(v.get_string().size())).toDouble()
                             : v.to_number<double>();
    return qRound64(major * 100);
}

struct ServerAgeing {
    std::array<qint64, 4> buckets{};
    std::map<qint64, qint64> byContact;
    qint64 total = 0;
    int salesThisYear = 0;
};

// What the sim's own records say is still owed, by age: its final sales less their payments.
ServerAgeing ageingOnTheServer(ErpSimProcess& sim, const ErpSimProcess::Session& who) {
    ServerAgeing out;
    const auto all = sim.get("connector/api/sell?per_page=-1", who);
    EXPECT_EQ(all.status, 200) << all.body;
    const QDate today = localToday();
    const json::value body = all.json(); // kept: a range-for over a temporary's member dangles
    for (const json::value& sale : body.at("data").as_array()) {
        const json::object& s = sale.as_object();
        const QDate date =
            QDate::fromString(toQString(s.at("transaction_date").as_string()).left(10), Qt::ISODate);
        if (date.daysTo(today) <= 365)
            ++out.salesThisYear;
        const json::value* quotation = s.if_contains("is_quotation");
        if (toQString(s.at("status").as_string()) != QStringLiteral("final") ||
            (quotation && quotation->is_number() && quotation->to_number<int>() == 1) ||
            s.at("payment_status") == "paid")
            continue;
        qint64 balance = centsOf(s.at("final_total"));
        for (const json::value& line : s.at("payment_lines").as_array()) {
            const json::value* back = line.as_object().if_contains("is_return");
            if (!(back && back->is_number() && back->to_number<int>() == 1))
                balance -= centsOf(line.at("amount"));
        }
        if (balance <= 0)
            continue;
        const qint64 age = date.daysTo(today);
        const int bucket = age <= 30 ? 0 : age <= 60 ? 1 : age <= 90 ? 2 : 3;
        out.buckets[size_t(bucket)] += balance;
        const json::value& contact = s.at("contact_id");
        out.byContact[contact.is_number() ? contact.to_number<qint64>() : 0] += balance;
        out.total += balance;
    }
    return out;
}

} // namespace

// A year of more than 2000 sales with debts in every bucket: each bucket, each row and the total
// are what the server holds, and nothing claims the list was cut.
TEST_F(ContactsE2E, AgeingHoldsEveryDebtTheServerHolds) {
    const ServerAgeing expected = ageingOnTheServer(sim(), sim().login());
    ASSERT_GT(expected.salesThisYear, 2000);
    for (qint64 bucket : expected.buckets)
        ASSERT_GT(bucket, 0);

    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/ageing")));
    auto* screen = waitForWidget<AgeingScreen>();
    ASSERT_TRUE(screen);
    VDR_WAIT_TRUE_T(screen->model().rowCount() > 0, kWaitMs);
    const AgeingResult& shown = screen->result();
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(shown.bucketTotals[size_t(b)].cents(), expected.buckets[size_t(b)]) << "bucket " << b;
    EXPECT_EQ(shown.grandTotal.cents(), expected.total);
    std::map<qint64, qint64> rows;
    for (const CustomerAgeing& row : shown.rows)
        rows[row.contactId] = row.total.cents();
    EXPECT_EQ(rows, expected.byContact);
    EXPECT_FALSE(screen->cappedNotice()->isVisible());
}

// "Abonar" from an ageing row: the row, its bucket and the total go down by the payment at once,
// and stay right when the screen is left and opened again.
TEST_F(ContactsE2E, AgeingFollowsAPaymentMadeFromIt) {
    ASSERT_TRUE(signIn("admin", "admin123"));
    ASSERT_TRUE(openModule(QStringLiteral("/ageing")));
    auto* screen = waitForWidget<AgeingScreen>();
    ASSERT_TRUE(screen);
    VDR_WAIT_TRUE_T(screen->model().rowCount() > 0, kWaitMs);
    // The largest debtor's row, and its account.
    const CustomerAgeing before = screen->model().rowAt(0);
    ASSERT_GT(before.contactId, 0);
    const Money totalBefore = screen->result().grandTotal;
    screen->tableView()->clicked(screen->model().index(0, 0));
    ContactDetailModal* detail = screen->detailModal();
    ASSERT_TRUE(detail->isOpen());
    VDR_WAIT_TRUE_T(!detail->isLoading() && !detail->account().rows.empty(), kWaitMs);
    int payable = -1;
    for (int r = 0; r < int(detail->account().rows.size()) && payable < 0; ++r)
        if (detail->account().rows[size_t(r)].canPay)
            payable = r;
    ASSERT_GE(payable, 0);
    detail->movements()->triggerAction(payable, QStringLiteral("abonar"));
    ASSERT_TRUE(typeInto(QStringLiteral("Monto"), QStringLiteral("1.25")));
    ASSERT_TRUE(clickButton(QStringLiteral("Registrar pago")));

    const Money paid = Money::fromCents(125);
    auto rowTotal = [&]() -> std::optional<Money> {
        for (int r = 0; r < screen->model().rowCount(); ++r)
            if (screen->model().rowAt(r).contactId == before.contactId)
                return screen->model().rowAt(r).total;
        return std::nullopt;
    };
    VDR_WAIT_TRUE_T(screen->result().grandTotal == totalBefore - paid, kWaitMs);
    EXPECT_EQ(rowTotal(), before.total - paid);
    detail->close();

    ASSERT_TRUE(openModule(QStringLiteral("/contacts")));
    ASSERT_TRUE(openModule(QStringLiteral("/ageing")));
    screen = waitForWidget<AgeingScreen>();
    ASSERT_TRUE(screen);
    VDR_WAIT_TRUE_T(screen->model().rowCount() > 0, kWaitMs);
    EXPECT_EQ(screen->result().grandTotal, totalBefore - paid);
    EXPECT_EQ(rowTotal(), before.total - paid);
}
