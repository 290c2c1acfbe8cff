/*
 * Exercises the query cache from the inside out: shared fetches, retries, freshness and garbage
 * collection first, then observers bound to keys, then the copy kept in local storage, then
 * queries that fall back on a saved snapshot. The fixtures build on one another, so the
 * persistence and offline tests inherit the short retry delay and the shared client. Fetchers are
 * fakes that count their calls, and most checks compare that count with the value shown, since a
 * right value may still have cost a needless fetch. Time is either a replaced clock, for ages, or
 * real milliseconds on the event loop, for timers and answers. A test that reads a restored copy
 * must first hydrate the cache and then name the server, because restored entries stay hidden
 * until then.
 */
#include "hooks/use_offline_query.h"
#include "hooks/use_query.h"
#include "host/services.h"
#include "lib/errors.h"
#include "lib/offline_db.h"
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"
#include "offline_fixture.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>

using namespace vdr;
using namespace vdr::test;
using namespace std::chrono_literals;

namespace {

// Fetchers: plain coroutines with their inputs as parameters.
QCoro::Task<json::value> answerAfter(int ms, json::value value, int* calls) {
    // Counted before the first suspension, and a QCoro task starts running when it is called, so
    // the count rises as soon as the cache calls the fetcher, not when the answer arrives.
    ++*calls;
    // With 0 the coroutine never suspends and its answer is ready when the call returns.
    if (ms > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    co_return value;
}

// Takes the error as an exception_ptr so that one stored error can be thrown again on every
// attempt, with its concrete type intact.
QCoro::Task<json::value> failAfter(int ms, std::exception_ptr error, int* calls) {
    ++*calls;
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
    std::rethrow_exception(error);
    // Never reached, as rethrow_exception does not return.
    co_return json::value();
}

// The value is captured by copy because a query may call its function several times, for retries
// and refetches. The counter is a pointer, so it must outlive every fetch still running.
QueryFn answering(json::value value, int* calls, int ms = 5) {
    return [value, calls, ms] {
        return answerAfter(ms, value, calls);
    };
}
QueryFn failing(std::exception_ptr error, int* calls, int ms = 5) {
    return [error, calls, ms] {
        return failAfter(ms, error, calls);
    };
}
// The static type E is what gets stored, so pass the concrete error: error(ApiError(403, "x")) can
// later be caught as ApiError.
template <typename E> std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

// A value_ref only refers to the caller's temporaries, so the parts are turned into a key of their
// own here, before the calling expression ends.
QueryKey key(std::initializer_list<json::value_ref> parts) {
    return QueryKey(parts);
}

class QueryTest : public OfflineTest {
protected:
    void SetUp() override {
        OfflineTest::SetUp();
        // Tests that let a query fail sit through this delay before the retry, so it is cut to 10
        // ms on the shared client.
        queryClient().defaults().retryDelayMs = 10;
    }
    QueryClient& qc() { return queryClient(); }
};

TEST_F(QueryTest, DefaultsAreThoseEveryScreenInherits) {
    // A newly built QueryDefaults is checked, not the client's, whose retry delay the fixture has
    // already changed. Times are in milliseconds: 300000 is five minutes and 3600000 one hour. A
    // retry of 1 means one further attempt, so two calls in all.
    const QueryDefaults d;
    EXPECT_EQ(d.staleTime, 300000);
    EXPECT_EQ(d.gcTime, 3600000);
    EXPECT_EQ(d.retry, 1);
    EXPECT_FALSE(d.refetchOnWindowFocus);
}

TEST_F(QueryTest, CallersOfAKeyInFlightShareOneFetch) {
    int calls = 0;
    // The two functions would answer 7 and 8, so the second caller getting 7 shows that its own
    // function was not run. The 30 ms keep the first fetch in flight when the second caller
    // arrives.
    auto a = qc().fetchQuery(key({"products"}), answering(json::value(7), &calls, 30));
    auto b = qc().fetchQuery(key({"products"}), answering(json::value(8), &calls, 30));
    EXPECT_TRUE(qc().state(key({"products"}))->isFetching);
    EXPECT_EQ(wait(std::move(a)), json::value(7));
    EXPECT_EQ(wait(std::move(b)), json::value(7));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(qc().getQueryData(key({"products"})), json::value(7));
    EXPECT_FALSE(qc().state(key({"products"}))->isFetching);
}

TEST_F(QueryTest, AFailureIsRetriedOnceUnlessTheQuerySaysOtherwise) {
    int calls = 0;
    const QueryKey k = key({"stock-all"});
    const auto failure = failureOf(qc().fetchQuery(k, failing(error(ApiError(500, "x")), &calls)));
    EXPECT_TRUE(failure);
    // The first attempt plus the one retry of the defaults.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(qc().state(k)->status, QueryStatus::Error);

    calls = 0;
    QueryOptions once;
    // The option of a single call overrides the client's default: 0 retries leave one attempt.
    once.retry = 0;
    EXPECT_TRUE(failureOf(qc().fetchQuery(key({"expenses"}), failing(error(OfflineError()), &calls), once)));
    EXPECT_EQ(calls, 1);

    // A failed refetch keeps the data it had.
    wait(qc().fetchQuery(k, answering(json::value(1), &calls)));
    // The data was answered a moment ago and is fresh, yet this call still runs its function:
    // fetchQuery does not look at freshness, as ensureQueryData does. The status turns to Error
    // while the value 1 stays readable, so code must not take an error to mean that there is no
    // data.
    EXPECT_TRUE(failureOf(qc().fetchQuery(k, failing(error(OfflineError()), &calls))));
    EXPECT_EQ(qc().state(k)->status, QueryStatus::Error);
    EXPECT_EQ(qc().getQueryData(k), json::value(1));
}

TEST_F(QueryTest, FreshDataIsServedFromTheCacheUntilItsStaleTimeOrAnInvalidation) {
    qint64 now = 1'000'000;
    clock::setForTesting([&] { return now; });
    // Both clocks follow the same variable here, so the test does not depend on which of them
    // measures age. The next test sets them apart.
    clock::setMonotonicForTesting([&] { return now; });
    int calls = 0;
    const QueryKey k = key({"catalog", 1, "demo"});
    wait(qc().ensureQueryData(k, answering(json::value(1), &calls)));
    // The function would answer 2, but the data has age 0 and is served from the cache, so the
    // count stays at 1.
    wait(qc().ensureQueryData(k, answering(json::value(2), &calls)));
    EXPECT_EQ(calls, 1);
    // The limit itself counts as stale: at an age of 299'999 ms the data is still fresh, and one
    // more millisecond makes 300'000, the default stale time.
    now += 299'999;
    EXPECT_FALSE(qc().isStale(k));
    now += 1;
    EXPECT_TRUE(qc().isStale(k));
    QueryOptions longer;
    // Staleness is judged by the caller's limit, not stored with the entry: the same data, stale
    // under the default at five minutes, is fresh for a caller that accepts thirty.
    longer.staleTime = 1'800'000;
    EXPECT_EQ(wait(qc().ensureQueryData(k, answering(json::value(2), &calls), longer)), json::value(1));
    EXPECT_EQ(calls, 1);

    // The shorter key is a prefix of the entry's key. An invalidation outranks any stale time, so
    // the data is stale even for the thirty-minute caller, and the next ensureQueryData fetches 3.
    qc().invalidate(key({"catalog"}));
    EXPECT_TRUE(qc().isStale(k, 1'800'000));
    EXPECT_EQ(wait(qc().ensureQueryData(k, answering(json::value(3), &calls), longer)), json::value(3));
}

// Ages are measured on the monotonic clock: setting the wall clock back (or forward) neither keeps
// old data fresh nor makes new data stale.
TEST_F(QueryTest, FreshnessFollowsTheTimeThatPassedNotTheWallClock) {
    const qint64 day = 86'400'000;
    const qint64 minute = 60'000;
    qint64 wall = 1'700'000'000'000;
    qint64 steady = 5'000;
    clock::setForTesting([&] { return wall; });
    clock::setMonotonicForTesting([&] { return steady; });
    QueryOptions halfHour; // the sale screen's catalog
    halfHour.staleTime = 30 * minute;
    const QueryKey k = key({"catalog", 1, "demo"});

    // The wall clock moves by the shift plus the elapsed time, the monotonic one by the elapsed
    // time alone. In the first step the wall goes back 1440 - 31 = 1409 minutes while 31 minutes
    // truly pass, which is over the limit of 30.
    struct Step {
        qint64 wallShift, elapsed;
        bool stale;
    };
    const Step steps[] = {
        {-day, 31 * minute, true},        // set back a day, 31 minutes later: stale all the same
        {-365 * day, 29 * minute, false}, // any set-back within the fresh period: still fresh
        {+day, 10 * minute, false},       // set forward a day: not stale before its time
    };
    for (const Step& step : steps) {
        // Puts back the value 1 with an age of zero, so that no step inherits the age or the
        // fetched 2 of the step before.
        qc().setQueryData(k, json::value(1)); // fetched now
        wall += step.wallShift + step.elapsed;
        steady += step.elapsed;
        EXPECT_EQ(qc().isStale(k, halfHour.staleTime), step.stale) << step.wallShift;
        int calls = 0;
        // A stale entry is fetched and gives 2, a fresh one is served as 1, so the value and the
        // count must agree with isStale.
        const json::value shown = wait(qc().ensureQueryData(k, answering(json::value(2), &calls), halfHour));
        EXPECT_EQ(calls, step.stale ? 1 : 0) << step.wallShift;
        EXPECT_EQ(shown, json::value(step.stale ? 2 : 1)) << step.wallShift;
    }
}

TEST_F(QueryTest, InvalidationRefetchesWhatScreensShowUnderThePrefixOnly) {
    int calls = 0;
    QueryObserver shown;
    shown.setQuery(key({"contacts", "customer"}), answering(json::value(1), &calls));
    QueryObserver other;
    other.setQuery(key({"products"}), answering(json::value(1), &calls));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isSuccess() && other.isSuccess(); }, 3000));
    ASSERT_EQ(calls, 2);

    qc().setQueryData(key({"contacts", "supplier"}), json::value(9)); // nobody shows it
    qc().invalidate(key({"contacts"}));
    // Checked with no turn of the event loop in between: invalidate itself starts the refetch of
    // an entry that an observer shows.
    EXPECT_TRUE(shown.isFetching());
    EXPECT_FALSE(other.isFetching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isFetching(); }, 3000));
    // Two first fetches plus the refetch of the customers. The suppliers match the prefix too, but
    // with no observer they are only marked stale, to be read when next asked for.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(qc().isStale(key({"contacts", "supplier"})));
}

