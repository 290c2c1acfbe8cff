// The soak's coordinator: two servers (with sales suspended by another cashier for the run to take
// over), their weather, the client runs and their kills, and the reckoning at the end.

#include "soak_run.h"
#include "soak_tally.h"
#include "support/erp_sim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>

namespace vdr::soak {

namespace {

namespace json = boost::json;
using test::ErpSimProcess;

// Each server's weather changes every tick: calm, rough (random faults of every kind) or down.
class Weather {
public:
    // Both servers and the generator are kept by address and reference, not copied, so they must
    // live as long as this object; Coordinator declares its Weather after them for that.
    Weather(ErpSimProcess& a, ErpSimProcess& b, std::mt19937_64& rng) : m_sims{&a, &b}, m_rng(rng) {}

    // Safe to call on every turn of a polling loop: the weather changes at most once in 800 ms.
    // The first call finds the clock not yet started and sets the weather at once.
    void tick() {
        if (m_clock.isValid() && m_clock.elapsed() < 800)
            return;
        m_clock.start();
        std::uniform_real_distribution<double> unit(0, 1);
        // Each server rolls for itself, so one can be down while the other is calm. A roll of 0.10
        // takes the server down, 0.30 leaves it calm and 0.70 makes it rough: 15, 25 and 60 in a
        // hundred.
        for (ErpSimProcess* sim : m_sims) {
            const double roll = unit(m_rng);
            // Cleared before the roll is used, so that a calm roll needs nothing more and rough
            // weather does not add to what the last tick set.
            sim->clearFaults();
            if (roll < 0.15) {
                sim->down();
                continue;
            }
            if (roll < 0.4)
                continue; // calm
            ErpSimProcess::RandomFaults f;
            f.p500 = 0.06;
            f.p429 = 0.05;
            f.pMaintenance = 0.05;
            f.pDrop = 0.05;
            // Unlike a plain drop, the server has kept the write though the client hears nothing;
            // sending it again with the same key is what must not double it.
            f.pDropAfterCommit = 0.06;
            f.pStall = 0.04;
            // runClient sets the request deadline to 2000 ms, so a stall of 3000 ms ends as a
            // timeout there, while the 200 ms delay below still fits within it.
            f.stallMs = 3000; // beyond the client's deadline
            f.pDelay = 0.1;
            f.delayMs = 200;
            // Drawn anew for each server and each rough spell, so that the two do not go through
            // the same run of faults.
            f.seed = m_rng();
            f.pathRegex = "^/(connector|api/pos/sell|api/pos/cash-register|api/health)";
            sim->randomFaults(f);
        }
    }

    // Holds only until the next tick(), so the run that follows must be started with its weather
    // flag off.
    void calm() {
        for (ErpSimProcess* sim : m_sims)
            sim->clearFaults();
    }

private:
    ErpSimProcess* m_sims[2];
    std::mt19937_64& m_rng;
    QElapsedTimer m_clock;
};

// How one client process ended. A killed run was cut on purpose and is not a failure; the two
// flags are never set together.
struct Run {
    bool killed = false;
    bool failed = false; // ended by itself with an error
    int exitCode = 0;
    // Standard output only, where the client writes its "ready", "syncing" and "left" lines. A
    // killed run's last lines may be missing from it.
    QByteArray output;
};

// Drives one soak from start to end: prepare() notes where both servers stand, runChild() starts
// this same program as a client again and again on one folder, and report() compares the ledger in
// that folder with what the servers hold. The client's memory is lost at each kill; the folder and
// the servers carry the state over.
class Coordinator {
public:
    explicit Coordinator(const Options& o) : m_o(o), m_rng(o.seed), m_weather(m_a, m_b, m_rng) {}

