#pragma once

// The business's reference data on the ERP server: locations with their payment methods and
// invoice settings, invoice formats, users and the signed-in user's permissions, selling price
// groups, business details, and the card terminals with the call that charges one.

#include "lib/erp/record.h"
#include "lib/erp/wire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vdr {

class BusinessLocation : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    // The branch's own code (text), not its id.
    std::optional<QString> locationId() const { return textOrNumber(*this, "location_id"); }
};

class LocationPaymentMethod : public Record {
public:
    using Record::Record;
    // The method key sent with payments: cash, card, cheque, bank_transfer, other, custom_pay_1…
    QString name() const { return textOr("name"); }
    QString label() const { return textOr("label"); }
    std::optional<qint64> accountId() const { return id("account_id"); }
};

class LocationDetail : public BusinessLocation {
public:
    using BusinessLocation::BusinessLocation;
    // In the server's order.
    std::vector<LocationPaymentMethod> paymentMethods() const {
        return list<LocationPaymentMethod>("payment_methods");
    }
    std::optional<QString> mobile() const { return textOrNumber(*this, "mobile"); }
    std::optional<QString> email() const { return text("email"); }
    std::optional<QString> city() const { return text("city"); }
    std::optional<QString> website() const { return text("website"); }
    std::optional<qint64> invoiceSchemeId() const { return Record::id("invoice_scheme_id"); }
    std::optional<qint64> invoiceLayoutId() const { return Record::id("invoice_layout_id"); }
};

// The writable members of a location. Absent members are not sent; a null invoice setting clears it.
struct LocationEdit {
    std::optional<QString> name;
    std::optional<QString> mobile;
    std::optional<QString> email;
    std::optional<QString> city;
    std::optional<QString> website;
    Nullable<qint64> invoice_scheme_id;
    Nullable<qint64> invoice_layout_id;

    json::object toJson() const;
};

class InvoiceScheme : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
    std::optional<QString> prefix() const { return text("prefix"); }
};

class InvoiceLayout : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
};

// The answer of getInvoiceFormats, as it comes.
class InvoiceFormats : public Record {
public:
    using Record::Record;
    std::vector<InvoiceScheme> schemes() const { return list<InvoiceScheme>("schemes"); }
    std::vector<InvoiceLayout> layouts() const { return list<InvoiceLayout>("layouts"); }
};

class ErpUser : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    std::optional<QString> username() const { return text("username"); }
    std::optional<QString> firstName() const { return text("first_name"); }
    std::optional<QString> lastName() const { return text("last_name"); }
    std::optional<QString> surname() const { return text("surname"); }
    std::optional<QString> email() const { return text("email"); }
    // Active when `is_active` is 1 or true.
    bool isActive() const { return flag("is_active"); }
    std::optional<QString> roleName() const { return text("role_name"); }
};

// Changes to a user; absent members are not sent. `is_active` goes as the number 1 or 0.
struct UserChanges {
    std::optional<QString> first_name;
    std::optional<QString> last_name;
    std::optional<QString> surname;
    std::optional<QString> email;
    std::optional<QString> mobile;
    std::optional<bool> is_active;

    json::object toJson() const;
};

class PriceGroup : public Record {
public:
    using Record::id;
    using Record::Record;
    qint64 id() const { return Record::id("id").value_or(0); }
    QString name() const { return textOr("name"); }
};

// A card-payment terminal (Recurrente) registered on the ERP server.
class Terminal : public Record {
public:
    using Record::id;
    using Record::Record;
    // The server's record id: the one a charge names.
    qint64 id() const { return Record::id("id").value_or(0); }
    // The terminal's own identifier.
    QString terminalId() const { return textOrNumber(*this, "terminal_id").value_or(QString()); }
    QString name() const { return textOr("name"); }
    std::optional<QString> location() const { return text("location"); }
};

// The answer of getTerminals, as it comes.
class TerminalList : public Record {
public:
    using Record::Record;
    // Whether the business has the terminal service switched on.
    bool enabled() const { return flag("enabled"); }
    std::vector<Terminal> terminals() const { return list<Terminal>("terminals"); }
};

struct ChargeRequest {
    qint64 terminal_db_id = 0; // the Terminal's id
    double amount = 0;         // major units
    std::optional<QString> currency;
    std::optional<qint64> transaction_id;

    json::object toJson() const;
};

// The answer of chargeTerminal, as it comes. A refused charge is `success` false, not an error.
class ChargeResult : public Record {
public:
    using Record::Record;
    bool success() const {
        const json::value* v = get("success");
        return v && v->is_bool() && v->get_bool();
    }
    std::optional<QString> message() const { return text("message"); }
    // The provider's charge id (text or number).
    std::optional<QString> chargeId() const { return textOrNumber(*this, "id"); }
};

class BusinessDetails : public Record {
public:
    using Record::Record;
    QString name() const { return textOr("name"); }
    std::optional<QString> currencyCode() const { return object<Record>("currency").text("code"); }
    // `currency_symbol`, else the symbol inside `currency`.
    std::optional<QString> currencySymbol() const {
        if (auto s = text("currency_symbol"))
            return s;
        return object<Record>("currency").text("symbol");
    }
    // `pos_settings.allow_overselling` is 1, "1" or true.
    bool allowOverselling() const;
};

QCoro::Task<std::vector<BusinessLocation>> getLocations();
// The location's detail; the server answers it inside a list, of which the first element is taken.
QCoro::Task<std::optional<LocationDetail>> getLocation(qint64 id);
QCoro::Task<json::value> updateLocation(qint64 id, LocationEdit edit);
QCoro::Task<InvoiceFormats> getInvoiceFormats();
QCoro::Task<std::vector<ErpUser>> getUsers();
// The signed-in user's permission names; any other shape of answer gives an empty list.
QCoro::Task<QStringList> getMyPermissions();
QCoro::Task<json::value> updateUser(qint64 id, UserChanges changes);
QCoro::Task<std::vector<PriceGroup>> getSellingPriceGroups();
QCoro::Task<TerminalList> getTerminals();
QCoro::Task<ChargeResult> chargeTerminal(ChargeRequest charge);
QCoro::Task<BusinessDetails> getBusinessDetails();

// The name shown for a user: first and last name (or surname), else the username, else "Usuario {id}".
QString userName(const ErpUser& user);

// The permission names in a getMyPermissions answer.
QStringList readPermissions(const json::value& answer);

} // namespace vdr
