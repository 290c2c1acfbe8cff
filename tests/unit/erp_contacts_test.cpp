/*
 * Checks how contacts are listed, searched, created and looked up by tax number. The searches
 * reduce that number to its digits for the query, then choose among the returned contacts locally;
 * the separate lookup service receives the number as typed. The local tests cover reading the
 * lookup's answer, generating phone numbers and building the body of a new contact.
 */
#include "erp_wire_support.h"
#include "lib/erp/contacts.h"

#include <QRegularExpression>

using namespace vdr;
using namespace vdr::test;

namespace {

using ContactsWire = ErpWireTest;

// Spaces are written differently in the two parts of an address: a plus sign in the name filter,
// %20 in the lookup path. There the slash and question mark are escaped too, so "12 34/5?x"
// remains one path segment.
TEST_F(ContactsWire, EveryOperationOnTheWire) {
    checkWire({
        {"listContacts",
         R"({"data":[{"id":1,"name":"Ana","contact_id":12345678,"balance":"150.50","selling_price_group_id":"2"}]})",
         [&] {
             auto contacts = run(listContacts("customer", 100));
             ASSERT_EQ(contacts.size(), 1u);
             // The code arrives as a number and is kept as text, while the balance and price group
             // arrive as text and become numbers.
             EXPECT_EQ(contacts[0].contactId(), QString("12345678"));
             EXPECT_EQ(contacts[0].balance(), 150.5);
             EXPECT_EQ(contacts[0].sellingPriceGroupId(), 2);
         },
         "GET", "/connector/api/contactapi?type=customer&per_page=100", nullptr},
        {"listContacts default page", R"({})", [&] { EXPECT_TRUE(run(listContacts("both")).empty()); }, "GET",
         "/connector/api/contactapi?type=both&per_page=50", nullptr},
        {"searchContacts", R"({"data":[{"id":3,"name":"Consumidor Final"}]})",
         [&] { EXPECT_EQ(run(searchContacts("customer", "Consumidor Final")).size(), 1u); }, "GET",
         "/connector/api/contactapi?type=customer&name=Consumidor+Final&per_page=25", nullptr},
        {"searchContacts without a term", R"({"data":[]})", [&] { run(searchContacts("supplier", "")); },
         "GET", "/connector/api/contactapi?type=supplier&per_page=25", nullptr},
        {"contactsByNit sends the digits", R"({"data":[]})", [&] { run(contactsByNit("1234567-8")); }, "GET",
         "/connector/api/contactapi?type=customer&contact_id=12345678", nullptr},
        {"contactsByNit without digits", R"({"data":[]})", [&] { run(contactsByNit("CF", "supplier")); },
         "GET", "/connector/api/contactapi?type=supplier", nullptr},
        {"findContactByNit prefers the exact code",
         R"({"data":[{"id":1,"name":"A","contact_id":"123456789"},{"id":2,"name":"B","contact_id":"12345678"}]})",
         [&] {
             // The reply also holds 123456789, which merely begins with the wanted digits. Taking
             // the first contact would pick the wrong customer.
             auto found = run(findContactByNit("12345678"));
             ASSERT_TRUE(found);
             EXPECT_EQ(found->id(), 2);
         },
         "GET", "/connector/api/contactapi?type=customer&contact_id=12345678", nullptr},
        {"findContactByNit falls back to the tax number",
         R"({"data":[{"id":1,"contact_id":"123456789"},{"id":4,"contact_id":"C-9","tax_number":"1234567-8"}]})",
         [&] {
             // Neither contact_id equals the digits 12345678, so the second contact is found by
             // its tax_number.
             auto found = run(findContactByNit("1234567-8", "supplier"));
             ASSERT_TRUE(found);
             EXPECT_EQ(found->id(), 4);
         },
         "GET", "/connector/api/contactapi?type=supplier&contact_id=12345678", nullptr},
        {"findContactByNit with only partial matches", R"({"data":[{"id":1,"contact_id":"123456789"}]})",
         [&] { EXPECT_FALSE(run(findContactByNit("12345678"))); }, "GET",
         "/connector/api/contactapi?type=customer&contact_id=12345678", nullptr},
        {"createContact", R"({"data":{"id":77,"name":"Ana López"}})",
         [&] {
             NewContact c;
             c.type = "customer";
             c.contact_type = "individual";
             c.first_name = "Ana";
             c.last_name = "López";
             c.mobile = "+50255554444";
             c.tax_number = "1234567-8";
             c.contact_id = "12345678";
             auto answer = run(createContact(c));
             // createContact returns the whole answer, so the caller takes the record out of data
             // itself.
             EXPECT_EQ(Contact(*member(answer, "data")).id(), 77);
         },
         "POST", "/connector/api/contactapi",
         R"({"type":"customer","contact_type":"individual","first_name":"Ana","last_name":"López",
             "mobile":"+50255554444","tax_number":"1234567-8","contact_id":"12345678"})"},
        {"getFelConfig", R"({"country_code":"GT","fel_enabled":true,"nit_lookup_enabled":true})",
         [&] {
             // The settings are read from the top level, without a data envelope.
             auto fel = run(getFelConfig());
             EXPECT_EQ(fel.countryCode(), "GT");
             EXPECT_TRUE(fel.felEnabled());
             EXPECT_TRUE(fel.nitLookupEnabled());
         },
         "GET", "/api/pos/fel/config", nullptr},
        {"nitLookup found",
         R"({"found":true,"tax_name":" PEREZ LOPEZ, ANA ","first_name":"ANA","email":"  ","type":"P"})",
         [&] {
             auto r = run(nitLookup("1234567-8"));
             EXPECT_TRUE(r.found);
             // Surrounding spaces are trimmed, and an email made of nothing but spaces counts as
             // absent.
             EXPECT_EQ(r.taxName, QString("PEREZ LOPEZ, ANA"));
             EXPECT_EQ(r.firstName, QString("ANA"));
             EXPECT_FALSE(r.email);
         },
         "GET", "/api/pos/fel/nit/1234567-8", nullptr},
        {"nitLookup keeps the id one segment", R"({"found":false})",
         [&] { EXPECT_FALSE(run(nitLookup("12 34/5?x")).found); }, "GET", "/api/pos/fel/nit/12%2034%2F5%3Fx",
         nullptr},
    });
}