// A write lands while the list is being read: the answer in flight may not hold it, so the list
// is read once more instead of settling on the older answer.
TEST_F(QueryTest, AnInvalidationDuringAFetchReadsOnceMoreAfterIt) {
    int calls = 0;
    int stored = 1;
    // The stored value is copied when the function is called, not when the answer arrives, so each
    // answer carries what the server held at the start of its read.
    QueryFn list = [&] {
        return answerAfter(60, json::value(stored), &calls);
    };
    QueryObserver shown;
    shown.setQuery(key({"contacts", "customer"}), list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isSuccess(); }, 3000));
    qc().invalidate(key({"contacts"}));
    ASSERT_TRUE(shown.isFetching());
    stored = 2; // the write commits while the refetch's answer (still 1) is on its way
    // The event loop has not run since the refetch began, so this lands while that fetch is in
    // flight. The reads give 1, then 1 again, then 2. If the second invalidation merely joined the
    // running fetch, the list would settle on 1 and the wait below would time out.
    qc().invalidate(key({"contacts"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.data() && *shown.data() == json::value(2); }, 3000));
    EXPECT_EQ(calls, 3);
}

TEST_F(QueryTest, AnObserverShowsCachedDataAtOnceThenLoadingErrorAndRetry) {
    int calls = 0;
    // Set without any fetch, so the observer bound next finds data of age zero and must not call
    // its function.
    qc().setQueryData(key({"brands"}), json::value("cached"));
    QueryObserver cached;
    cached.setQuery(key({"brands"}), answering(json::value("new"), &calls));
    EXPECT_TRUE(cached.isSuccess());
    EXPECT_EQ(*cached.data(), json::value("cached"));
    EXPECT_EQ(calls, 0); // fresh: no fetch

    bool fail = true;
    QueryFn flaky = [&] {
        return fail ? failAfter(5, error(ApiError(403, "No autorizado")), &calls)
                    : answerAfter(5, json::value(5), &calls);
    };
    QueryObserver screen;
    // Attached before setQuery, so that the signals sent while binding are counted too.
    QSignalSpy changed(&screen, &QueryObserver::changed);
    QueryOptions options;
    // With no retry the single 403 becomes the observer's error at once, and the switch to success
    // below comes from refetch alone.
    options.retry = 0;
    screen.setQuery(key({"users-all"}), flaky, options);
    EXPECT_TRUE(screen.isLoading());
    EXPECT_EQ(screen.data(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isError(); }, 3000));
    EXPECT_FALSE(screen.isFetching());
    try {
        // An exception_ptr can only be inspected by throwing it. An error of another type would
        // not match the handler and would fail the test by escaping it.
        std::rethrow_exception(screen.error());
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 403);
    }
    fail = false;
    screen.refetch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isSuccess(); }, 3000));
    EXPECT_EQ(*screen.data(), json::value(5));
    EXPECT_FALSE(screen.error());
    EXPECT_GE(changed.count(), 4); // bound, fetching, error, fetching, success
}

