// The client run of the soak: the real host services, outbox, sync engine, connectivity and
// sign-in on folders that outlive the process, as the program after a crash finds them.
//
// Every task is made in its own statement before it is awaited: GCC 12 destroys temporaries of a
// co_await expression twice (docs/coroutines.md).

#include "features/pos/cash_register_gate.h"
#include "features/pos/checkout.h"
#include "features/pos/sale_model.h"
#include "features/purchases/purchase_form_model.h"
#include "features/stock/stock_model.h"
#include "host/credential_store.h"
#include "host/services.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/connectivity.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"
#include "lib/outbox.h"
#include "lib/pos_store.h"
#include "lib/register_close.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"
#include "lib/sync.h"
#include "soak_run.h"
#include "support/recording_printer.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <random>

namespace vdr::soak {

namespace {

using namespace std::chrono_literals;

// The system credential store outlives the program; this one keeps the token in a file of the
// run's folder so that a killed run's successor finds it, as it would.
class FileCredentialStore : public host::CredentialStore {
public:
    explicit FileCredentialStore(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> read() override {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return QString::fromUtf8(f.readAll());
    }
    QCoro::Task<> write(QString secret) override {
        QSaveFile f(m_path);
        if (!f.open(QIODevice::WriteOnly) || f.write(secret.toUtf8()) < 0 || !f.commit())
            throw std::runtime_error("no se pudo guardar la credencial");
        co_return;
    }
    QCoro::Task<> remove() override {
        QFile::remove(m_path);
        co_return;
    }

private:
    QString m_path;
};

class Client {
public:
    explicit Client(const Options& o) : m_o(o), m_rng(o.seed * 7919 + uint64_t(o.from)) {
        const QDir root(o.root);
        const host::HostPaths paths{root.filePath(QStringLiteral("data")),
                                    root.filePath(QStringLiteral("local"))};
        QList<host::Origin> scope;
        for (const QString& origin : {o.originA, o.originB})
            if (auto parsed = host::Origin::parse(origin))
                scope.append(*parsed);
        m_services = std::make_unique<host::Services>(
            paths, scope, std::make_unique<FileCredentialStore>(root.filePath(QStringLiteral("credential"))),
            std::make_shared<test::RecordingPrinter>(), false);
        m_runtime = std::make_unique<Runtime>(*m_services, AppConfig::withOrigins(o.originA, o.originB));
        m_ledger.setFileName(root.filePath(QStringLiteral("ledger.txt")));
        if (!m_ledger.open(QIODevice::Append | QIODevice::Unbuffered))
            throw std::runtime_error("no se pudo abrir el registro de la prueba");
        // The coordinator kills a run while a pass is out; it learns when from these lines.
        SyncStore* sync = &useSync();
        QObject::connect(sync, &SyncStore::changed, sync, [this, sync] {
            if (sync->syncing() != m_syncing) {
                m_syncing = sync->syncing();
                std::printf("syncing %d\n", m_syncing ? 1 : 0);
                std::fflush(stdout);
            }
        });
    }

    ~Client() {
        QElapsedTimer t;
        t.start();
        while (useSync().syncing() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        m_runtime.reset();
        m_services.reset();
    }

    QCoro::Task<int> run() {
        co_await useAuth().hydrate();
        auto addressRead = secureStore().get(STORE_KEYS.apiBase);
        const boost::json::value address = co_await addressRead;
        const auto token = co_await m_services->credentials().read();
        if (!address.is_string() || !token) {
            const QString origin = co_await currentOrigin();
            const bool signedIn = co_await signIn(origin, 40);
            if (!signedIn) {
                std::fprintf(stderr, "soak: could not sign in\n");
                co_return 4;
            }
        }
        // The register this device had open before a kill, as the point of sale finds it.
        auto registerRead = usePos().hydrate();
        co_await registerRead;
        startConnectivity();
        startSync();
        std::printf("ready\n");
        std::fflush(stdout);
        if (m_o.child == QLatin1String("drain"))
            co_return co_await drain();
        co_return co_await charge();
    }

private:
    QCoro::Task<QString> currentOrigin() {
        auto read = secureStore().get(STORE_KEYS.apiBase);
        const boost::json::value stored = co_await read;
        co_return stored.is_string() ? toQString(stored.get_string()) : m_o.originA;
    }

    // Signs in at `origin` as the login screen does: the address first, then the sign-in.
    QCoro::Task<bool> signIn(QString origin, int attempts = 8) {
        auto write = secureStore().set(STORE_KEYS.apiBase, toJson(origin));
        co_await write;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            try {
                auto login = useAuth().login(QStringLiteral("admin"), QStringLiteral("admin123"));
                co_await login;
                co_return true;
            } catch (const std::exception&) {
            }
            co_await QCoro::sleepFor(300ms);
        }
        co_return false;
    }

