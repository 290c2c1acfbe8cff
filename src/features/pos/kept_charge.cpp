#include "features/pos/kept_charge.h"

#include "host/services.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/runtime.h"

#include <QCoro/QCoroFuture>

namespace vdr {

namespace {

host::LocalStorage& storage() {
    return Runtime::current().host().localStorage();
}

// A charge belongs to the branch, business and server it was made for, not to one register
// session: reopening the register must not lose it.
json::value placeOf(const OpenRegister& reg) {
    return json::object{
        {"locationId", reg.locationId}, {"tenant", toJson(reg.tenant)}, {"server", toJson(reg.server)}};
}

} // namespace

std::optional<json::object> keptChargeFor(const OpenRegister& reg) {
    const std::optional<QString> text = storage().getItem(QString::fromLatin1(kKeptChargeKey));
    if (!text)
        return std::nullopt;
    const std::optional<json::value> parsed = parseJson(text->toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json::value* place = parsed->get_object().if_contains("place");
    if (!place || *place != placeOf(reg))
        return std::nullopt;
    return parsed->get_object();
}

QCoro::Task<> keepChargeFor(OpenRegister reg, std::optional<json::object> document) {
    host::LocalStorage& store = storage();
    std::optional<QString> failure;
    if (document) {
        (*document)["place"] = placeOf(reg);
        failure =
            co_await store.setItem(QString::fromLatin1(kKeptChargeKey), toQString(toJsonText(*document)));
    } else {
        if (!keptChargeFor(reg))
            co_return; // nothing of this place kept (another branch's charge stays)
        failure = co_await store.removeItem(QString::fromLatin1(kKeptChargeKey));
    }
    if (failure)
        logger().warn(QStringLiteral("checkout"),
                      QStringLiteral("No se pudo guardar el cobro con tarjeta aprobado: ") + *failure);
}

} // namespace vdr
