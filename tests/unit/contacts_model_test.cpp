/*
 * Tests the functions behind the contact screens: cache keys, list search, the body and answer of
 * a save, the fill-in from the tax register, and the account summary of a contact's transactions.
 * The inputs are JSON built in place and wrapped in Contact or Record, so nothing here sets up a
 * server or a client. The form cases reuse one form across several checks, so a later check
 * depends on the fields the earlier ones set.
 */
#include "features/contacts/contact_account.h"
#include "features/contacts/contacts_model.h"
#include "lib/errors.h"

#include <gtest/gtest.h>

using namespace vdr;

namespace {

Contact contact(json::object o) {
    return Contact(o);
}

// Takes the place of the number generator handed to buildNewContact. A fixed tail makes the
// resulting mobile comparable: the prefix "+502" gives "+50255550000".
QString fixedPhone(const QString& prefix) {
    return prefix + QStringLiteral("55550000");
}

Record tx(json::object o) {
    return Record(o);
}

} // namespace

// Hashes are compared because distinct key objects could still land on one cache entry if they
// hashed alike.
TEST(ContactsModel, CustomerAndSupplierListsNeverShareAKey) {
    EXPECT_NE(QueryClient::hashKey(contactListKey(ContactKind::Customer)),
              QueryClient::hashKey(contactListKey(ContactKind::Supplier)));
    EXPECT_NE(QueryClient::hashKey(dupCheckKey(ContactKind::Customer)),
              QueryClient::hashKey(contactListKey(ContactKind::Customer)));
    // The same id 5 on both sides shows that the kind is part of the key; with the id alone,
    // customer 5 and supplier 5 would share one entry.
    EXPECT_NE(QueryClient::hashKey(contactTxKey(ContactKind::Customer, 5)),
              QueryClient::hashKey(contactTxKey(ContactKind::Supplier, 5)));
    // Saving a contact marks the tab stale: its list and its duplicate check share the prefix.
    EXPECT_TRUE(
        QueryClient::matches(dupCheckKey(ContactKind::Supplier), contactListKey(ContactKind::Supplier)));
}

TEST(ContactsModel, SearchMatchesNameBusinessPhoneAndCodeInServerOrder) {
    const std::vector<Contact> all = {
        contact({{"id", 1}, {"name", "Ana López"}, {"mobile", "55551234"}}),
        contact({{"id", 2}, {"name", "x"}, {"supplier_business_name", "Distribuidora ANA"}}),
        contact({{"id", 3}, {"name", "Beto"}, {"contact_id", 12345678}}),
        contact({{"id", 4}, {"name", "Carla"}, {"email", "ana@x.gt"}}), // e-mail is not searched
    };
    auto ids = [](const std::vector<Contact>& cs) {
        std::vector<qint64> out;
        for (const Contact& c : cs)
            out.push_back(c.id());
        return out;
    };
    // Matching ignores case. Contact 1 is found by its name and contact 2 by its business name,
    // while Carla has "ana" only in her e-mail and stays out.
    EXPECT_EQ(ids(filterContacts(all, QStringLiteral("ANA"))), (std::vector<qint64>{1, 2}));
    EXPECT_EQ(ids(filterContacts(all, QStringLiteral("5555"))), (std::vector<qint64>{1}));
    // The code arrives as the JSON number 12345678 and is still searched as text, anywhere inside
    // it and not just from its start.
    EXPECT_EQ(ids(filterContacts(all, QStringLiteral("345"))), (std::vector<qint64>{3}));
    // An empty search filters nothing and keeps the order of the input.
    EXPECT_EQ(ids(filterContacts(all, QString())), (std::vector<qint64>{1, 2, 3, 4}));
    // The business name takes precedence over the plain name "x" as the title.
    EXPECT_EQ(contactCard(all[1]).title, QStringLiteral("Distribuidora ANA"));
    EXPECT_EQ(contactCard(all[2]).code, QStringLiteral("12345678"));
    EXPECT_EQ(noContactsText(ContactKind::Supplier), QStringLiteral("No hay proveedores que coincidan."));
}

