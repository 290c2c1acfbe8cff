/*
 * Keeps the device's open register in the secure store with a copy in memory, and loads a
 * location's products for selling. hydrate, open and close await the stored record first and only
 * then change m_register and emit changed. Ownership is judged by comparing the tenant and server
 * kept in the record with those of the current session. A catalog is fetched in pages, cached
 * under a scope for its location together with its owner, and handed back either as JSON or as
 * parsed products.
 */
#include "lib/pos_store.h"

#include "lib/api.h"
#include "lib/auth.h"
#include "lib/erp/catalog_reader.h"
#include "lib/logger.h"
#include "lib/offline_db.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"

namespace vdr {

namespace {

const QString kScope = QStringLiteral("pos");

// Strips repeated slashes too, so "host//" and "host" compare equal.
QString withoutTrailingSlash(QString origin) {
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

json::value textOrNull(const std::optional<QString>& v) {
    return v ? toJson(*v) : json::value(nullptr);
}

// The tenant of the session, or none when it cannot be read.
QCoro::Task<std::optional<QString>> currentTenant() {
    const AuthStore& auth = useAuth();
    if (auth.status() == AuthStatus::Authenticated)
        co_return auth.state().tenant;
    // Outside an authenticated session the tenant in the settings store answers, so a register can
    // still be matched to its business.
    co_return co_await secureStore().read(settings::tenant);
}

} // namespace

json::object OpenRegister::toJson() const {
    json::object o;
    o["id"] = id ? json::value(*id) : json::value(nullptr);
    o["locationId"] = locationId;
    // The vdr:: prefix is required: inside this class the member toJson hides the free functions
    // of that name.
    o["locationName"] = vdr::toJson(locationName);
    o["openedAt"] = openedAt;
    o["initialAmount"] = initialAmount.toWire();
    // Tenant and server are left out when absent, whereas a missing id is written as null.
    if (tenant)
        o["tenant"] = vdr::toJson(*tenant);
    if (server)
        o["server"] = vdr::toJson(*server);
    return o;
}

std::optional<OpenRegister> OpenRegister::fromJson(const json::value& stored) {
    if (!stored.is_object())
        return std::nullopt;
    const Record r(stored);
    // The location is the only field a record cannot do without; a missing openedAt, for example,
    // becomes 0.
    const std::optional<qint64> location = r.id("locationId");
    if (!location)
        return std::nullopt;
    OpenRegister reg;
    reg.id = r.id("id");
    reg.locationId = *location;
    reg.locationName = r.textOr("locationName");
    reg.openedAt = r.id("openedAt").value_or(0);
    reg.initialAmount = r.money("initialAmount");
    reg.tenant = r.text("tenant");
    reg.server = r.text("server");
    return reg;
}

bool registerBelongsTo(const OpenRegister& reg, const std::optional<QString>& tenant, const QString& server) {
    // A session without a tenant compares as empty text, so a register recorded for "a" does not
    // match it.
    if (reg.tenant && *reg.tenant != tenant.value_or(QString()))
        return false;
    if (reg.server && withoutTrailingSlash(*reg.server) != withoutTrailingSlash(server))
        return false;
    return true;
}

QString foreignRegisterText() {
    return QStringLiteral("La caja abierta pertenece a otro negocio.");
}

PosStore::PosStore(Runtime&) {
}

QCoro::Task<> PosStore::hydrate() {
    json::value stored;
    try {
        stored = co_await secureStore().get(settings::openRegister.key);
    } catch (const std::exception& e) {
        // Unreadable settings count as no register: the gate lets the cashier open one.
        logger().warn(kScope,
                      QStringLiteral("No se pudo leer la caja abierta: ") + QString::fromStdString(e.what()));
    }
    std::optional<OpenRegister> reg;
    // After a failed read the value is still null, so the failure is logged once and not reported
    // again as an illegible record.
    if (!stored.is_null()) {
        reg = OpenRegister::fromJson(stored);
        if (!reg)
            logger().warn(kScope, QStringLiteral("Registro de caja abierta ilegible; se ignora"), stored);
    }
    m_register = std::move(reg);
    m_hydrated = true;
    Q_EMIT changed();
}

QCoro::Task<> PosStore::open(OpenRegister reg) {
    if (!reg.tenant)
        reg.tenant = co_await currentTenant();
    if (!reg.server)
        reg.server = co_await api().base();
    co_await secureStore().set(settings::openRegister.key, reg.toJson());
    m_register = std::move(reg);
    Q_EMIT changed();
}

QCoro::Task<> PosStore::close() {
    // If the removal throws, m_register keeps the register and changed is not emitted.
    co_await secureStore().remove(settings::openRegister.key);
    m_register.reset();
    Q_EMIT changed();
}

QCoro::Task<bool> PosStore::isForeign() {
    if (!m_register)
        co_return false;
    // Works on a copy because open or close may change m_register while the two awaits below are
    // suspended.
    const OpenRegister reg = *m_register;
    const std::optional<QString> tenant = co_await currentTenant();
    const QString server = co_await api().base();
    co_return !registerBelongsTo(reg, tenant, server);
}

PosStore& usePos() {
    return Runtime::current().get<PosStore>();
}

QString catalogScope(qint64 locationId) {
    return QStringLiteral("catalog-") + QString::number(locationId);
}

QCoro::Task<SnapshotOwner> catalogOwner(std::optional<QString> tenant) {
    // The catalog is the same for every user of a business on one server.
    SnapshotOwner owner;
    owner.tenant = std::move(tenant);
    owner.server = co_await api().base();
    co_return owner;
}

// The tenant is part of the key so that two businesses with the same location id do not share an
// entry; location 5 without a tenant gives ["catalog", 5, null].
json::array catalogQueryKey(qint64 locationId, const std::optional<QString>& tenant) {
    return json::array{json::value("catalog"), json::value(locationId), textOrNull(tenant)};
}

QCoro::Task<json::value> fetchCatalogData(qint64 locationId, std::optional<QString> tenant) {
    ProductQuery query;
    query.location_id = locationId;
    json::array all = co_await getAllProducts(query, kCatalogPageSize, kCatalogMaxProducts);
    // Reaching the cap counts as cut: a list of exactly kCatalogMaxProducts cannot be told from a
    // longer one.
    if (all.size() >= std::size_t(kCatalogMaxProducts))
        logger().warn(
            kScope,
            QStringLiteral("Catálogo de la sucursal recortado a %1 productos").arg(kCatalogMaxProducts),
            json::object{{"locationId", locationId}});
    // The snapshot gets a copy of the list, since the original is moved into the result
    // afterwards.
    co_await offlineDb().cache(catalogScope(locationId), co_await catalogOwner(std::move(tenant)),
                               json::value(all));
    co_return json::value(std::move(all));
}

QCoro::Task<std::vector<Product>> fetchCatalog(qint64 locationId, std::optional<QString> tenant) {
    const json::value data = co_await fetchCatalogData(locationId, std::move(tenant));
    co_return catalogRecords(data);
}

} // namespace vdr