    // The cashier signs in at the other server; if it cannot be reached, back to this one.
    QCoro::Task<> switchServer() {
        const QString from = co_await currentOrigin();
        const QString to = from == m_o.originA ? m_o.originB : m_o.originA;
        const bool switched = co_await signIn(to);
        if (!switched) {
            auto back = secureStore().set(STORE_KEYS.apiBase, toJson(from));
            co_await back;
        }
    }

    void note(const QByteArray& line) { m_ledger.write(line + '\n'); }

    // The cashier goes on until the write is told done, as with a form kept after a failure;
    // an outcome still unknown after these many tries is told as a failure.
    static constexpr int kTries = 40;

    QByteArray serverOf(const QString& origin) const { return origin == m_o.originB ? "B" : "A"; }
    void begin(int index, const char* kind, const QByteArray& server, const std::string& key) {
        note(QByteArray("begin ") + QByteArray::number(index) + ' ' + kind + ' ' + server + ' ' +
             QByteArray::fromStdString(key));
    }
    void done(int index, const char* outcome) {
        note(QByteArray("done ") + QByteArray::number(index) + ' ' + outcome);
    }
    void refused(int index, const QString& why) {
        note(QByteArray("refused ") + QByteArray::number(index) + ' ' + why.toUtf8().replace('\n', ' '));
    }

    // A sale another cashier suspended, taken over and charged in cash through the checkout, which
    // finishes it with its own key and links it to the register open here.
    QCoro::Task<> finishHeld(int index) {
        const QString origin = co_await currentOrigin();
        const std::vector<qint64>& held = origin == m_o.originB ? m_o.heldB : m_o.heldA;
        const std::size_t which = std::size_t(index / 20);
        if (which >= held.size())
            co_return;
        const std::string key = newIdempotencyKey();
        begin(index, "held", serverOf(origin), key);
        std::optional<Sell> sale;
        for (int attempt = 0; attempt < kTries && !sale; ++attempt) {
            try {
                auto read = getSellById(held[which]);
                sale = co_await read;
                // A maintenance page reads as no sale: the held list would not show it either.
                if (sale->id() != held[which])
                    sale.reset();
            } catch (const std::exception&) {
            }
            if (!sale)
                co_await QCoro::sleepFor(300ms);
        }
        if (!sale) {
            refused(index, QStringLiteral("no se pudo leer la venta en espera"));
            co_return;
        }
        PosSaleModel model(1, PosSaleServices::live());
        CheckoutServices services = CheckoutServices::live();
        services.newKey = [key] {
            return key;
        };
        services.autoPrint = []() -> QCoro::Task<bool> {
            co_return false;
        };
        auto* checkout = new Checkout(model, {1, QStringLiteral("Central Zona 1")}, services);
        model.takeOver(*sale);
        const Money total = model.total();
        for (int attempt = 0; attempt < kTries; ++attempt) {
            auto confirming = checkout->confirm({PaymentEntry{kCash, total, std::nullopt}}, Money());
            const ChargeOutcome outcome = co_await confirming;
            if (outcome == ChargeOutcome::Recorded || outcome == ChargeOutcome::Queued) {
                done(index, outcome == ChargeOutcome::Queued ? "offline" : "online");
                co_return;
            }
            if (outcome != ChargeOutcome::Failed) {
                refused(index, model.error().isEmpty() ? QStringLiteral("no se cobró") : model.error());
                co_return;
            }
            co_await QCoro::sleepFor(300ms);
        }
        refused(index, model.error());
    }