    int run() {
        if (!prepare())
            return 2;
        std::printf("soak: servers A %s, B %s; %d items, %d kills, seed %llu\n", qPrintable(m_a.origin()),
                    qPrintable(m_b.origin()), m_o.n, m_o.kills, static_cast<unsigned long long>(m_o.seed));
        std::fflush(stdout);
        QElapsedTimer total;
        total.start();
        // Charging, killed now and then; each run goes on after the last item the ledger began.
        int from = 0;
        while (from < m_o.n && m_failures < 5) {
            const Run r = runChild(QStringLiteral("charge"), from, true, 600000);
            // A run that ended well has been through all its items. After a kill with item 57 the
            // last begun, the next run starts at 58: item 57 is not tried again here, and whether
            // it was written is settled from the servers at the end.
            const int next = r.killed || r.failed ? lastBegun(ledger()) + 1 : m_o.n;
            // Never goes back, even when a run ended before it began an item of its own.
            from = std::max(from, next);
        }
        const qint64 chargeMs = total.elapsed();
        // Syncing in the same weather with the kills that are left, then a calm drain.
        while (m_killsLeft > 0) {
            // Gets 30 s, of which the client's drain loop uses 25. Any end other than a kill
            // leaves the loop, so kills may remain unused.
            const Run r = runChild(QStringLiteral("drain"), 0, true, 30000);
            if (!r.killed)
                break; // the queue emptied before the kill came
        }
        // Must come before the last drain and the reckoning: the last tick may have left a server
        // down, and a run without weather does not tick again.
        m_weather.calm();
        const Run last = runChild(QStringLiteral("drain"), 0, false, 150000);
        const qint64 totalMs = total.elapsed();
        long long stillQueued = 0;
        // The client prints "left 12" when its time is up with 12 items queued; the number starts
        // 5 characters after the match. A drain that empties the queue prints no such line, and
        // the count stays 0.
        if (const int at = last.output.lastIndexOf("left "); at >= 0)
            stillQueued = last.output.mid(at + 5).trimmed().toLongLong();
        return report(chargeMs, totalMs, stillQueued);
    }

private:
    // Must be done before the first run: it fills the ids passed to every client and the marks
    // that tell the run's records from the demo data. False makes run() answer 2.
    bool prepare() {
        if (!m_root.isValid())
            return false;
        const json::object fixtures = m_a.fixtures();
        // The clients get a single list of due sales and use it at whichever server they are
        // signed in to, so the ids must be the same at both.
        if (fixtures.at("sales").at("due") != m_b.fixtures().at("sales").at("due")) {
            std::fprintf(stderr, "soak: the two servers' demo data differ\n");
            return false;
        }
        const json::value& untracked = fixtures.at("products").at("untracked");
        m_product = untracked.at("product_id").to_number<qint64>();
        m_variation = untracked.at("variation_id").to_number<qint64>();
        for (const json::value& id : fixtures.at("sales").at("due").as_array())
            m_due.append(QString::number(id.to_number<qint64>()));
        m_supplier = fixtures.at("supplier_id").to_number<qint64>();
        const json::value& water = fixtures.at("products").at("water");
        m_transferProduct = water.at("product_id").to_number<qint64>();
        m_transferVariation = water.at("variation_id").to_number<qint64>();
        // A goes first, so index 0 of each baseline is A and index 1 is B, as recordsOf() expects.
        // The baselines are read before the sales are suspended: a held sale finished later has to
        // count as a record made after them.
        for (ErpSimProcess* sim : {&m_a, &m_b}) {
            m_baseline.push_back(sim->lastTransactionId());
            m_paymentBaseline.push_back(sim->state().at("last_payment_id").to_number<qint64>());
            // There is no ready figure for registers as there is for sales and payments, so the
            // highest id is looked for; with no registers it stays 0 and every later one counts.
            qint64 lastRegister = 0;
            const json::value registers = sim->admin("GET", "registers");
            for (const json::value& r : registers.at("registers").as_array())
                lastRegister = std::max(lastRegister, r.at("id").to_number<qint64>());
            m_registerBaseline.push_back(lastRegister);
            // Held item i finishes sale i / 20 of the server the cashier is signed in at.
            if (!suspendSales(*sim, m_o.n / 20 + 1, sim == &m_a ? m_heldA : m_heldB))
                return false;
        }
        m_killsLeft = m_o.kills;
        return true;
    }