TEST_F(QueryTest, DisabledQueriesWaitAndFreshTimeZeroAlwaysRefetchesOnMount) {
    int calls = 0;
    QueryOptions off;
    off.enabled = false;
    QueryObserver picker;
    picker.setQuery(key({"payment-methods"}), answering(json::value(1), &calls), off);
    // Gives the event loop time in which a fetch wrongly started could show itself.
    QTest::qWait(20);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(picker.isPending());
    // Enabling the bound observer is enough to start its fetch; setQuery need not be called again.
    picker.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker.isSuccess(); }, 3000));

    QueryOptions always;
    always.staleTime = 0;
    always.gcTime = 0;
    for (int mount = 1; mount <= 2; ++mount) {
        QueryObserver dialog;
        dialog.setQuery(key({"tx-payment", 5}), answering(json::value(mount), &calls), always);
        // The second dialog may find the first one's data and count as a success at once, so the
        // wait is also for the end of the fetch. Otherwise the value read next could be 1 where 2
        // is expected.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isSuccess() && !dialog.isFetching(); }, 3000));
        EXPECT_EQ(*dialog.data(), json::value(mount));
    }
    // Kept 0: gone once no dialog shows it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return qc().state(key({"tx-payment", 5})) == nullptr; }, 1000));
}