TEST(ContactsModel, NewContactBodyFollowsTheForm) {
    NewContactForm f;
    f.nit = QStringLiteral(" 1234567-8 ");
    f.firstName = QStringLiteral(" Ana ");
    f.lastName = QStringLiteral("  ");
    f.businessName = QStringLiteral("ignored for a person");
    f.prefix = QStringLiteral("+502");
    f.email = QStringLiteral(" a@b.gt ");
    // No phone was typed, so the mobile comes from the generator and the prefix. Comparing the
    // whole object also proves which keys are absent: the blank last name and the business name of
    // a person are not sent. The NIT goes out twice, trimmed as "1234567-8" for tax_number and
    // reduced to "12345678" for contact_id.
    json::object body = buildNewContact(f, ContactKind::Customer, fixedPhone).toJson();
    EXPECT_EQ(body, (json::object{{"type", "customer"},
                                  {"contact_type", "individual"},
                                  {"first_name", "Ana"},
                                  {"mobile", "+50255550000"},
                                  {"email", "a@b.gt"},
                                  {"tax_number", "1234567-8"},
                                  {"contact_id", "12345678"}}));

    // Only the outer spaces of a typed phone are removed; the one inside stays, and the prefix is
    // not added.
    f.phone = QStringLiteral(" 5555 1234 ");
    EXPECT_EQ(buildNewContact(f, ContactKind::Customer, fixedPhone).mobile, QStringLiteral("5555 1234"));
    // The typed phone is still in the form here, so this shows that noPhone wins over it and that
    // the generator gets the current prefix.
    f.noPhone = true;
    f.prefix = QStringLiteral("+503");
    EXPECT_EQ(buildNewContact(f, ContactKind::Customer, fixedPhone).mobile, QStringLiteral("+50355550000"));

    // Both personal names are filled in on purpose, to show that they cannot stand in for a
    // missing business name.
    NewContactForm biz;
    biz.entity = defaultEntity(ContactKind::Supplier);
    biz.firstName = QStringLiteral("Ana");
    biz.lastName = QStringLiteral("López");
    EXPECT_FALSE(canSaveContact(biz)); // the business name is what is required
    biz.businessName = QStringLiteral(" Ferretería El Sol ");
    ASSERT_TRUE(canSaveContact(biz));
    body = buildNewContact(biz, ContactKind::Supplier, fixedPhone).toJson();
    // The trimmed business name fills both first_name and supplier_business_name. The typed last
    // name "López" is dropped, and an empty NIT leaves its key out instead of sending an empty
    // string.
    EXPECT_EQ(body.at("first_name"), "Ferretería El Sol");
    EXPECT_EQ(body.at("supplier_business_name"), "Ferretería El Sol");
    EXPECT_EQ(body.at("type"), "supplier");
    EXPECT_FALSE(body.contains("last_name"));
    EXPECT_FALSE(body.contains("tax_number"));
}

TEST(ContactsModel, DuplicateNitIsFoundByItsDigits) {
    const std::vector<Contact> loaded = {
        contact({{"id", 1}, {"name", "Otro"}, {"tax_number", "999"}}),
        contact({{"id", 2}, {"name", "Ana"}, {"tax_number", "1234567-8"}}),
        contact({{"id", 3}, {"name", "Ana bis"}, {"tax_number", "12345678"}}),
    };
    // Contacts 2 and 3 both reduce to the digits 12345678, so the first in list order is returned.
    // The typed form may carry the dash or not.
    EXPECT_EQ(findDuplicateNit(loaded, QStringLiteral("12345678"))->id(), 2);
    EXPECT_EQ(findDuplicateNit(loaded, QStringLiteral("1234567-8"))->id(), 2);
    // "CF" has no digits to compare, so it must not count as anyone's duplicate.
    EXPECT_FALSE(findDuplicateNit(loaded, QStringLiteral("CF")).has_value());
    EXPECT_FALSE(findDuplicateNit({}, QStringLiteral("12345678")).has_value());
}

TEST(ContactsModel, RegisterAnswerFillsOnlyWhatItReturned) {
    NewContactForm f;
    f.firstName = QStringLiteral("typed");
    f.email = QStringLiteral("kept@x.gt");
    // The values are positional and have to follow the order NitResult declares. The trailing
    // nullopt entries are details the register did not return.
    NitResult person{true,
                     QStringLiteral("LÓPEZ PÉREZ, ANA MARÍA"),
                     QStringLiteral("ANA"),
                     QStringLiteral("MARÍA"),
                     QStringLiteral("LÓPEZ"),
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt};
    auto msg = applyNitResult(f, person, false);
    EXPECT_EQ(f.firstName, QStringLiteral("ANA"));
    // The second given name joins the surname in the last name field: "MARÍA" and "LÓPEZ" become
    // "MARÍA LÓPEZ". The e-mail typed earlier survives because the answer brought none.
    EXPECT_EQ(f.lastName, QStringLiteral("MARÍA LÓPEZ"));
    EXPECT_EQ(f.email, QStringLiteral("kept@x.gt"));
    EXPECT_EQ(msg->text, QStringLiteral("SAT: LÓPEZ PÉREZ, ANA MARÍA"));
    EXPECT_TRUE(msg->success);

    NewContactForm g;
    g.firstName = QStringLiteral("keep");
    NitResult business;
    business.found = true;
    business.businessName = QStringLiteral("EL SOL, S.A.");
    // With no personal names in the answer, the typed first name stays, and the message shows the
    // business name because there is no tax name.
    msg = applyNitResult(g, business, false);
    EXPECT_EQ(g.firstName, QStringLiteral("keep"));
    EXPECT_EQ(g.businessName, QStringLiteral("EL SOL, S.A."));
    EXPECT_EQ(msg->text, QStringLiteral("SAT: EL SOL, S.A."));

    NitResult onlyTax;
    onlyTax.found = true;
    onlyTax.taxName = QStringLiteral("PÉREZ, LUIS");
    NewContactForm h;
    // A tax name alone goes whole into the empty first name; it is not split at the comma.
    applyNitResult(h, onlyTax, false);
    EXPECT_EQ(h.firstName, QStringLiteral("PÉREZ, LUIS"));

    NitResult none;
    EXPECT_EQ(applyNitResult(h, none, false)->text,
              QStringLiteral("NIT no encontrado. Escribe el nombre manualmente."));
    EXPECT_FALSE(applyNitResult(h, none, true).has_value()); // the duplicate notice says enough
}

