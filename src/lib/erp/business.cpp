/*
 * Reads and writes the business's reference data on the ERP server through api(). Edits and
 * charges become a request body in toJson(), built member by member with WireObject. Lists come
 * back through dataList, a single location through dataRecord, and answers used whole are wrapped
 * directly in their Record type. Permissions, the overselling switch and user names are read
 * defensively, since a value may be missing or come in another form, and each has a fallback.
 */
#include "lib/erp/business.h"

#include "lib/api.h"

namespace vdr {

json::object LocationEdit::toJson() const {
    return WireObject()
        .add("name", name)
        .add("mobile", mobile)
        .add("email", email)
        .add("city", city)
        .add("website", website)
        .add("invoice_scheme_id", invoice_scheme_id)
        .add("invoice_layout_id", invoice_layout_id)
        .take();
}

json::object UserChanges::toJson() const {
    return WireObject()
        .add("first_name", first_name)
        .add("last_name", last_name)
        .add("surname", surname)
        .add("email", email)
        .add("mobile", mobile)
        .addFlag("is_active", is_active)
        .take();
}

json::object ChargeRequest::toJson() const {
    return WireObject()
        .add("terminal_db_id", terminal_db_id)
        .add("amount", amount)
        .add("currency", currency)
        .add("transaction_id", transaction_id)
        .take();
}

bool BusinessDetails::allowOverselling() const {
    const json::value* settings = get("pos_settings");
    // Settings that arrive as anything but an object, for instance as JSON text, count as
    // overselling not allowed.
    if (!settings || !settings->is_object())
        return false;
    const json::value* v = settings->get_object().if_contains("allow_overselling");
    if (!v)
        return false;
    if (v->is_bool())
        return v->get_bool();
    // Compared as a double, so 1 and 1.0 both switch it on, while 2 does not.
    if (v->is_number())
        return v->to_number<double>() == 1;
    // Only the exact text "1" counts; the text "true" does not.
    return v->is_string() && v->get_string() == "1";
}

QCoro::Task<std::vector<BusinessLocation>> getLocations() {
    json::value answer = co_await api().get("connector/api/business-location");
    co_return dataList<BusinessLocation>(std::move(answer));
}

QCoro::Task<std::optional<LocationDetail>> getLocation(qint64 id) {
    const json::value answer = co_await api().get(idPath("connector/api/business-location/", id));
    co_return dataRecord<LocationDetail>(answer);
}

QCoro::Task<json::value> updateLocation(qint64 id, LocationEdit edit) {
    co_return co_await api().put(idPath("connector/api/business-location/", id), json::value(edit.toJson()));
}

QCoro::Task<InvoiceFormats> getInvoiceFormats() {
    co_return InvoiceFormats(co_await api().get("connector/api/invoice-formats"));
}

QCoro::Task<std::vector<ErpUser>> getUsers() {
    json::value answer = co_await api().get("connector/api/user");
    co_return dataList<ErpUser>(std::move(answer));
}

QStringList readPermissions(const json::value& answer) {
    QStringList out;
    const json::value* data = dataOf(answer);
    // The names are expected in the array all_permissions inside the answer's data. If either is
    // missing, the pointer stays null and the list empty.
    const json::value* all = data ? member(*data, "all_permissions") : nullptr;
    if (all && all->is_array())
        for (const json::value& name : all->get_array())
            if (name.is_string())
                out.append(toQString(name.get_string()));
    return out;
}

QCoro::Task<QStringList> getMyPermissions() {
    co_return readPermissions(co_await api().get("connector/api/user/loggedin"));
}

QCoro::Task<json::value> updateUser(qint64 id, UserChanges changes) {
    co_return co_await api().put(idPath("connector/api/user/", id), json::value(changes.toJson()));
}

QCoro::Task<std::vector<PriceGroup>> getSellingPriceGroups() {
    json::value answer = co_await api().get("connector/api/selling-price-group");
    co_return dataList<PriceGroup>(std::move(answer));
}

QCoro::Task<TerminalList> getTerminals() {
    co_return TerminalList(co_await api().get("api/pos/recurrente/terminals"));
}

QCoro::Task<ChargeResult> chargeTerminal(ChargeRequest charge) {
    co_return ChargeResult(co_await api().post("api/pos/recurrente/charge", json::value(charge.toJson())));
}

QCoro::Task<BusinessDetails> getBusinessDetails() {
    const json::value answer = co_await api().get("connector/api/business-details");
    const json::value* data = dataOf(answer);
    // An answer without data gives a default record, not an error, so callers cannot tell the two
    // apart by an exception.
    co_return data ? BusinessDetails(*data) : BusinessDetails();
}

QString userName(const ErpUser& user) {
    QStringList parts;
    if (auto first = user.firstName(); first && !first->isEmpty())
        parts.append(*first);
    auto last = user.lastName();
    // The surname is used only when the last name is missing or empty; the two are never joined.
    // With first name A, an empty last name and surname B, the result is "A B".
    if (!last || last->isEmpty())
        last = user.surname();
    if (last && !last->isEmpty())
        parts.append(*last);
    QString joined = parts.join(QLatin1Char(' '));
    // Empty parts were never appended, so an empty result means that no name part had any text.
    if (!joined.isEmpty())
        return joined;
    if (auto username = user.username(); username && !username->isEmpty())
        return *username;
    // The last resort always gives some text; a record without an id reads "Usuario 0".
    return QStringLiteral("Usuario %1").arg(user.id());
}

} // namespace vdr