TEST_F(QueryTest, EntriesNoScreenShowsAreDroppedAfterTheirKeepTime) {
    // Set before the entries are made, and short enough to wait for.
    qc().defaults().gcTime = 40;
    int calls = 0;
    qc().setQueryData(key({"units"}), json::value(1));
    // On the heap so that the test can end the observer's life midway and watch the entry go after
    // it.
    auto* screen = new QueryObserver();
    screen->setQuery(key({"taxes"}), answering(json::value(1), &calls));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qc().state(key({"units"})) == nullptr; }, 2000));
    // Twice the keep time: the entry with an observer must outlast it, as the keep time only
    // matters once nobody shows the data.
    QTest::qWait(80);
    EXPECT_NE(qc().state(key({"taxes"})), nullptr); // shown: kept
    delete screen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return qc().state(key({"taxes"})) == nullptr; }, 2000));
}

TEST_F(QueryTest, AfterASwitchOfServerTheOtherServersAnswersAreDropped) {
    int calls = 0;
    QueryObserver shown;
    shown.setQuery(key({"products"}), answering(json::value("de pruebas"), &calls));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isSuccess(); }, 3000));
    EXPECT_EQ(qc().state(key({"products"}))->server, server.origin());

    // Only the stored address changes, and the cache is not told. The fetch of another key on the
    // next line is what makes it notice the new server and drop what the old one answered.
    wait(secureStore().set(STORE_KEYS.apiBase, json::value(client->config().prodApiBase.toStdString())));
    wait(qc().fetchQuery(key({"units"}), answering(json::value(1), &calls)));
    EXPECT_EQ(qc().state(key({"units"}))->server, client->config().prodApiBase);
    // The screen that showed the other server's products asks this one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qc().state(key({"products"})) && !shown.isFetching() && shown.isSuccess(); }, 3000));
    // Products from the first server, units from the second, then products again from the second.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(qc().state(key({"products"}))->server, client->config().prodApiBase);
}

TEST_F(QueryTest, ObserversRefetchOnTheirPeriod) {
    int calls = 0;
    QueryOptions live;
    live.refetchIntervalMs = 20;
    QueryObserver stock;
    stock.setQuery(key({"reserved-stock", 1, 0}), answering(json::value(1), &calls), live);
    // One fetch on binding and at least three by the period. The data stays well within its five
    // fresh minutes throughout, so the period refetches without regard to freshness.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls >= 4; }, 3000));
}

// --- persistence ----------------------------------------------------------------------------

class QueryPersistTest : public QueryTest {
protected:
    // Empty until a first copy has been written, which is how the tests tell whether a write has
    // happened.
    std::optional<QString> stored() {
        return client->services().localStorage().getItem(QString::fromLatin1(kQueryCacheStorageKey));
    }
    void store(const QString& text) {
        client->services().localStorage().setItem(QString::fromLatin1(kQueryCacheStorageKey), text);
    }
    // Lists the first part of each stored key. Sorted, so that a comparison does not hang on the
    // order in which the cache writes its entries; duplicates are kept and would show.
    std::vector<std::string> storedScopes() {
        std::vector<std::string> scopes;
        const auto text = stored();
        if (!text)
            return scopes;
        const json::value entries = parseJson(text->toStdString()).value();
        for (const json::value& e : entries.as_array())
            scopes.emplace_back(e.at("key").at(0).as_string());
        std::sort(scopes.begin(), scopes.end());
        return scopes;
    }
};

