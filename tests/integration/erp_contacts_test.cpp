/*
 * Checks contact search, tax register lookup and customer creation against a running simulator. A
 * lookup result supplies the fields of a new contact, which is then found again by its tax number
 * and refused when sent a second time. That test ends with reset(), since the simulator is shared
 * and the number would stay taken.
 */
#include "erp_sim_fixture.h"
#include "lib/erp/contacts.h"

using namespace vdr;
using namespace vdr::test;

namespace {

using ContactsSim = ErpSimTest;

TEST_F(ContactsSim, ListsAndFindsContacts) {
    const auto customers = run(listContacts("customer", 100));
    EXPECT_GT(customers.size(), 50u);
    EXPECT_LE(customers.size(), 100u);
    EXPECT_FALSE(run(listContacts("supplier", 300)).empty());

    const auto walkIn = run(searchContacts("customer", "Consumidor Final"));
    ASSERT_FALSE(walkIn.empty());
    EXPECT_EQ(walkIn[0].id(), 1);

    const auto found = run(findContactByNit("7654321-8"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), 2);
    EXPECT_FALSE(run(contactsByNit("7654321-8")).empty());
    // Text without a single digit finds nobody and raises no error.
    EXPECT_FALSE(run(findContactByNit("sin número")));
}

TEST_F(ContactsSim, CreatesACustomerFromTheTaxRegister) {
    const NitResult taxpayer = run(nitLookup("12345678"));
    ASSERT_TRUE(taxpayer.found);
    ASSERT_TRUE(taxpayer.taxName);

    NewContact contact;
    contact.type = "customer";
    contact.contact_type = "individual";
    // The register may give no separate first name, so the full registered name stands in for it.
    contact.first_name = taxpayer.firstName.value_or(*taxpayer.taxName);
    contact.last_name = taxpayer.lastName;
    contact.mobile = randomPhone("+502");
    contact.tax_number = taxpayer.taxCode;
    // The code is reduced to its digits, and this is the value the duplicate refusal below quotes:
    // 12345678.
    contact.contact_id = nitDigits(taxpayer.taxCode.value_or("12345678"));
    const Contact created(*dataOf(run(createContact(contact))));
    EXPECT_GT(created.id(), 0);
    EXPECT_EQ(run(findContactByNit("12345678"))->id(), created.id());

    // The same taxpayer twice is refused by its code.
    const ApiError duplicate = failure<ApiError>(createContact(contact));
    EXPECT_EQ(duplicate.status(), 422);
    EXPECT_EQ(duplicate.message(), "Ya existe un contacto con el código 12345678.");
    sim().reset();
}

TEST_F(ContactsSim, TaxRegisterAndElectronicInvoicing) {
    const FelConfig fel = run(getFelConfig());
    EXPECT_EQ(fel.countryCode(), "GT");
    EXPECT_TRUE(fel.nitLookupEnabled());

    EXPECT_EQ(run(nitLookup("99999999")), NitResult{}); // the register answers INVALID
    const NitResult cui = run(nitLookup("2547896320101"));
    EXPECT_TRUE(cui.found);
    EXPECT_FALSE(cui.address); // blank in the register
}

} // namespace