TEST(ContactsModel, CreateAnswerWithoutTheNewIdOrWithAnErrorBodyIsNoSuccess) {
    EXPECT_EQ(createdContact(json::object{{"data", json::object{{"id", 77}, {"name", "Ana"}}}}).id(), 77);
    // An answer without an id has to throw, otherwise the caller would go on with a contact it
    // cannot refer to.
    EXPECT_THROW(createdContact(json::object{{"data", json::object{{"name", "Ana"}}}}), std::runtime_error);
    EXPECT_THROW(createdContact(json::object{}), std::runtime_error);
    // A try block is used instead of EXPECT_THROW because the status and the message matter too.
    // The error sits inside an array and carries no status of its own, and it is reported as 400.
    try {
        createdContact(json::array{json::object{{"error", json::object{{"message", "Código repetido"}}}}});
        FAIL() << "an error body inside a success answer was taken as saved";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_EQ(e.message(), "Código repetido");
    }
}

TEST(ContactAccount, BalancesFiguresAndMostBought) {
    const std::vector<Record> txs = {
        tx({{"id", 1},
            {"invoice_no", "F-1"},
            {"transaction_date", "2024-05-02 10:00:00"},
            {"final_total", 100},
            {"payment_lines",
             json::array{json::object{{"amount", 30}}, json::object{{"amount", 10}, {"is_return", 1}}}},
            {"sell_lines", json::array{json::object{{"product_id", 15}, {"quantity", "2.0000"}},
                                       json::object{{"product_id", 9}, {"quantity", 1}}}}}),
        tx({{"id", 2},
            {"ref_no", "R-2"},
            {"transaction_date", "2024-05-01"},
            {"final_total", "50"},
            {"payment_status", "paid"},
            {"sell_lines", json::array{json::object{{"product_id", 15}, {"quantity", 3}}}}}),
        tx({{"id", 3},
            {"final_total", "10.00005"},
            {"payment_lines", json::array{json::object{{"amount", 10}}}}}),
        tx({{"id", 4}, {"final_total", 40}, {"status", "draft"}, {"is_suspend", 1}}),
    };
    const ContactAccount a = computeAccount(txs);
    // Only the first transaction owes: 100 less the payment of 30, with the return line of 10
    // ignored, leaves 70.00. The second is marked paid, the third is settled by its payment, and
    // the draft does not count.
    EXPECT_EQ(a.owed, Money::fromCents(7000));
    // History takes every total, owed or not: 100 + 50 + 10.00005 + 40 gives 200.00 in whole
    // cents.
    EXPECT_EQ(a.history, Money::fromCents(20000));
    EXPECT_EQ(a.count, 4);
    ASSERT_EQ(a.mostBought.size(), 2u);
    // Quantities add up across transactions, whether sent as text or number: 2.0000 + 3 gives 5
    // for product 15.
    EXPECT_EQ(productChipText(a.mostBought[0]), QStringLiteral("#15 · 5 u"));
    EXPECT_EQ(productChipText(a.mostBought[1]), QStringLiteral("#9 · 1 u"));
    ASSERT_EQ(a.rows.size(), 4u);
    // The label falls back from the invoice number to the reference number and then to the id with
    // "#", as rows 0, 1 and 2 show.
    EXPECT_EQ(a.rows[0].label, QStringLiteral("F-1"));
    EXPECT_EQ(a.rows[0].date, QStringLiteral("2024-05-02"));
    EXPECT_TRUE(a.rows[0].canPay);
    EXPECT_EQ(a.rows[1].label, QStringLiteral("R-2"));
    EXPECT_FALSE(a.rows[1].canPay);
    EXPECT_EQ(a.rows[2].label, QStringLiteral("#3"));
    EXPECT_FALSE(a.rows[2].canPay); // 0.00005 left is settled
    EXPECT_FALSE(a.rows[3].canPay); // a parked sale takes no payment
}

TEST(ContactAccount, MostBoughtKeepsTheFiveLargest) {
    json::array sold;
    // Products 1 to 7 get the quantities 1, 2, 3, 0, 1, 2, 3. Products 1 and 5 tie for the fifth
    // place, and 1 keeps it because it came first.
    for (int p = 1; p <= 7; ++p)
        sold.push_back(json::object{{"product_id", p}, {"quantity", p % 4}});
    const ContactAccount a = computeAccount({tx({{"id", 1}, {"final_total", 1}, {"sell_lines", sold}})});
    std::vector<qint64> ids;
    for (const ProductBought& b : a.mostBought)
        ids.push_back(b.productId);
    EXPECT_EQ(ids, (std::vector<qint64>{3, 7, 2, 6, 1})); // equal quantities keep their order
}