    // Sales another cashier suspended at branch 1 for this device to take over.
    bool suspendSales(ErpSimProcess& sim, int count, QStringList& ids) {
        // The clients sign in as admin, so these sales belong to a different user, as the
        // take-over needs.
        const ErpSimProcess::Session cashier = sim.login("cajero", "cajero123");
        for (int i = 0; i < count; ++i) {
            // No idempotency key is sent: a keyless suspended draft is how recordsOf() knows a
            // sale that was not taken over. Quantities go 1, 2, 3, 1 and so on, so the sales are
            // not all alike.
            json::object sale{{"location_id", 1},
                              {"contact_id", 1},
                              {"status", "draft"},
                              {"is_suspend", 1},
                              {"products", json::array{json::object{{"product_id", m_product},
                                                                    {"variation_id", m_variation},
                                                                    {"quantity", 1 + i % 3},
                                                                    {"unit_price", 10}}}}};
            const auto answer = sim.request("POST", "connector/api/sell",
                                            json::object{{"sells", json::array{sale}}}, &cashier);
            const json::value body = answer.json();
            // Points into body, so it is valid only as long as body is. A missing field gives null
            // and ends in the message below instead of an exception.
            const json::value* data = body.is_object() ? body.as_object().if_contains("data") : nullptr;
            if (answer.status != 200 || !data || !data->is_object()) {
                std::fprintf(stderr, "soak: could not suspend a sale (HTTP %d)\n", answer.status);
                return false;
            }
            ids.append(QString::number(data->at("id").to_number<qint64>()));
        }
        return true;
    }

    // Read again from disk at each call, since the clients write it. They append without
    // buffering, so lines noted before a kill are there to be read.
    Ledger ledger() const {
        std::ifstream in(QDir(m_root.path()).filePath(QStringLiteral("ledger.txt")).toStdString());
        return readLedger(in);
    }

    // One client run; killed (SIGKILL) mid-pass at a random moment when kills are left and asked
    // for, else waited for up to `limitMs`.
    Run runChild(const QString& mode, int from, bool weather, int limitMs) {
        QProcess child;
        // Errors of the client go straight to this program's own error output; only standard
        // output is kept and searched for marks.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The root is the same for every run, so each finds the queue, credential and ledger of
        // the one before. The seed grows by one per run, so a restarted client does not repeat the
        // same choices. The drain time is 5 s short of the limit, to let the client say what is
        // left and leave by itself.
        QStringList args{QStringLiteral("--child"),
                         mode,
                         QStringLiteral("--root"),
                         m_root.path(),
                         QStringLiteral("--a"),
                         m_a.origin(),
                         QStringLiteral("--b"),
                         m_b.origin(),
                         QStringLiteral("--from"),
                         QString::number(from),
                         QStringLiteral("--n"),
                         QString::number(m_o.n),
                         QStringLiteral("--seed"),
                         QString::number(m_o.seed + m_runs),
                         QStringLiteral("--product"),
                         QString::number(m_product),
                         QStringLiteral("--variation"),
                         QString::number(m_variation),
                         QStringLiteral("--due"),
                         m_due.join(QLatin1Char(',')),
                         QStringLiteral("--held-a"),
                         m_heldA.join(QLatin1Char(',')),
                         QStringLiteral("--held-b"),
                         m_heldB.join(QLatin1Char(',')),
                         QStringLiteral("--supplier"),
                         QString::number(m_supplier),
                         QStringLiteral("--transfer-product"),
                         QString::number(m_transferProduct),
                         QStringLiteral("--transfer-variation"),
                         QString::number(m_transferVariation),
                         QStringLiteral("--drain-ms"),
                         QString::number(limitMs - 5000)};
        ++m_runs;
        child.start(QCoreApplication::applicationFilePath(), args);
        Run run;
        if (!child.waitForStarted(10000)) {
            run.failed = true;
            return run;
        }
        // Settled once, at the start. Without it the run is only waited for, even if weather is
        // on.
        const bool kill = weather && m_killsLeft > 0;
        std::uniform_int_distribution<int> delay(200, 1500);
        // With 700 drawn, a run is killed from 700 ms after "ready" if a pass is out, and at 3700
        // ms at the latest even if none is. The number is drawn for runs without a kill too.
        const int killAfter = delay(m_rng);
        bool syncing = false;
        QElapsedTimer timer, ready; // since the start; since the run signed in and began its work
        timer.start();
        while (child.state() != QProcess::NotRunning) {
            // Also paces the loop: each turn waits up to 20 ms for the end of the process before
            // looking at its output.
            child.waitForFinished(20);
            const QByteArray out = child.readAllStandardOutput();
            run.output += out;
            // Searched in all the output so far, not in the last piece, because a line can arrive
            // in two parts. The digit stands 8 characters after the match; until it has arrived,
            // the previous value holds.
            if (const int at = run.output.lastIndexOf("syncing "); at >= 0 && at + 8 < run.output.size())
                syncing = run.output.at(at + 8) == '1';
            // Counted from the start of the process, sign-in included. Such an end counts as a
            // failure and does not use up one of the kills asked for.
            if (timer.elapsed() > limitMs) {
                child.kill();
                child.waitForFinished(10000);
                std::fprintf(stderr, "soak: a %s run did not end in %d s\n", qPrintable(mode),
                             limitMs / 1000);
                run.failed = true;
                ++m_failures;
                return run;
            }
            if (!ready.isValid() && run.output.contains("ready\n"))
                ready.start();
            if (!ready.isValid())
                continue; // the first sign-in happens in calm weather and is not cut short
            // Ticks begin only after "ready", so a later run starts in whatever weather the last
            // tick of the run before left behind.
            if (weather)
                m_weather.tick();
            // Mid-pass when a pass comes within a few seconds; at the chosen moment otherwise.
            if (kill && ready.elapsed() >= killAfter && (syncing || ready.elapsed() >= killAfter + 3000)) {
                child.kill();
                child.waitForFinished(10000);
                run.killed = true;
                --m_killsLeft;
                ++m_kills;
                if (m_o.verbose)
                    std::printf("soak: killed a %s run %lld ms into its work%s\n", qPrintable(mode),
                                static_cast<long long>(ready.elapsed()), syncing ? ", mid-pass" : "");
                return run;
            }
        }
        // Takes in what was written between the last read and the exit; the "left" line of a drain
        // comes just then.
        run.output += child.readAllStandardOutput();
        // A crash has no exit code of its own and becomes -1, so that it counts as a failed run.
        run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        // A drain that ends with items left answers 3; that is reckoned from the servers.
        run.failed = run.exitCode != 0 && !(mode == QLatin1String("drain") && run.exitCode == 3);
        if (run.failed) {
            ++m_failures;
            std::fprintf(stderr, "soak: a %s run failed (exit %d)\n", qPrintable(mode), run.exitCode);
        }
        return run;
    }

