#pragma once

// What the contacts screen decides, apart from its widgets: the lists it reads and their cache
// keys, the search, the card texts and the new-contact form (its body, its NIT lookup and the
// duplicate check).

#include "lib/erp/contacts.h"
#include "lib/query/query_client.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

enum class ContactKind { Customer, Supplier };

inline constexpr int kContactsPerPage = 100;
inline constexpr int kDupCheckPerPage = 1000;

// "customer" / "supplier", as the server and the cache keys name the kind.
QString kindType(ContactKind kind);
// "cliente" / "proveedor".
QString kindWord(ContactKind kind);
// "clientes" / "proveedores".
QString kindWords(ContactKind kind);

// The tab's list and the dialog's duplicate-check list. Each kind has keys of its own, so a list
// of suppliers is never shown for customers (nor the 1000-row check for the 100-row tab).
QueryKey contactListKey(ContactKind kind);
QueryKey dupCheckKey(ContactKind kind);
// The read behind either key: `perPage` contacts of the kind, as a JSON list in server order.
QueryFn contactListFetcher(ContactKind kind, int perPage);
std::vector<Contact> contactsFromJson(const boost::json::value* list);

// The contacts whose name, business name, phone or code holds the lower-cased search text; the
// server's order is kept.
std::vector<Contact> filterContacts(const std::vector<Contact>& contacts, const QString& search);

// What one contact card shows; empty texts are left out.
struct ContactCard {
    QString title; // the business name, else the name
    QString code;  // contact_id
    QString phone;
    QString email;
};
ContactCard contactCard(const Contact& contact);
// "No hay clientes que coincidan."
QString noContactsText(ContactKind kind);

// The new-contact form as the person filled it.
enum class ContactEntity { Individual, Business };
struct NewContactForm {
    ContactEntity entity = ContactEntity::Individual;
    QString nit;
    QString businessName;
    QString firstName;
    QString lastName;
    QString prefix;
    QString phone;
    bool noPhone = false;
    QString email;
};
// Business for a supplier, individual for a customer.
ContactEntity defaultEntity(ContactKind kind);
// The required name is there: the business name for a business, the first name for a person.
bool canSaveContact(const NewContactForm& form);
// The body the form sends. Without a phone (or with "Sin teléfono") the number is made up from
// the prefix by `makePhone`.
NewContact buildNewContact(const NewContactForm& form, ContactKind kind,
                           const std::function<QString(const QString&)>& makePhone = randomPhone);
// The form after a successful save: blank, an individual, the prefix kept.
NewContactForm blankContactForm(const NewContactForm& form);

// The first loaded contact whose tax number has the NIT's digits; none for a NIT without digits.
std::optional<Contact> findDuplicateNit(const std::vector<Contact>& loaded, const QString& nit);

// The line under the NIT after a lookup.
struct LookupMessage {
    QString text;
    bool success = false;
};
// Fills the form from a register answer (only the fields the register returned) and gives the
// message to show; a not-found answer with a duplicate on show gives no message.
std::optional<LookupMessage> applyNitResult(NewContactForm& form, const NitResult& result,
                                            bool duplicateShown);
QString nitLookupFailedText();

// The created contact in a create answer. A refusal inside a success answer is an ApiError with the
// server's message; an answer without the new contact's id is a failure, never "saved".
Contact createdContact(const boost::json::value& answer);
// The create request with the form's idempotency key in the body; the answer as it came.
QCoro::Task<boost::json::value> postNewContact(NewContact contact, std::string idempotencyKey);
// createContact with an idempotency key in the body, so a form sent again after an unclear failure
// gives back the contact the first attempt created instead of a second one.
QCoro::Task<Contact> createContactOnce(NewContact contact, std::string idempotencyKey);
// "No se pudo guardar."
QString contactSaveFailedText();

} // namespace vdr
