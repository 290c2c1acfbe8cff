// Contacts, the taxpayer lookup and the e-invoicing settings.
#include "sim_suite.h"

#include <functional>

namespace contract {
namespace {

// The simulator is reset before each test, so the contact codes used for creation are free again
// and the listed ids keep their meaning.
class ContactsContract : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }
};

// Runs each filter and checks both sides of it: no contact that should be left out appears, and a
// known contact that should match is there.
TEST_F(ContactsContract, ListsFilterByTypeNameAndCode) {
    struct Case {
        std::string query;
        // The condition that every contact of the page must meet.
        std::function<bool(const json::value&)> each;
        int64_t mustContain; // 0: none
    };
    // The type filters only rule out the opposite type, so a contact of some further type, such as
    // one that is both, may appear in either list. The name and code filters match a part of the
    // text.
    const Case cases[] = {
        {"type=customer&per_page=100", [](const json::value& c) { return c.at("type") != "supplier"; }, 1},
        {"type=supplier&per_page=300", [](const json::value& c) { return c.at("type") != "customer"; }, 0},
        {"type=customer&name=Consumidor%20Final&per_page=25",
         [](const json::value& c) { return text(c, "name").find("Consumidor Final") != std::string::npos; },
         1},
        {"type=customer&contact_id=7654321",
         [](const json::value& c) { return text(c, "contact_id").find("7654321") != std::string::npos; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const json::value page = get("connector/api/contactapi?" + c.query).json();
        const json::array& list = page.at("data").as_array();
        ASSERT_FALSE(list.empty());
        // Starts out true when the row names no contact, so that the final check passes by itself.
        bool found = c.mustContain == 0;
        for (const auto& contact : list) {
            EXPECT_TRUE(c.each(contact)) << json::serialize(contact);
            found = found || id(contact) == c.mustContain;
        }
        EXPECT_TRUE(found);
    }
    const json::value small = get("connector/api/contactapi?type=customer&per_page=25").json();
    EXPECT_EQ(small.at("data").as_array().size(), 25u);
    // A total above 25 shows that the page was cut by `per_page` and not by a lack of customers.
    EXPECT_GT(num(small.at("meta"), "total"), 25);
    const json::value supplier =
        get("connector/api/contactapi?type=supplier&per_page=1").json().at("data").at(0);
    for (const char* member : {"id", "name", "contact_id", "type", "supplier_business_name", "tax_number",
                               "mobile", "email", "balance", "selling_price_group_id"})
        EXPECT_TRUE(supplier.as_object().contains(member)) << member;
    // An unknown type is refused instead of giving an empty list.
    EXPECT_EQ(get("connector/api/contactapi?type=otro").status, 422);
}

// Posts one customer, then the same body again, then variants that each break or change one rule.
TEST_F(ContactsContract, CreatingRefusesADuplicateCodeAndAMissingPhone) {
    const json::object customer{{"type", "customer"},        {"contact_type", "individual"},
                                {"first_name", "Ana Lucía"}, {"last_name", "López García"},
                                {"mobile", "+50255550000"},  {"tax_number", "1234567-8"},
                                {"contact_id", "12345678"}};
    const Response created = post("connector/api/contactapi", customer);
    ASSERT_EQ(created.status, 200) << created.body;
    const json::value c = data(created);
    // The displayed name is put together from the first and last names.
    EXPECT_EQ(c.at("name"), "Ana Lucía López García");
    EXPECT_EQ(c.at("contact_id"), "12345678");
    // The tax number keeps its hyphen as typed, while the contact code is stored as the separate
    // value that was sent.
    EXPECT_EQ(c.at("tax_number"), "1234567-8");

    const Response duplicate = post("connector/api/contactapi", customer);
    EXPECT_EQ(duplicate.status, 422);
    // The message has to quote the repeated code, so the user can see which one is taken.
    EXPECT_NE(fieldError(duplicate, "contact_id").find("12345678"), std::string::npos);
    EXPECT_EQ(duplicate.json().as_object().size(), 1u); // only `errors`: its first message is the one shown

    json::object noPhone = customer;
    noPhone.erase("mobile");
    // A new code is needed here, as the old one is already taken and would bring in the duplicate
    // error as well.
    noPhone["contact_id"] = "555";
    EXPECT_FALSE(fieldError(post("connector/api/contactapi", noPhone), "mobile").empty());
    json::object business{{"type", "supplier"},
                          {"contact_type", "business"},
                          {"first_name", "Granos del Norte"},
                          {"supplier_business_name", "Granos del Norte, S.A."},
                          {"mobile", "+50222220000"}};
    const json::value b = data(post("connector/api/contactapi", business));
    // For a business the company name is displayed and the first name, though sent, is not.
    EXPECT_EQ(b.at("name"), "Granos del Norte, S.A.");
    EXPECT_TRUE(b.at("contact_id").is_string()); // a code is given when none is sent
    EXPECT_FALSE(
        fieldError(post("connector/api/contactapi", json::object{{"type", "cliente"}}), "type").empty());
}

// Checks the settings, then looks up numbers in the tax register, where a miss is reported in the
// body and not by the status.
TEST_F(ContactsContract, FelSettingsAndTheTaxRegister) {
    // The whole object is compared, so an added or missing key fails too; the order of the keys
    // does not matter.
    EXPECT_EQ(get("api/pos/fel/config").json(),
              (json::object{{"country_code", "GT"}, {"fel_enabled", true}, {"nit_lookup_enabled", true}}));
    const json::object& taxpayers = fixtures().at("taxpayers").as_object();
    struct Case {
        std::string nit;
        bool found;
        std::string taxCode;
    };
    // A hyphen is dropped before the lookup: 1234567-8 is answered as 12345678 and 7654321-8 as
    // 76543218. The `exact` and `prefix` entries lead to the same taxpayer.
    const Case cases[] = {
        {std::string(taxpayers.at("exact").as_string()), true, "12345678"},
        {std::string(taxpayers.at("prefix").as_string()), true, "12345678"},
        {"1234567-8", true, "12345678"},
        {std::string(taxpayers.at("business").as_string()), true,
         std::string(taxpayers.at("business").as_string())},
        {std::string(taxpayers.at("cui").as_string()), true, std::string(taxpayers.at("cui").as_string())},
        {"7654321-8", true, "76543218"},
        {std::string(taxpayers.at("unknown").as_string()), false, ""},
        {"CF", false, ""},
        {"123", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nit);
        const Response r = get("api/pos/fel/nit/" + c.nit);
        ASSERT_EQ(r.status, 200);
        // A miss is still a 200, but its body is the bare word INVALID, which is not JSON. The
        // text must be compared before any parsing, and the loop moves on.
        if (!c.found) {
            EXPECT_EQ(r.body, "INVALID");
            continue;
        }
        const json::value v = r.json();
        EXPECT_EQ(v.at("found"), true);
        EXPECT_EQ(text(v, "tax_code"), c.taxCode);
        EXPECT_TRUE(v.at("tax_name").is_string());
    }
    const json::value person = get("api/pos/fel/nit/12345678").json();
    // The register gives the surnames before the comma and the given names after it; the separate
    // fields below carry the same name already split, with both surnames in `last_name`.
    EXPECT_EQ(person.at("tax_name"), "LOPEZ GARCIA, ANA LUCIA");
    EXPECT_EQ(person.at("first_name"), "ANA");
    EXPECT_EQ(person.at("middle_name"), "LUCIA");
    EXPECT_EQ(person.at("last_name"), "LOPEZ GARCIA");
    EXPECT_EQ(get("api/pos/fel/nit/" + std::string(taxpayers.at("business").as_string()))
                  .json()
                  .at("business_name"),
              "COMERCIALIZADORA DEL PACIFICO, SOCIEDAD ANONIMA");
}

} // namespace
} // namespace contract