TEST_F(QueryPersistTest, WritesSuccessfulQueriesAfterAQuietSpellButNeverTheVolatileScopes) {
    // Long enough that a slow run (a checked build on a busy machine) finishes the burst first.
    timings().queryPersistDelayMs = 300;
    // Must come before the data is put in, as it is what sets up the delayed write.
    persistQueryCache(qc());
    for (const char* scope : {"tx-payment", "ageing", "sells", "purchases", "catalog"})
        qc().setQueryData(key({scope, 1}), json::value{{"n", 1}}, {}, server.origin());
    qc().setQueryData(key({"units"}), json::value(1)); // from no known server: nobody could restore it
    int calls = 0;
    wait(qc().fetchQuery(key({"products"}), answering(json::value{{"n", 1}}, &calls)));
    // This query fails without ever having had data, so its scope must be missing from the copy as
    // well.
    EXPECT_TRUE(failureOf(qc().fetchQuery(key({"users"}), failing(error(OfflineError()), &calls))));
    EXPECT_FALSE(stored()); // not yet: the burst is still going
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().has_value(); }, 2000));
    // Of the five scopes set in the loop only the catalog is left, joined by the fetched products,
    // which got their server from the fetch itself.
    EXPECT_EQ(storedScopes(), (std::vector<std::string>{"catalog", "products"}));

    // Each entry names the server that answered it.
    const json::value entries = parseJson(stored()->toStdString()).value();
    for (const json::value& entry : entries.as_array()) {
        EXPECT_TRUE(entry.as_object().contains("key"));
        EXPECT_EQ(entry.at("data"), json::value({{"n", 1}}));
        EXPECT_TRUE(entry.at("at").is_number());
        EXPECT_EQ(entry.at("server"), json::value(server.origin().toStdString()));
    }
}

TEST_F(QueryPersistTest, ACopyAtTheSizeLimitIsNotWrittenAndTheEarlierOneStays) {
    // The time is part of the text, so it is held still to keep the length computed below exact.
    clock::setForTesting([] { return qint64(1'700'000'000'000); });
    timings().queryPersistDelayMs = 10;
    persistQueryCache(qc());
    // [{"key":["big"],"data":"…","at":N,"server":S}] with the data sized to make the text `length` long.
    const auto shell = toJsonText(json::array{{{"key", json::array{"big"}},
                                               {"data", ""},
                                               {"at", clock::nowMs()},
                                               {"server", server.origin().toStdString()}}});
    // An x needs no escaping in JSON, so each one adds exactly one character: the shell's length
    // plus (length - shell) gives length. This holds only while the cache has this single entry.
    auto sized = [&](qsizetype length) {
        return json::value(std::string(length - shell.size(), 'x'));
    };

    // The limit is exclusive: one character below it is written, and exactly at it, as tried
    // further down, is not.
    qc().setQueryData(key({"big"}), sized(kQueryCacheMaxChars - 1), {}, server.origin());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().has_value(); }, 5000));
    EXPECT_EQ(stored()->size(), kQueryCacheMaxChars - 1);
    const QString before = *stored();

    qc().setQueryData(key({"big"}), sized(kQueryCacheMaxChars), {}, server.origin());
    EXPECT_FALSE(serializeQueryCache(qc()));
    // Six times the write delay, so a write that was going to happen would have happened by now.
    QTest::qWait(60);
    EXPECT_EQ(*stored(), before);
}

