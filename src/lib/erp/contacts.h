#pragma once

// Contacts (customers and suppliers) on the ERP server, the taxpayer lookup by NIT or CUI and the
// business's e-invoicing (FEL) settings. A contact created with a tax id carries the id's digits
// as its code (`contact_id`), which the server keeps unique and contactsByNit searches.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>
#include <vector>

namespace vdr {

class Contact : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    // The contact code; the tax id's digits for contacts this client created.
    std::optional<QString> contactId() const { return textOrNumber(*this, "contact_id"); }
    // customer, supplier or both.
    std::optional<QString> type() const { return text("type"); }
    std::optional<QString> supplierBusinessName() const { return text("supplier_business_name"); }
    std::optional<QString> taxNumber() const { return textOrNumber(*this, "tax_number"); }
    std::optional<QString> mobile() const { return textOrNumber(*this, "mobile"); }
    std::optional<QString> email() const { return text("email"); }
    double balance() const { return num("balance"); }
    std::optional<qint64> sellingPriceGroupId() const { return Record::id("selling_price_group_id"); }
};

// Body of a contact create; absent members are not sent.
struct NewContact {
    QString type = QStringLiteral("customer"); // customer, supplier or both
    std::optional<QString> contact_type;       // individual or business
    QString first_name;                        // for a business, its legal name
    std::optional<QString> last_name;
    QString mobile; // the server requires one: randomPhone when the customer gives none
    std::optional<QString> email;
    std::optional<QString> tax_number;
    std::optional<QString> contact_id; // the tax id's digits
    std::optional<qint64> customer_group_id;
    std::optional<QString> supplier_business_name;

    json::object toJson() const;
};

// The business's e-invoicing settings, as the server sends them.
class FelConfig : public Record {
public:
    using Record::Record;
    QString countryCode() const { return textOr("country_code"); }
    bool felEnabled() const { return flag("fel_enabled"); }
    // The taxpayer lookup exists only for Guatemala.
    bool nitLookupEnabled() const { return flag("nit_lookup_enabled"); }
};

// A taxpayer as the tax authority's register has it. Each text is present only when found and
// only when the register has it (trimmed, never blank).
struct NitResult {
    bool found = false;
    std::optional<QString> taxName; // for a person: surnames, comma, given names
    std::optional<QString> firstName;
    std::optional<QString> middleName;
    std::optional<QString> lastName;
    std::optional<QString> businessName;
    std::optional<QString> email;
    std::optional<QString> address;
    std::optional<QString> taxCode; // the tax id as registered

    bool operator==(const NitResult&) const = default;
};

// Contacts of a type (customer, supplier or both), `perPage` of them.
QCoro::Task<std::vector<Contact>> listContacts(QString type, int perPage = 50);
// Contacts whose name the server matches with `term` (an empty term is not sent), at most 25.
QCoro::Task<std::vector<Contact>> searchContacts(QString type, QString term);
// Contacts whose code matches the digits of `nit`, exactly or in part.
QCoro::Task<std::vector<Contact>> contactsByNit(QString nit, QString type = QStringLiteral("customer"));
// The contact whose code, else whose tax number, has exactly the digits of `nit`; no request when
// `nit` has no digits.
QCoro::Task<std::optional<Contact>> findContactByNit(QString nit, QString type = QStringLiteral("customer"));
QCoro::Task<json::value> createContact(NewContact contact);
QCoro::Task<FelConfig> getFelConfig();
// A tax id the server cannot resolve is "not found", not an error.
QCoro::Task<NitResult> nitLookup(QString nit);

// The ASCII digits of a text, in order.
QString nitDigits(const QString& nit);
// A NIT as it is compared, searched and stored as a contact code: its digits, plus "K" when the
// check character K ends it (any case). Empty when it has no digits ("CF", "C/F").
QString nitKey(const QString& nit);
// The prefix followed at once by eight random digits, 10000000…99999998.
QString randomPhone(const QString& prefix);
// Reads a nitLookup answer.
NitResult readNitLookup(const json::value& answer);
// The best match for a nitKey among contacts: by code first, then by tax number.
std::optional<Contact> matchContactByNit(const std::vector<Contact>& contacts, const QString& digits);

} // namespace vdr