TEST_F(ContactsWire, UnresolvableIdsAreNotFoundAndRefusalsAreErrors) {
    // The body is plain text, not JSON, and must come out as an empty result instead of an error.
    m_replies.push_back({200, "INVALID", "text/plain"});
    EXPECT_EQ(run(nitLookup("999")), NitResult{});

    // Nothing to ask for: no request at all.
    clear();
    // Without digits the search would lose its contact_id filter, as contactsByNit does with "CF",
    // and could return unrelated contacts.
    EXPECT_FALSE(run(findContactByNit("sin dígitos")));
    // Percent-encoding leaves dots unchanged, so ".." would act as a step up in the path.
    EXPECT_EQ(run(nitLookup("..")), NitResult{});
    EXPECT_EQ(run(nitLookup("")), NitResult{});
    // Relies on the clear() above, which drops the request made by the first lookup.
    EXPECT_TRUE(requests().empty());

    // This refusal has a plain message and no list of field errors; the text must reach the caller
    // all the same.
    answer(422, R"({"message":"El código de contacto ya existe."})");
    NewContact c;
    c.first_name = "Ana";
    c.mobile = "+50211112222";
    try {
        run(createContact(c));
        FAIL() << "no error";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.message(), "El código de contacto ya existe.");
    }
}

// Found needs an object whose member is true or 1. An object wrapped in a list does not count.
TEST(ContactsLocal, NitLookupAnswersAreReadStrictly) {
    const std::pair<const char*, bool> foundCases[] = {
        {R"("INVALID")", false},
        {"null", false},
        {R"({})", false},
        {R"({"found":false})", false},
        {R"({"found":null})", false},
        {R"({"found":0})", false},
        {R"([{"found":true}])", false},
        {R"({"found":true})", true},
        {R"({"found":1})", true},
    };
    for (const auto& [answer, found] : foundCases)
        EXPECT_EQ(readNitLookup(J(answer)).found, found) << answer;

    // Tabs and line breaks are trimmed like spaces. An empty middle name and a numeric last name
    // both give no value, and the dash in the tax code is kept.
    const NitResult r = readNitLookup(J(R"({"found":true,"tax_name":"ACME, S.A.","business_name":"  ACME  ",
        "middle_name":"","last_name":7,"address":"\tZona 1\n","tax_code":"1234567-8"})"));
    EXPECT_EQ(r.businessName, QString("ACME"));
    EXPECT_EQ(r.address, QString("Zona 1"));
    EXPECT_EQ(r.taxCode, QString("1234567-8"));
    EXPECT_FALSE(r.middleName);
    EXPECT_FALSE(r.lastName);
    EXPECT_FALSE(r.email);
}

TEST(ContactsLocal, RandomPhoneIsThePrefixAndEightDigits) {
    // The first digit is never 0, so the number keeps eight digits when read as an integer below.
    const QRegularExpression shape(QStringLiteral("^\\+502[1-9][0-9]{7}$"));
    for (int i = 0; i < 500; ++i) {
        const QString phone = randomPhone("+502");
        ASSERT_TRUE(shape.match(phone).hasMatch()) << phone.toStdString();
        // Skips the four characters of "+502". The upper bound is 99999998, so 99999999 must not
        // occur although the pattern would allow it.
        ASSERT_LE(phone.mid(4).toInt(), 99999998);
    }
    // An empty prefix leaves just the eight digits.
    EXPECT_EQ(randomPhone("").size(), 8);
}

TEST(ContactsLocal, NewContactLeavesAbsentMembersOut) {
    NewContact c;
    c.type = "supplier";
    c.contact_type = "business";
    c.first_name = "ACME, S.A.";
    c.mobile = "+50233334444";
    c.supplier_business_name = "ACME";
    c.customer_group_id = 4;
    // Both sides are compared as JSON values, so the line break in the expected text does not
    // matter. The unset last name, tax number and code must be missing, not null.
    EXPECT_EQ(json::value(c.toJson()),
              J(R"({"type":"supplier","contact_type":"business","first_name":"ACME, S.A.",
        "mobile":"+50233334444","customer_group_id":4,"supplier_business_name":"ACME"})"));
}

} // namespace
