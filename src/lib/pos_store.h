#pragma once

// The point of sale's footing: the register this device has open, and the per-location catalog
// that the sale screen sells from.

#include "lib/erp/catalog.h"
#include "lib/money.h"
#include "lib/offline_db.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <vector>

namespace vdr {

class Runtime;

// The register this device has open. It belongs to the device, not to the user: signing out keeps
// it. `tenant` and `server` record whose register it is, so that another business (or the other
// ERP server) signing in on the device does not sell into a branch id that is not its own; a
// record written before they existed carries neither and counts as anyone's.
struct OpenRegister {
    std::optional<qint64> id; // the server's register session; none when opening answered no id
    qint64 locationId = 0;
    QString locationName;
    qint64 openedAt = 0; // local clock, ms since the epoch
    Money initialAmount; // opening cash float
    std::optional<QString> tenant;
    std::optional<QString> server; // the ERP origin it was opened on

    // The stored form: the fields by these names, amounts in major units.
    json::object toJson() const;
    // None for anything that is not a register (not an object, no location).
    static std::optional<OpenRegister> fromJson(const json::value& stored);
    bool operator==(const OpenRegister&) const = default;
};

// Whether the register may be sold into by the signed-in business on the server in use. Origins
// compare without a trailing slash; a missing tenant or server on the record matches.
bool registerBelongsTo(const OpenRegister& reg, const std::optional<QString>& tenant, const QString& server);

// The gate's line for a register opened by another business or on the other server.
QString foreignRegisterText();

// The open register (`usePos`). The settings store is written first and the state follows only
// once that succeeded, so the screen never shows what a restart would not find.
class PosStore : public QObject {
    Q_OBJECT
public:
    explicit PosStore(Runtime& runtime);

    const std::optional<OpenRegister>& openRegister() const { return m_register; }
    bool hydrated() const { return m_hydrated; }

    // Reads the stored record once; a malformed one counts as none (and is logged).
    QCoro::Task<> hydrate();
    // Stores the record and then shows it. The tenant and server of the session are added when the
    // record lacks them. A failed write leaves the state as it was and reaches the caller.
    QCoro::Task<> open(OpenRegister reg);
    QCoro::Task<> close();

    // Whether the open register belongs to the session now signed in (false when none is open).
    QCoro::Task<bool> isForeign();

Q_SIGNALS:
    void changed();

private:
    std::optional<OpenRegister> m_register;
    bool m_hydrated = false;
};

PosStore& usePos();

// "catalog-{locationId}": the snapshot scope of a location's catalog.
QString catalogScope(qint64 locationId);
// Whose device copy of a branch catalog this is: the business and the server it came from.
QCoro::Task<SnapshotOwner> catalogOwner(std::optional<QString> tenant);
// ["catalog", locationId, tenant|null].
boost::json::array catalogQueryKey(qint64 locationId, const std::optional<QString>& tenant);

inline constexpr int kCatalogPageSize = 1000;
// A branch larger than this is cut here; the sale screen still works from the first products.
inline constexpr int kCatalogMaxProducts = 20000;

// The products of a location. The first request asks for 1000; when that page comes back full the
// following pages are read until a short one (up to kCatalogMaxProducts), so a large branch is not
// silently cut at 1000. The whole list is stored as the location's snapshot (best effort) and
// returned. A failure of any page reaches the caller and nothing is stored.
QCoro::Task<std::vector<Product>> fetchCatalog(qint64 locationId, std::optional<QString> tenant);
// The same list as the query cache keeps it: a JSON array of the product records.
QCoro::Task<boost::json::value> fetchCatalogData(qint64 locationId, std::optional<QString> tenant);

} // namespace vdr
