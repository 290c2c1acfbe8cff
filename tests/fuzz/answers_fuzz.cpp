// libFuzzer target over everything that reads what a server (or a damaged file) hands us: JSON
// parsing, sale answer classification, record readers, answer checks, error extraction, the
// persisted query cache and the settings file. Every input goes through all of them; a thrown
// exception is a normal refusal, anything the sanitizers report is a bug.

#include "host/credential_store.h"
#include "host/settings_file_store.h"
#include "lib/api.h"
#include "lib/erp/catalog.h"
#include "lib/erp/contacts.h"
#include "lib/erp/sales.h"
#include "lib/erp/wire.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "lib/schemas.h"
#include "lib/secure_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace vdr;

// Touches a value so the optimiser keeps the reads.
template <typename T> void use(const T& v) {
    static volatile std::size_t sink;
    sink = sink + sizeof(v);
}

void readSale(const Sell& s) {
    use(s.id());
    use(s.transactionDate());
    use(s.invoiceNo());
    use(s.finalTotal());
    use(s.paymentStatus());
    use(s.isSuspend() || s.isQuotation() || s.isOffline() || s.isUnconfirmed());
    use(s.payTermNumber());
    use(s.locationId());
    use(s.contact().name());
    use(s.contact().taxNumber());
    use(isRealSale(s));
    for (const SellLine& line : s.sellLines()) {
        use(line.productId());
        use(line.quantity());
        use(line.unitPriceIncTax());
    }
}

void readRecords(const json::value& v) {
    readSale(Sell(v));
    for (const Sell& s : dataList<Sell>(v))
        readSale(s);
    const PaymentInfo info(v);
    use(info.balanceDue());
    for (const PaymentLine& p : info.paymentLines())
        use(p.amount());
    const ProfitLoss pl(v);
    use(pl.netProfit());
    use(pl.grossProfitLabel());
    for (const Product& p : dataList<Product>(v)) {
        use(p.name());
        use(p.sku());
        use(p.unitName());
        for (const ProductVariationGroup& g : p.variationGroups())
            for (const ProductVariationRow& row : g.variations()) {
                use(row.sellPriceIncTax());
                use(row.subSku());
                for (const VariationLocationDetail& d : row.locationDetails())
                    use(d.qtyAvailable());
                use(row.groupPrices().size());
            }
    }
    for (const Contact& c : dataList<Contact>(v)) {
        use(c.contactId());
        use(c.mobile());
        use(c.balance());
    }
}

void answerParsers(const json::value& v) {
    use(errorMessageOf(v));
    use(findSellId(v));
    try {
        readSale(parseSellResult(v));
    } catch (const std::exception&) {
    }
    for (const Schema* schema : {&loginSchema(), &paymentInfoSchema()}) {
        try {
            use(parseOrThrow(*schema, v, "fuzz"));
        } catch (const std::exception&) {
        }
    }
    try {
        readRecords(v);
    } catch (const std::exception&) {
    }
}

QCoro::Task<> readSettings(SecureStore& store) {
    for (const char* key : {STORE_KEYS.apiBase, STORE_KEYS.tenant, STORE_KEYS.user, STORE_KEYS.healthTimeout,
                            STORE_KEYS.printerName, STORE_KEYS.paperWidth})
        use(co_await store.get(key));
    // Each typed setting read the way the program reads it, defaults and all.
    use(co_await store.read(settings::apiBase));
    use(co_await store.read(settings::tenant));
    use(co_await store.read(settings::token));
    use(co_await store.read(settings::healthTimeoutMs));
    use(co_await store.read(settings::paperWidth));
    use(co_await store.read(settings::openRegister));
}

QCoro::Task<> settle(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception&) {
    }
}

// The settings file as the program loads it at start: read from disk, set aside when damaged.
void settingsFile(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QString::fromLatin1(kSettingsFileName));
    QFile::remove(path + QStringLiteral(".bad"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    host::SettingsFileStore files(folder.path());
    host::MemoryCredentialStore credentials;
    SecureStore store(files, credentials);
    QCoro::waitFor(settle(readSettings(store)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // The readers log what they refuse; a million lines would only slow the run.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto value = parseJson(text))
        answerParsers(*value);
    {
        QueryClient cache;
        use(restoreQueryCache(cache, text, 1'700'000'000'000));
    }
    settingsFile(data, size);
    logger().clear();
    return 0;
}
