/*
 * Reads and creates contacts on the server, and finds them by tax number (NIT). nitKey brings
 * differently written NITs to one form; findContactByNit asks the server with that key, then
 * matchContactByNit compares the candidates again locally, so a loose server match is not taken
 * for the right contact. The tax register lookup is separate: nitLookup makes the request and
 * readNitLookup turns the answer into a NitResult.
 */
#include "lib/erp/contacts.h"

#include "lib/api.h"

#include <QRandomGenerator>
#include <QUrl>

namespace vdr {

namespace {

constexpr char kContactsPath[] = "connector/api/contactapi";

// A trimmed, non-blank text member; anything else is absent.
std::optional<QString> trimmedText(const json::value& answer, std::string_view key) {
    const auto text = textMember(answer, key);
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// `found` read as the server means it: false, null, 0, an empty text or absence all say no.
bool truthy(const json::value* v) {
    if (!v)
        return false;
    switch (v->kind()) {
    case json::kind::null:
        return false;
    case json::kind::bool_:
        return v->get_bool();
    case json::kind::int64:
        return v->get_int64() != 0;
    case json::kind::uint64:
        return v->get_uint64() != 0;
    case json::kind::double_:
        // NaN differs from itself, so the second comparison makes it read as no.
        return v->get_double() != 0 && v->get_double() == v->get_double();
    case json::kind::string:
        // Only emptiness counts, so the texts "0" and "false" read as yes.
        return !v->get_string().empty();
    default:
        // Arrays and objects say yes, even empty ones.
        return true;
    }
}

} // namespace

json::object NewContact::toJson() const {
    return WireObject()
        .add("type", type)
        .add("contact_type", contact_type)
        .add("first_name", first_name)
        .add("last_name", last_name)
        .add("mobile", mobile)
        .add("email", email)
        .add("tax_number", tax_number)
        .add("contact_id", contact_id)
        .add("customer_group_id", customer_group_id)
        .add("supplier_business_name", supplier_business_name)
        .take();
}

// Keeps ASCII digits only; dashes, spaces, letters and digits of other scripts are dropped, so
// "1234567-K" gives "1234567".
QString nitDigits(const QString& nit) {
    QString digits;
    digits.reserve(nit.size());
    for (QChar c : nit)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

// "1234567-k" becomes "1234567K" and "123456-7" becomes "1234567"; a text without digits gives an
// empty key. Applying it to its own result changes nothing, which findContactByNit needs, since
// contactsByNit applies it a second time.
QString nitKey(const QString& nit) {
    const QString digits = nitDigits(nit);
    if (digits.isEmpty())
        return digits;
    // The check character K ends a Guatemalan NIT; "1234567-K" and "123456-7" are two taxpayers.
    for (qsizetype i = nit.size() - 1; i >= 0; --i) {
        const QChar c = nit[i];
        // The last letter or digit decides, so trailing spaces or dashes do not hide a K, and a K
        // further forward is ignored.
        if (c.isLetterOrNumber())
            return c.toUpper() == QLatin1Char('K') ? digits + QLatin1Char('K') : digits;
    }
    return digits;
}

// The lower bound keeps the number at eight digits without zero padding. Draws are independent, so
// a number can repeat.
QString randomPhone(const QString& prefix) {
    const quint32 number = QRandomGenerator::global()->bounded(10000000u, 99999999u); // upper bound excluded
    return prefix + QString::number(number);
}

QCoro::Task<std::vector<Contact>> listContacts(QString type, int perPage) {
    json::object query = WireObject().add("type", type).add("per_page", perPage).take();
    json::value answer = co_await api().get(kContactsPath + qs(query));
    co_return dataList<Contact>(std::move(answer));
}

// Asks for 25 contacts and no further page, so a broad term may not show every match.
QCoro::Task<std::vector<Contact>> searchContacts(QString type, QString term) {
    json::object query = WireObject().add("type", type).add("name", term).add("per_page", 25).take();
    json::value answer = co_await api().get(kContactsPath + qs(query));
    co_return dataList<Contact>(std::move(answer));
}

// The key is sent as the contact code only. The answer is a list of candidates, to be narrowed
// with matchContactByNit.
QCoro::Task<std::vector<Contact>> contactsByNit(QString nit, QString type) {
    json::object query = WireObject().add("type", type).add("contact_id", nitKey(nit)).take();
    json::value answer = co_await api().get(kContactsPath + qs(query));
    co_return dataList<Contact>(std::move(answer));
}

// `digits` must already be in nitKey form, so it may end in K. Contact codes are tried over the
// whole list before tax numbers: a later contact whose code matches beats an earlier one that
// matches by tax number only.
std::optional<Contact> matchContactByNit(const std::vector<Contact>& contacts, const QString& digits) {
    // An empty key would equal the key of any code without digits, such as "ABC", and pick an
    // unrelated contact.
    if (digits.isEmpty())
        return std::nullopt;
    for (const Contact& c : contacts)
        if (auto code = c.contactId(); code && nitKey(*code) == digits)
            return c;
    for (const Contact& c : contacts)
        if (auto tax = c.taxNumber(); tax && nitKey(*tax) == digits)
            return c;
    return std::nullopt;
}

QCoro::Task<std::optional<Contact>> findContactByNit(QString nit, QString type) {
    const QString digits = nitKey(nit);
    // Without a usable key no request is sent.
    if (digits.isEmpty())
        co_return std::nullopt;
    const std::vector<Contact> candidates = co_await contactsByNit(digits, type);
    co_return matchContactByNit(candidates, digits);
}

QCoro::Task<json::value> createContact(NewContact contact) {
    co_return co_await api().post(kContactsPath, json::value(contact.toJson()));
}

QCoro::Task<FelConfig> getFelConfig() {
    co_return FelConfig(co_await api().get("api/pos/fel/config"));
}

// Without a yes in `found` the result stays at its defaults and the other members are not read.
// With one, blank texts are still left absent, so a found taxpayer may have no name at all.
NitResult readNitLookup(const json::value& answer) {
    NitResult result;
    if (!answer.is_object() || !truthy(member(answer, "found")))
        return result;
    result.found = true;
    result.taxName = trimmedText(answer, "tax_name");
    result.firstName = trimmedText(answer, "first_name");
    result.middleName = trimmedText(answer, "middle_name");
    result.lastName = trimmedText(answer, "last_name");
    result.businessName = trimmedText(answer, "business_name");
    result.email = trimmedText(answer, "email");
    result.address = trimmedText(answer, "address");
    result.taxCode = trimmedText(answer, "tax_code");
    return result;
}

QCoro::Task<NitResult> nitLookup(QString nit) {
    // The id travels as one path segment; an empty one or a dot segment would name another path,
    // and no register holds such an id anyway.
    if (nit.isEmpty() || nit == QLatin1String(".") || nit == QLatin1String(".."))
        co_return NitResult{};
    // A slash is escaped, so "12/3" stays one segment as "12%2F3". Dots are left as they are by
    // this encoding, hence the separate test above. The NIT is sent as given, not reduced by
    // nitKey.
    const QByteArray segment = QUrl::toPercentEncoding(nit);
    co_return readNitLookup(co_await api().get("api/pos/fel/nit/" + segment.toStdString()));
}

} // namespace vdr
