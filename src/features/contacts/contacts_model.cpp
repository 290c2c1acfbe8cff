/*
 * Holds the contact rules as free functions that touch no widget: cache keys and fetchers for the
 * lists, filtering, card texts, and the path from a filled form to a created contact. A form is
 * checked by canSaveContact, turned into a body by buildNewContact and sent by postNewContact, and
 * createdContact reads the answer. A NIT lookup runs alongside: findDuplicateNit searches the
 * loaded contacts first, and its outcome is passed to applyNitResult, which edits the form in
 * place.
 */
#include "features/contacts/contacts_model.h"

#include "lib/api.h"
#include "lib/erp/purchases.h"

#include <stdexcept>

namespace vdr {

QString kindType(ContactKind kind) {
    return kind == ContactKind::Customer ? QStringLiteral("customer") : QStringLiteral("supplier");
}

QString kindWord(ContactKind kind) {
    return kind == ContactKind::Customer ? QStringLiteral("cliente") : QStringLiteral("proveedor");
}

QString kindWords(ContactKind kind) {
    return kind == ContactKind::Customer ? QStringLiteral("clientes") : QStringLiteral("proveedores");
}

QueryKey contactListKey(ContactKind kind) {
    return QueryKey{"contacts", kindType(kind).toStdString()};
}

// Extends the list's key by one part, so both keys share the prefix {"contacts", kind} and can be
// invalidated together through the list's key.
QueryKey dupCheckKey(ContactKind kind) {
    return QueryKey{"contacts", kindType(kind).toStdString(), "dupcheck"};
}

namespace {

// `type` is taken by value because the coroutine may still be suspended after the caller's string
// is gone; the parameter lives in the coroutine frame.
QCoro::Task<json::value> fetchContactList(QString type, int perPage) {
    const std::vector<Contact> contacts = co_await listContacts(type, perPage);
    co_return json::value(toJsonArray(contacts));
}

bool holds(const std::optional<QString>& field, const QString& needle) {
    return field && field->toLower().contains(needle);
}

std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The returned function is an ordinary lambda that calls a coroutine, not a coroutine itself: the
// captured type is copied into the task's frame, so the task does not depend on the closure
// staying alive.
QueryFn contactListFetcher(ContactKind kind, int perPage) {
    return [type = kindType(kind), perPage] {
        return fetchContactList(type, perPage);
    };
}

std::vector<Contact> contactsFromJson(const json::value* list) {
    return recordsOf<Contact>(list);
}

// An empty search returns the whole list. Otherwise one matching field is enough, and both sides
// are lower-cased, so "ANA" finds "Mariana". The e-mail is shown on the card but not searched.
std::vector<Contact> filterContacts(const std::vector<Contact>& contacts, const QString& search) {
    const QString needle = search.toLower();
    if (needle.isEmpty())
        return contacts;
    std::vector<Contact> kept;
    for (const Contact& c : contacts)
        if (c.name().toLower().contains(needle) || holds(c.supplierBusinessName(), needle) ||
            holds(c.mobile(), needle) || holds(c.contactId(), needle))
            kept.push_back(c);
    return kept;
}

// Missing optionals become empty strings, which callers test with isEmpty(). A business name that
// is present but empty also falls back to the contact's name.
ContactCard contactCard(const Contact& contact) {
    ContactCard card;
    const QString business = contact.supplierBusinessName().value_or(QString());
    card.title = business.isEmpty() ? contact.name() : business;
    card.code = contact.contactId().value_or(QString());
    card.phone = contact.mobile().value_or(QString());
    card.email = contact.email().value_or(QString());
    return card;
}

QString noContactsText(ContactKind kind) {
    return QStringLiteral("No hay %1 que coincidan.").arg(kindWords(kind));
}

ContactEntity defaultEntity(ContactKind kind) {
    return kind == ContactKind::Supplier ? ContactEntity::Business : ContactEntity::Individual;
}

// Only the name of the chosen entity counts: a business with a first name but no business name
// cannot be saved, and a name of spaces counts as missing.
bool canSaveContact(const NewContactForm& form) {
    const QString& name = form.entity == ContactEntity::Business ? form.businessName : form.firstName;
    return !name.trimmed().isEmpty();
}

NewContact buildNewContact(const NewContactForm& form, ContactKind kind,
                           const std::function<QString(const QString&)>& makePhone) {
    NewContact c;
    c.type = kindType(kind);
    const bool business = form.entity == ContactEntity::Business;
    c.contact_type = business ? QStringLiteral("business") : QStringLiteral("individual");
    // The NIT is sent twice: as typed, apart from outer spaces, in tax_number, and reduced by
    // nitDigits in contact_id. Either stays unset when its text is empty.
    const QString nit = form.nit.trimmed();
    c.tax_number = nonEmpty(nit);
    c.contact_id = nonEmpty(nitDigits(nit));
    // A business puts its name in both first_name and supplier_business_name. A last name typed
    // before switching to business is not sent.
    if (business) {
        c.first_name = form.businessName.trimmed();
        c.supplier_business_name = nonEmpty(c.first_name);
    } else {
        c.first_name = form.firstName.trimmed();
        c.last_name = nonEmpty(form.lastName.trimmed());
    }
    const QString phone = form.phone.trimmed();
    // "Sin teléfono" wins over a number still in the form; makePhone runs only when no typed
    // number is used.
    c.mobile = form.noPhone || phone.isEmpty() ? makePhone(form.prefix) : phone;
    c.email = nonEmpty(form.email.trimmed());
    return c;
}

NewContactForm blankContactForm(const NewContactForm& form) {
    NewContactForm blank;
    blank.prefix = form.prefix;
    return blank;
}

std::optional<Contact> findDuplicateNit(const std::vector<Contact>& loaded, const QString& nit) {
    const QString digits = nitDigits(nit);
    // Without this stop, a NIT with no digits would compare equal to contacts that have no tax
    // number.
    if (digits.isEmpty())
        return std::nullopt;
    for (const Contact& c : loaded)
        if (nitDigits(c.taxNumber().value_or(QString())) == digits)
            return c;
    return std::nullopt;
}

std::optional<LookupMessage> applyNitResult(NewContactForm& form, const NitResult& result,
                                            bool duplicateShown) {
    // Not found leaves the form untouched. The message is dropped when a duplicate is on show,
    // since that already tells whose NIT it is.
    if (!result.found) {
        if (duplicateShown)
            return std::nullopt;
        return LookupMessage{QStringLiteral("NIT no encontrado. Escribe el nombre manualmente."), false};
    }
    // The full tax name stands in only when the register gives no separate first name.
    if (result.firstName)
        form.firstName = *result.firstName;
    else if (result.taxName)
        form.firstName = *result.taxName;
    // Middle and last name share one form field: "A" and "B" become "A B", "B" alone stays "B".
    // With neither, the typed last name is kept.
    QStringList rest;
    for (const auto& part : {result.middleName, result.lastName})
        if (part)
            rest << *part;
    if (!rest.isEmpty())
        form.lastName = rest.join(QLatin1Char(' '));
    if (result.email)
        form.email = *result.email;
    if (result.businessName)
        form.businessName = *result.businessName;
    const QString name = result.taxName.value_or(result.businessName.value_or(QStringLiteral("encontrado")));
    return LookupMessage{QStringLiteral("SAT: %1").arg(name), true};
}

QString nitLookupFailedText() {
    return QStringLiteral("No se pudo consultar el NIT.");
}

Contact createdContact(const json::value& answer) {
    Contact created(unwrapWrite(answer));
    // An answer can arrive without an error and still name no contact; throwing keeps callers from
    // treating id 0 as a saved record.
    if (created.id() <= 0)
        throw std::runtime_error("the contact create answer carries no contact id");
    return created;
}

// Both arguments are owned by the coroutine, so they stay valid while the request is pending. The
// key travels in the body, beside the contact's own fields.
QCoro::Task<json::value> postNewContact(NewContact contact, std::string idempotencyKey) {
    json::object body = contact.toJson();
    body["idempotency_key"] = idempotencyKey;
    co_return co_await api().post("connector/api/contactapi", json::value(std::move(body)));
}

QCoro::Task<Contact> createContactOnce(NewContact contact, std::string idempotencyKey) {
    const json::value answer = co_await postNewContact(std::move(contact), std::move(idempotencyKey));
    co_return createdContact(answer);
}

QString contactSaveFailedText() {
    return QStringLiteral("No se pudo guardar.");
}

} // namespace vdr