    // Counts one server's new records by key, whatever their kind: a key counted twice is a write
    // made twice. It also fills m_linked on the way.
    Records recordsOf(ErpSimProcess& sim, std::size_t which) {
        Records records;
        // A missing or null key gives the empty string, so all keyless records fall together under
        // one entry.
        auto keyOf = [](const json::value& record) {
            const json::value* key = record.as_object().if_contains("idempotency_key");
            return key && key->is_string() ? std::string(key->as_string()) : std::string();
        };
        for (const json::value& sale : sim.salesAfter(m_baseline[which])) {
            const std::string key = keyOf(sale);
            // The suspended sales made for the run, not taken over (yet): no write of the device.
            if (key.empty() && sale.at("status") == "draft" && sale.at("is_suspend").to_number<int>() == 1)
                continue;
            ++records[key]; // a sale without a key is no sale of ours: reckoned as unexpected
            if (const json::value& reg = sale.at("cash_register_id"); !key.empty() && !reg.is_null())
                m_linked.insert(key);
        }
        // A purchase or transfer without a key is counted under the empty key, like a sale without
        // one.
        for (const char* type : {"purchase", "sell_transfer"}) {
            const json::value list = sim.admin("GET", "sales?type=" + std::string(type) +
                                                          "&after_id=" + std::to_string(m_baseline[which]));
            for (const json::value& record : list.at("sales").as_array())
                ++records[keyOf(record)];
        }
        // A close is recorded with its counted amount; the key names both, as the ledger does.
        const json::value registers = sim.admin("GET", "registers");
        // Registers from before the run and those still open, which have no closing amount, are
        // passed over.
        for (const json::value& r : registers.at("registers").as_array()) {
            const json::value& amount = r.at("closing_amount");
            if (r.at("id").to_number<qint64>() <= m_registerBaseline[which] || amount.is_null())
                continue;
            // The amount may come as text or as a number. For register 12 closed with "345.67" the
            // key is close-12-34567, the same text the client noted from its counted cents;
            // rounding keeps a binary fraction just below the cent from changing it.
            const double major =
                amount.is_string() ? std::stod(std::string(amount.as_string())) : amount.to_number<double>();
            ++records["close-" + std::to_string(r.at("id").to_number<qint64>()) + "-" +
                      std::to_string(std::llround(major * 100))];
        }
        const json::value payments =
            sim.admin("GET", "payments?after_id=" + std::to_string(m_paymentBaseline[which])).at("payments");
        for (const json::value& payment : payments.as_array())
            if (const std::string key = keyOf(payment); !key.empty())
                ++records[key]; // keyless ones are the payment lines of the sales themselves
        return records;
    }