    // "Cerrar caja" with the counted cash (sent, or kept until the server can take it), then a
    // register opened again as the gate opens it.
    QCoro::Task<> closeAndReopen(int index) {
        const std::optional<OpenRegister> reg = usePos().openRegister();
        auto foreignCheck = usePos().isForeign();
        const bool foreign = co_await foreignCheck;
        if (reg && reg->id && !foreign) {
            const Money counted = Money::fromCents(10000 + qint64(m_rng() % 90000));
            const QByteArray server = serverOf(reg->server.value_or(m_o.originA));
            begin(index, "close", server,
                  "close-" + std::to_string(*reg->id) + "-" + std::to_string(counted.cents()));
            try {
                auto closing = closeRegisterOrQueue(*reg->id, counted, json::object{});
                const RegisterCloseOutcome outcome = co_await closing;
                auto forget = usePos().close();
                co_await forget;
                if (outcome == RegisterCloseOutcome::Refused)
                    refused(index, QStringLiteral("el servidor no cerró la caja"));
                else
                    done(index, outcome == RegisterCloseOutcome::Queued ? "offline" : "online");
            } catch (const std::exception& e) {
                refused(index, QString::fromUtf8(e.what()));
                co_return;
            }
        }
        for (int attempt = 0; attempt < kTries; ++attempt) {
            try {
                auto opening = openRegisterAt(1, QStringLiteral("Central Zona 1"), Money::fromCents(50000));
                co_await opening;
                co_return;
            } catch (const std::exception&) {
            }
            co_await QCoro::sleepFor(300ms);
        }
    }

    // A purchase sent again with its key after every failure, as the purchase form does.
    QCoro::Task<> purchase(int index) {
        const QString origin = co_await currentOrigin();
        NewPurchase p;
        p.location_id = 1;
        p.contact_id = m_o.supplier;
        p.transaction_date = clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        p.status = QStringLiteral("received");
        p.products = {{m_o.transferProduct, m_o.transferVariation, 1, 3}};
        const std::string key = newIdempotencyKey();
        begin(index, "purchase", serverOf(origin), key);
        QString failure;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            try {
                auto sending = submitPurchase(p, key);
                co_await sending;
                done(index, "online");
                co_return;
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            co_await QCoro::sleepFor(300ms);
        }
        refused(index, failure);
    }

    // A transfer between branches 1 and 2 (each way in turn) through the stock form, pressed again
    // unchanged after every failure.
    QCoro::Task<> transfer(int index) {
        const QString origin = co_await currentOrigin();
        const bool outward = (index / 40) % 2 == 0;
        std::vector<AuthLocation> places{AuthLocation(json::object{{"id", outward ? 1 : 2}}),
                                         AuthLocation(json::object{{"id", outward ? 2 : 1}})};
        stock::StockForm form(stock::Kind::Transfer, places);
        stock::ChosenLine line;
        line.product = Product(json::object{{"id", m_o.transferProduct}, {"name", "Agua"}});
        line.variationId = m_o.transferVariation;
        line.name = QStringLiteral("Agua");
        line.qty = 1;
        line.price = Money::fromCents(500);
        form.setLines({line});
        bool registered = false;
        QObject::connect(&form, &stock::StockForm::registered, &form, [&registered] { registered = true; });
        for (int attempt = 0; attempt < kTries; ++attempt) {
            form.submit();
            if (attempt == 0)
                begin(index, "transfer", serverOf(origin), form.idempotencyKey());
            while (form.busy())
                co_await QCoro::sleepFor(20ms);
            if (registered) {
                done(index, "online");
                co_return;
            }
            co_await QCoro::sleepFor(300ms);
        }
        refused(index, form.error());
    }