TEST_F(QueryPersistTest, RestoresEntriesOfTheServerInUseUpToADayOldAsFreshData) {
    const qint64 now = 10'000'000'000;
    clock::setForTesting([&] { return now; });
    const qint64 hour = 3'600'000;
    const std::string prod = server.origin().toStdString(); // the server in use
    const std::string testing = "https://pruebas.example.test";
    // Only the first and the fourth entry can be held: the second is 25 hours old, over the limit
    // of a day, the third has a volatile scope, the fifth has no server and the sixth has a server
    // that is not a string.
    json::array entries{
        {{"key", json::array{"products"}}, {"data", 23}, {"at", now - 23 * hour}, {"server", prod}},
        {{"key", json::array{"catalog", 1, "demo"}}, {"data", 25}, {"at", now - 25 * hour}, {"server", prod}},
        {{"key", json::array{"sells", "recent"}}, {"data", 1}, {"at", now}, {"server", prod}},
        {{"key", json::array{"users"}}, {"data", 1}, {"at", now}, {"server", testing}},
        {{"key", json::array{"brands"}}, {"data", 1}, {"at", now}}, // an earlier version's: whose?
        {{"key", json::array{"units"}}, {"data", 1}, {"at", now}, {"server", 7}},
    };
    store(toQString(toJsonText(entries)));
    // The count is of entries held for either server, here products and users, not of those that
    // will become visible.
    EXPECT_EQ(hydrateQueryCache(qc()), 2);
    EXPECT_EQ(qc().size(), 0u); // out of sight until the server in use is known
    // Naming the server brings its own entries into view, which leaves products alone and a size
    // of 1.
    qc().useServer(QString::fromStdString(prod));
    EXPECT_EQ(qc().getQueryData(key({"products"})), json::value(23));
    EXPECT_EQ(qc().size(), 1u);

    // Shown without a fetch until its fresh period has passed, counting from the restore, and
    // marked as the last run's until a fetch of this one answers.
    {
        int calls = 0;
        QueryObserver products;
        products.setQuery(key({"products"}), answering(json::value(0), &calls));
        // The data is 23 hours old and the default stale time is five minutes, so judged by its
        // own time it would have been fetched on binding.
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(*products.data(), json::value(23));
        EXPECT_TRUE(products.isRestored());
        // The saved copy keeps the data's own time, so it still ages out a day after it was fetched.
        EXPECT_EQ(qc().state(key({"products"}))->dataTime, now - 23 * hour);
        EXPECT_EQ(qc().state(key({"products"}))->server, QString::fromStdString(prod));
        products.refetch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return *products.data() == json::value(0); }, 2000));
        EXPECT_FALSE(products.isRestored());
    }

    // Another start, on the other server: nothing of the first one's is restored.
    QueryClient next;
    EXPECT_EQ(hydrateQueryCache(next), 2);
    next.useServer(QString::fromStdString(testing));
    EXPECT_EQ(next.getQueryData(key({"users"})), json::value(1));
    EXPECT_FALSE(next.state(key({"products"})));
    // Choosing a server also discards what was held for the others, so a later switch cannot bring
    // it back from memory.
    EXPECT_EQ(next.heldRestored(), 0u);
}