    int report(qint64 chargeMs, qint64 totalMs, long long stillQueued) {
        const Ledger items = ledger();
        // recordsOf() has to run for both servers before the loop below, which looks up the held
        // sales in the m_linked it fills.
        const Tally t = reckon(items, recordsOf(m_a, 0), recordsOf(m_b, 1));
        // Not const: asking for a kind that never came up adds it with 0, which is what gets
        // printed.
        std::map<std::string, int> kinds;
        int held = 0, heldLinked = 0;
        for (const auto& [index, item] : items) {
            ++kinds[item.kind];
            if (item.kind == "held" && item.state == LedgerItem::State::Charged) {
                ++held;
                heldLinked += m_linked.count(item.key) > 0;
            }
        }
        // Fewer kills than asked for is a normal result, since run() stops asking once a drain
        // ends before its kill.
        std::printf("soak: %zu items (%d sales, %d payments, %d held sales, %d register closes, "
                    "%d purchases, %d transfers), %d kills (of %d asked for), %d client runs\n",
                    items.size(), kinds["sell"], kinds["payment"], kinds["held"], kinds["close"],
                    kinds["purchase"], kinds["transfer"], m_kills, m_o.kills, m_runs);
        std::printf(
            "soak: charged %d (online %d, offline %d, unconfirmed %d), refused %d, cut by a kill %d\n",
            t.charged, t.online, t.offline, t.unconfirmed, t.refused, t.interrupted);
        std::printf("soak: lost %d, doubled %d, misrouted %d, unexpected %d, still queued %lld\n", t.lost,
                    t.doubled, t.misrouted, t.unexpected, stillQueued);
        // The rate is over the whole time, drains included, not only the charging.
        std::printf("soak: %.1f items/s (%zu items in %.1f s; charging %.1f s)\n",
                    totalMs > 0 ? 1000.0 * double(items.size()) / double(totalMs) : 0.0, items.size(),
                    double(totalMs) / 1000, double(chargeMs) / 1000);
        // A failed link costs the register's summary only, as at the counter; said, not a fault.
        std::printf("soak: held sales told charged %d, linked to a register %d\n", held, heldLinked);
        if (m_failures > 0)
            std::printf("soak: %d client runs failed by themselves\n", m_failures);
        if (m_o.verbose)
            for (const auto& [index, item] : items)
                if (item.state == LedgerItem::State::Refused)
                    std::printf("soak:   refused %d (%s): %s\n", index, item.kind.c_str(),
                                item.outcome.c_str());
        if (m_o.verbose)
            for (const std::string& finding : t.findings)
                std::printf("soak:   %s\n", finding.c_str());
        std::fflush(stdout);
        // Items still queued are printed but do not decide the result themselves; the tally and
        // the failed runs do.
        return t.clean() && m_failures == 0 ? 0 : 1;
    }

    const Options& m_o;
    // Shared with the weather, whose ticks depend on elapsed time, so the same seed need not give
    // the same kill moments.
    std::mt19937_64 m_rng;
    ErpSimProcess m_a, m_b;
    Weather m_weather;
    // Deleted with the coordinator, so report() must read the ledger while this object still
    // lives.
    QTemporaryDir m_root;
    qint64 m_product = 0, m_variation = 0;
    QStringList m_due, m_heldA, m_heldB;
    qint64 m_supplier = 0, m_transferProduct = 0, m_transferVariation = 0;
    // The highest ids before the run, one entry per server: A, then B.
    std::vector<qint64> m_baseline, m_paymentBaseline, m_registerBaseline;
    std::set<std::string> m_linked; // keys of sales linked to a register
    int m_killsLeft = 0, m_kills = 0, m_runs = 0, m_failures = 0;
};

} // namespace

// Answers 0 when the reckoning holds and no run failed, 1 when it does not, and 2 when the soak
// could not be prepared or an exception cut it short, for instance an expected field missing from
// a server's answer.
int runCoordinator(const Options& options) {
    try {
        Coordinator coordinator(options);
        return coordinator.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 2;
    }
}

} // namespace vdr::soak