    QCoro::Task<> chargeOne(int index) {
        std::optional<QCoro::Task<>> other;
        switch (itemKind(index, !m_o.dueSales.empty())) {
        case ItemKind::Held:
            other.emplace(finishHeld(index));
            break;
        case ItemKind::Close:
            other.emplace(closeAndReopen(index));
            break;
        case ItemKind::Purchase:
            other.emplace(purchase(index));
            break;
        case ItemKind::Transfer:
            other.emplace(transfer(index));
            break;
        case ItemKind::Sell:
        case ItemKind::Payment:
            break;
        }
        if (other) {
            co_await *other;
            co_return;
        }
        const QString origin = co_await currentOrigin();
        const bool payment = index % 4 == 3 && !m_o.dueSales.empty();
        const std::string key = newIdempotencyKey();
        note(QByteArray("begin ") + QByteArray::number(index) + (payment ? " payment " : " sell ") +
             (origin == m_o.originB ? "B " : "A ") + QByteArray::fromStdString(key));
        QByteArray outcome;
        try {
            if (payment) {
                const qint64 sale = m_o.dueSales[std::size_t(index / 4) % m_o.dueSales.size()];
                auto pay = addTransactionPayment(sale, PaymentInput{0.01, "cash", std::nullopt, key});
                const json::value answer = co_await pay;
                const json::value* offline = member(answer, "_offline");
                outcome = offline && offline->is_bool() && offline->get_bool() ? "offline" : "online";
            } else {
                SellInput s;
                s.location_id = 1;
                s.contact_id = 1;
                s.transaction_date = clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                s.products = {{m_o.product, m_o.variation, 1, 10}};
                s.payments = std::vector<SellPaymentLine>{{10, "cash", std::nullopt}};
                s.idempotency_key = key;
                auto sell = createSell(std::move(s));
                const Sell sold = co_await sell;
                outcome = sold.isOffline() ? "offline" : sold.isUnconfirmed() ? "unconfirmed" : "online";
            }
        } catch (const std::exception& e) {
            note(QByteArray("refused ") + QByteArray::number(index) + ' ' +
                 QByteArray(e.what()).replace('\n', ' '));
            co_return;
        }
        note(QByteArray("done ") + QByteArray::number(index) + ' ' + outcome);
    }

    QCoro::Task<int> charge() {
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = m_o.from; i < m_o.n; ++i) {
            if (unit(m_rng) < 0.03)
                co_await switchServer();
            co_await chargeOne(i);
            // A moment between customers, so that passes and kills fall among the sales.
            co_await QCoro::sleepFor(std::chrono::milliseconds(m_rng() % 40));
            if (i % 5 == 4)
                startSyncPass(*m_runtime); // in the background, while the cashier goes on
        }
        co_return 0;
    }

    // Passes until the queue is empty; when passes stop making progress the items may be waiting
    // for the other server, so the cashier signs in there.
    QCoro::Task<int> drain() {
        QElapsedTimer timer;
        timer.start();
        qint64 last = -1;
        int stuck = 0;
        while (timer.elapsed() < m_o.drainMs) {
            if (useSync().syncing()) {
                co_await QCoro::sleepFor(50ms);
                continue;
            }
            const qint64 left = co_await outbox().count();
            if (left == 0)
                co_return 0;
            stuck = left == last ? stuck + 1 : 0;
            last = left;
            if (stuck >= 2) {
                co_await switchServer();
                stuck = 0;
            }
            co_await useSync().sync();
            co_await QCoro::sleepFor(100ms);
        }
        const qint64 left = co_await outbox().count();
        std::printf("left %lld\n", static_cast<long long>(left));
        std::fflush(stdout);
        co_return left == 0 ? 0 : 3;
    }

    const Options& m_o;
    std::mt19937_64 m_rng;
    std::unique_ptr<host::Services> m_services;
    std::unique_ptr<Runtime> m_runtime;
    QFile m_ledger;
    bool m_syncing = false;
};

QCoro::Task<int> settle(Client& client) {
    try {
        co_return co_await client.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak client: %s\n", e.what());
    }
    co_return 5;
}

} // namespace

int runClient(const Options& options) {
    // A short deadline so that stalled answers and outages cost seconds, not minutes; faster
    // probes and passes so that a run sees many of them.
    Timings& t = timings();
    t.requestTimeoutMs = 2000;
    t.healthTimeoutMs = 1500;
    t.connectivityPollMs = 1000;
    t.syncPollMs = 2000;
    t.retryBackoffMs = 100;
    Client client(options);
    return QCoro::waitFor(settle(client));
}

} // namespace vdr::soak