// The copy was saved, then the clock was set back a day: its time lies in the future, so how old it
// is cannot be told. It is shown, but as stale.
TEST_F(QueryPersistTest, ACopyDatedInTheFutureIsRestoredAsStale) {
    const qint64 now = 10'000'000'000;
    clock::setForTesting([&] { return now; });
    const std::string prod = server.origin().toStdString();
    // One entry is dated a day ahead and the other a minute back. A plain subtraction would give
    // the first an age of -86'400'000 ms, which is below any stale time and would pass for fresh.
    json::array entries{
        {{"key", json::array{"catalog", 1, "demo"}}, {"data", 1}, {"at", now + 86'400'000}, {"server", prod}},
        {{"key", json::array{"products"}}, {"data", 2}, {"at", now - 60'000}, {"server", prod}},
    };
    store(toQString(toJsonText(entries)));
    EXPECT_EQ(hydrateQueryCache(qc()), 2);
    qc().useServer(QString::fromStdString(prod));
    EXPECT_EQ(qc().getQueryData(key({"catalog", 1, "demo"})), json::value(1));
    EXPECT_TRUE(qc().isStale(key({"catalog", 1, "demo"}), 1'800'000));
    EXPECT_FALSE(qc().isStale(key({"products"}), 1'800'000));
}

TEST_F(QueryPersistTest, ABadOrOversizedCopyLeavesAnEmptyCacheAndTheProgramGoingOn) {
    // Dated now, so that its age cannot be the reason for a rejection. Its server is the "s" named
    // in the loop below.
    const std::string good =
        R"({"key":["products"],"data":1,"server":"s","at":)" + std::to_string(clock::nowMs()) + "}";
    struct Case {
        const char* name;
        QString text;
        int restored;
    };
    // The oversized text is valid JSON behind its leading spaces, so only its length can rule it
    // out. The last case has the same good entry on both sides of a broken one, and a single entry
    // is expected.
    const Case cases[] = {
        {"not json", QStringLiteral("[{\"key\":"), 0},
        {"not a list", QStringLiteral("{\"key\":[]}"), 0},
        {"binary", QString::fromLatin1("\x01\x02\xff"), 0},
        {"oversized",
         QString(kQueryCacheMaxChars, QLatin1Char(' ')) + "[" + QString::fromStdString(good) + "]", 0},
        {"bad entry after a good one", QString::fromStdString("[" + good + R"(,{"key":"x"},)" + good + "]"),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty key is a prefix of every key, so this clears what the case before left.
        qc().remove({});
        store(c.text);
        EXPECT_EQ(hydrateQueryCache(qc()), c.restored);
        qc().useServer(QStringLiteral("s"));
        EXPECT_EQ(qc().size(), std::size_t(c.restored));
    }
    // And the cache works as ever afterwards.
    int calls = 0;
    EXPECT_EQ(wait(qc().fetchQuery(key({"units"}), answering(json::value(1), &calls))), json::value(1));
}

TEST_F(QueryPersistTest, ACopyWrittenInOneRunPaintsTheNextOnTheSameServerOnly) {
    timings().queryPersistDelayMs = 10;
    persistQueryCache(qc());
    int calls = 0;
    wait(qc().fetchQuery(key({"catalog", 2, "demo"}),
                         answering(json::value{{"products", json::array{1, 2}}}, &calls)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().has_value(); }, 2000));
    // The value can be read back before it has been stored for good, so the test waits for storage
    // to settle before it ends the run.
    wait(client->services().localStorage().settled());
    restart();
    EXPECT_EQ(hydrateQueryCache(qc()), 1);
    // Takes the server from the program's own settings instead of being told it, and so brings the
    // held entry into view.
    wait(learnQueryServer(qc()));
    EXPECT_EQ(qc().getQueryData(key({"catalog", 2, "demo"})), json::value({{"products", json::array{1, 2}}}));

    // Switched to the other server before this start: the copy stays unseen.
    wait(secureStore().set(STORE_KEYS.apiBase, json::value(client->config().prodApiBase.toStdString())));
    restart();
    // Still 1, because hydrating does not yet know the server; the entry is ruled out only when
    // the server is learnt on the next line.
    EXPECT_EQ(hydrateQueryCache(qc()), 1);
    wait(learnQueryServer(qc()));
    EXPECT_FALSE(qc().state(key({"catalog", 2, "demo"})));
}

// --- offline-first queries ------------------------------------------------------------------

class OfflineQueryTest : public QueryTest {
protected:
    void SetUp() override {
        QueryTest::SetUp();
        // The queries below are keyed by tenant, so a session must exist before any is opened.
        signIn();
    }
    // Returns once the query has left its loading state, which may be with data, with a snapshot
    // or with an error. The query belongs to screens, and a test may delete it earlier to act as a
    // closed screen.
    OfflineQuery* open(QueryFn fetcher, OfflineQueryOptions options = {},
                       const char* scope = "dashboard-mgr") {
        auto* q = new OfflineQuery(QString::fromLatin1(scope), std::move(fetcher), options, &screens);
        EXPECT_TRUE(QTest::qWaitFor([q] { return !q->isLoading(); }, 3000));
        return q;
    }
    // Has to match what the query saves under: tenant, server and, for figures of one person, the
    // user. With no user it names the snapshot shared by the whole business.
    SnapshotOwner owner(std::optional<qint64> user = {}) const {
        return SnapshotOwner{QStringLiteral("demo"), server.origin(), user};
    }
    // Parent of every opened query; it deletes those that a test leaves open.
    QObject screens;
};

TEST_F(OfflineQueryTest, SavesWhatItFetchesAndShowsTheSnapshotWhenTheServerCannotBeReached) {
    qint64 now = 50'000;
    clock::setForTesting([&] { return now; });
    int calls = 0;
    OfflineQuery* online = open(answering(json::value{{"sales", 10}}, &calls));
    EXPECT_EQ(*online->data(), json::value({{"sales", 10}}));
    EXPECT_FALSE(online->fromCache());
    EXPECT_EQ(online->savedAt(), 50'000);
    EXPECT_EQ(online->query().key(), key({"dashboard-mgr", "demo", server.origin().toStdString()}));
    const auto snapshot = wait(offlineDb().read(QStringLiteral("dashboard-mgr"), owner()));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->data, json::value({{"sales", 10}}));

    delete online;
    // Empties the memory cache, so that the second query can only get its data from the saved
    // snapshot.
    qc().remove({});
    // Moved on so that the two times differ: savedAt must still give 50'000, when the data was
    // fetched, and not 90'000, when the snapshot was read.
    now = 90'000;
    calls = 0;
    OfflineQuery* offline = open(failing(error(OfflineError()), &calls));
    EXPECT_EQ(*offline->data(), json::value({{"sales", 10}}));
    EXPECT_TRUE(offline->fromCache());
    EXPECT_EQ(offline->savedAt(), 50'000);
    EXPECT_FALSE(offline->isError());
    // The client's default would allow one retry, but the offline query goes straight to the
    // snapshot.
    EXPECT_EQ(calls, 1); // never retried
}

TEST_F(OfflineQueryTest, OtherFailuresAndMissingSnapshotsAreErrors) {
    int calls = 0;
    OfflineQuery* none = open(failing(error(OfflineError()), &calls));
    EXPECT_TRUE(none->isError());
    EXPECT_EQ(none->data(), nullptr);
    EXPECT_THROW(std::rethrow_exception(none->error()), OfflineError);
    delete none;

    // A snapshot is put in place so that the error below cannot be due to a missing one: a 403 is
    // an answer from the server, and saved data must not cover it up.
    wait(offlineDb().cache(QStringLiteral("dashboard-mgr"), owner(), json::value(1)));
    // Removes the failed entry of the first query, which has the same key.
    qc().remove({});
    OfflineQuery* forbidden = open(failing(error(ApiError(403, "Sin permiso")), &calls));
    EXPECT_TRUE(forbidden->isError());
    EXPECT_FALSE(forbidden->fromCache());
    EXPECT_THROW(std::rethrow_exception(forbidden->error()), ApiError);
}

TEST_F(OfflineQueryTest, PerUserFiguresAreKeyedAndSavedForThatUserOnly) {
    // Stored before the query is opened, as the key and the snapshot's owner take the user's id
    // from here.
    wait(secureStore().set(STORE_KEYS.user, json::value{{"id", 4}, {"name", "Ana"}}));
    OfflineQueryOptions perUser;
    perUser.perUser = true;
    int calls = 0;
    OfflineQuery* ana = open(answering(json::value("ventas de Ana"), &calls), perUser, "dashboard-op");
    EXPECT_EQ(ana->query().key(), key({"dashboard-op", "demo", server.origin().toStdString(), 4}));
    EXPECT_TRUE(wait(offlineDb().read(QStringLiteral("dashboard-op"), owner(4))));
    delete ana;

    // The next cashier of the same business, with the server down: nothing of Ana's.
    wait(secureStore().set(STORE_KEYS.user, json::value{{"id", 5}, {"name", "Luis"}}));
    // The test does not clear the cache this time, so Luis must be kept from Ana's figures both in
    // memory, by the last part of the key, and on disk, by the owner.
    OfflineQuery* luis = open(failing(error(OfflineError()), &calls), perUser, "dashboard-op");
    EXPECT_EQ(luis->query().key(), key({"dashboard-op", "demo", server.origin().toStdString(), 5}));
    EXPECT_TRUE(luis->isError());
    EXPECT_EQ(luis->data(), nullptr);
}

TEST_F(OfflineQueryTest, DataOfTheLastRunShowsAsSavedUntilAnAnswerOfThisRunConfirmsIt) {
    const qint64 now = 10'000'000'000;
    const qint64 earlier = now - 2 * 3'600'000;
    clock::setForTesting([&] { return now; });
    const QueryKey k = key({"dashboard-mgr", "demo", server.origin().toStdString()});
    // An offline query caches an envelope of data, fromCache and savedAt, and data() gives only
    // the inner part. The envelope says fromCache is false, as it was when first fetched, yet the
    // query must report true because the entry was restored.
    qc().restoreQueryData(k, json::value{{"data", "figuras"}, {"fromCache", false}, {"savedAt", earlier}},
                          earlier, server.origin());

    bool down = true;
    int calls = 0;
    QueryFn flaky = [&] {
        return down ? failAfter(5, error(OfflineError()), &calls)
                    : answerAfter(5, json::value("nuevas"), &calls);
    };
    OfflineQuery* q = open(flaky);
    EXPECT_EQ(*q->data(), json::value("figuras")); // painted at once
    EXPECT_TRUE(q->fromCache());
    EXPECT_EQ(q->savedAt(), earlier);
    EXPECT_TRUE(q->isFetching()); // and asked again at once, though within its fresh period

    // No server and no snapshot: the restored figures stay, still marked as saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !q->isFetching(); }, 3000));
    EXPECT_EQ(*q->data(), json::value("figuras"));
    EXPECT_TRUE(q->fromCache());

    down = false;
    q->refetch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !q->fromCache(); }, 3000));
    EXPECT_EQ(*q->data(), json::value("nuevas"));
    // The answer brings its own time, so savedAt jumps from two hours back, 9'992'800'000, to
    // 10'000'000'000.
    EXPECT_EQ(q->savedAt(), now);
}

} // namespace
