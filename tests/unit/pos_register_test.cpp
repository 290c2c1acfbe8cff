/*
 * Checks the stored open register, its store, and the product catalog with its offline copy.
 * Register tests go from JSON parsing and ownership rules up to PosStore, which reads and writes
 * secure storage. Catalog tests script a paged product endpoint, then follow the data through
 * fetchCatalog into the offline database and on to CatalogObserver, which shows the device's copy
 * until the server's list arrives. Restarts and new observers separate what is stored or cached
 * from what one object remembers.
 */
#include "hooks/use_catalog.h"
#include "lib/offline_db.h"
#include "lib/pos_store.h"
#include "lib/settings.h"
#include "offline_fixture.h"

using namespace vdr;
using namespace vdr::test;

namespace {

// A page of products with ids from `first`, `count` of them.
QByteArray productPage(int first, int count) {
    // A count of 0 gives {"data":[]}, which is how the scripted server answers a page past the
    // end.
    json::array rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(json::object{{"id", first + i}, {"name", "P" + std::to_string(first + i)}});
    return QByteArray::fromStdString(toJsonText(json::object{{"data", std::move(rows)}}));
}

// The first request carries no page parameter, so its absence means page 1. The offset 6 is the
// length of "&page=", leaving the number to parse.
int pageOf(const QByteArray& target) {
    const int at = target.indexOf("&page=");
    return at < 0 ? 1 : target.mid(at + 6).toInt();
}

} // namespace

TEST(OpenRegisterRecord, ReadsOnlyWhatIsARegister) {
    struct Case {
        const char* stored;
        bool isRegister;
    };
    // The location decides: it may be a number or numeric text, but a missing, null or non-numeric
    // one rejects the record. A null id is accepted, as is an amount given as text. JSON that is
    // not an object gives no register and must not throw.
    const Case cases[] = {
        {R"({"id":7,"locationId":3,"locationName":"Centro","openedAt":1700000000000,"initialAmount":150.5})",
         true},
        {R"({"id":null,"locationId":"3","locationName":"Centro","openedAt":1,"initialAmount":"0"})", true},
        {R"({"locationName":"Centro"})", false}, // no location
        {R"({"locationId":null})", false},
        {R"({"locationId":"tres"})", false},
        {R"("abierta")", false},
        {R"([{"locationId":3}])", false},
        {R"(42)", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenRegister::fromJson(*parseJson(c.stored)).has_value(), c.isRegister) << c.stored;

    OpenRegister reg;
    reg.id = 7;
    reg.locationId = 3;
    reg.locationName = QStringLiteral("Centro");
    reg.openedAt = 1700000000000;
    reg.initialAmount = Money::fromCents(15050);
    reg.tenant = QStringLiteral("demo");
    reg.server = QStringLiteral("https://erp.example.test");
    // The fields keep their names; tenant and server are extra members beside them.
    EXPECT_EQ(
        toJsonText(reg.toJson()),
        R"({"id":7,"locationId":3,"locationName":"Centro","openedAt":1700000000000,"initialAmount":150.5,)"
        R"("tenant":"demo","server":"https://erp.example.test"})");
    // Reading back what was written must lose nothing, tenant and server included.
    EXPECT_EQ(OpenRegister::fromJson(reg.toJson()), reg);
}

TEST(OpenRegisterRecord, BelongsToTheBusinessAndServerItWasOpenedOn) {
    OpenRegister old; // written before tenant and server were kept: anyone's
    OpenRegister mine = old;
    // The server is stored here with a trailing slash while the matching case below has none, so
    // the comparison must ignore that difference.
    mine.tenant = QStringLiteral("demo");
    mine.server = QStringLiteral("https://erp.example.test/");
    struct Case {
        const OpenRegister& reg;
        std::optional<QString> tenant;
        QString server;
        bool belongs;
    };
    // A record without tenant and server matches every session. Once they are set both must agree,
    // and having no tenant at all counts as a mismatch, not as a wildcard.
    const Case cases[] = {
        {old, QStringLiteral("otro"), QStringLiteral("http://127.0.0.1:8787"), true},
        {mine, QStringLiteral("demo"), QStringLiteral("https://erp.example.test"), true},
        {mine, QStringLiteral("otro"), QStringLiteral("https://erp.example.test"), false},
        {mine, std::nullopt, QStringLiteral("https://erp.example.test"), false},
        {mine, QStringLiteral("demo"), QStringLiteral("http://127.0.0.1:8787"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registerBelongsTo(c.reg, c.tenant, c.server), c.belongs)
            << c.tenant.value_or("-").toStdString() << " " << c.server.toStdString();
    EXPECT_EQ(foreignRegisterText(), QStringLiteral("La caja abierta pertenece a otro negocio."));
}

class PosStoreTest : public OfflineTest {};

TEST_F(PosStoreTest, MalformedRecordCountsAsNoneAndIsLogged) {
    // Written before the store hydrates: the value is valid JSON, a plain string, but not a
    // register. Hydration must still finish, otherwise a damaged record would leave the store
    // waiting for good.
    wait(secureStore().set(settings::openRegister.key, json::value("basura")));
    PosStore& pos = usePos();
    EXPECT_FALSE(pos.hydrated());
    wait(pos.hydrate());
    EXPECT_TRUE(pos.hydrated());
    EXPECT_FALSE(pos.openRegister().has_value());
    EXPECT_EQ(logsOf(QStringLiteral("pos")).size(), 1);
}

TEST_F(PosStoreTest, OpenWritesFirstStampsTheSessionAndSurvivesARestartAndASignOut) {
    signIn("demo");
    OpenRegister reg;
    reg.id = 9;
    reg.locationId = 3;
    reg.locationName = QStringLiteral("Centro");
    reg.initialAmount = Money::fromCents(10000);
    int changes = 0;
    // Connected before open() so that its signal is counted; exactly one is expected for the whole
    // operation.
    QObject::connect(&usePos(), &PosStore::changed, [&changes] { ++changes; });
    wait(usePos().open(reg));
    EXPECT_EQ(changes, 1);
    // The register passed in had no tenant or server, so these values can only have been added by
    // open() from the current session.
    const json::value stored = wait(secureStore().get(settings::openRegister.key));
    EXPECT_EQ(textMember(stored, "tenant"), QStringLiteral("demo"));
    EXPECT_EQ(textMember(stored, "server"), server.origin());
    EXPECT_FALSE(wait(usePos().isForeign()));

    // From here the register has to come from storage, since the restarted store holds nothing
    // until hydrate() has run.
    restart();
    wait(secureStore().remove(STORE_KEYS.token)); // signed out: the register stays the device's
    wait(usePos().hydrate());
    ASSERT_TRUE(usePos().openRegister());
    EXPECT_EQ(usePos().openRegister()->locationId, 3);
    EXPECT_EQ(usePos().openRegister()->initialAmount, Money::fromCents(10000));

    // The register is still the one stamped "demo", so a session of another business sees it as
    // foreign, though it remains open.
    signIn("otro-negocio");
    EXPECT_TRUE(wait(usePos().isForeign()));

    // Closing must clear both the store's copy and the stored record; a leftover record would
    // bring the register back at the next hydration.
    wait(usePos().close());
    EXPECT_FALSE(usePos().openRegister());
    EXPECT_TRUE(wait(secureStore().get(settings::openRegister.key)).is_null());
}

class CatalogTest : public OfflineTest {
protected:
    // Location 3 holds `size` products; a server that ignores `page` sends page 1 for every page.
    void serveCatalog(int size, bool ignoresPage = false, int failingPage = 0) {
        // Captures by copy, because the script runs after serveCatalog has returned and its
        // parameters are gone.
        server.setScript([=](const RecordedRequest& r) {
            if (!r.target.startsWith("/connector/api/product"))
                return ScriptedReply::json(404, "{}");
            const int page = ignoresPage ? 1 : pageOf(r.target);
            // Pages start at 1, so the default failingPage of 0 never matches.
            if (page == failingPage)
                return ScriptedReply::json(500, R"({"message":"falla"})");
            const int first = (page - 1) * kCatalogPageSize + 1;
            // With 1200 products, page 2 starts at id 1001 and holds 1200 - 1000 = 200. Page 3
            // would give -800, which the clamp turns into an empty page.
            const int count = std::clamp(size - (first - 1), 0, kCatalogPageSize);
            return ScriptedReply::json(200, productPage(first, count));
        });
    }
    std::vector<QByteArray> targets() const {
        std::vector<QByteArray> out;
        for (const RecordedRequest& r : server.requests())
            out.push_back(r.target);
        return out;
    }
    // Reads under the same scope and owner that the fetch is expected to store with; another
    // location or tenant would address a different copy.
    std::optional<Snapshot> snapshot(qint64 location) {
        return wait(offlineDb().read(catalogScope(location), wait(catalogOwner(QStringLiteral("demo")))));
    }
};

TEST_F(CatalogTest, ABranchUpTo1000IsOneRequestAndALargerOneIsReadToTheEnd) {
    const QByteArray first = "/connector/api/product?location_id=3&per_page=1000";
    struct Case {
        int size;
        std::vector<QByteArray> requests;
    };
    // A page shorter than 1000 ends the reading, so 999 needs one request. With exactly 1000 the
    // second page comes back empty and ends it, while 2500 stops at the 500 rows of page 3.
    const Case cases[] = {
        {999, {first}},
        {1000, {first, first + "&page=2"}}, // a full page cannot tell it was the last
        {1200, {first, first + "&page=2"}},
        {2500, {first, first + "&page=2", first + "&page=3"}},
    };
    for (const Case& c : cases) {
        serveCatalog(c.size);
        // The server is shared by all cases, so earlier requests are dropped to compare only those
        // of this size.
        server.clearRequests();
        const std::vector<Product> products = wait(fetchCatalog(3, QStringLiteral("demo")));
        ASSERT_EQ(int(products.size()), c.size);
        // Ids run from 1 without gaps, so the last id equals the size only if the pages were
        // joined in order.
        EXPECT_EQ(products.back().id(), c.size);
        EXPECT_EQ(targets(), c.requests) << c.size;
        const std::optional<Snapshot> saved = snapshot(3);
        ASSERT_TRUE(saved);
        EXPECT_EQ(int(saved->data.as_array().size()), c.size); // the whole list, for the outage
    }
}

TEST_F(CatalogTest, PagingEndsOnARepeatedPageAndAFailedPageStoresNothing) {
    // Each answer is a full page, so length alone would never end the loop. The second answer
    // repeats the first, which stops the reading, and its rows are not added: 1000 products from 2
    // requests.
    serveCatalog(5000, /*ignoresPage=*/true);
    EXPECT_EQ(wait(fetchCatalog(3, QStringLiteral("demo"))).size(), 1000u);
    EXPECT_EQ(server.requests().size(), 2u);

    // Puts a one-product copy in place for location 4, so the failing fetch has something it could
    // wrongly overwrite.
    wait(offlineDb().cache(catalogScope(4), wait(catalogOwner(QStringLiteral("demo"))),
                           json::array{json::object{{"id", 1}}}));
    // Page 1 is full and succeeds, and page 2 fails. Storing the 1000 rows already read would pass
    // off a partial catalog as complete.
    serveCatalog(1500, false, /*failingPage=*/2);
    EXPECT_NE(failureOf(fetchCatalog(4, QStringLiteral("demo"))), nullptr);
    EXPECT_EQ(snapshot(4)->data.as_array().size(), 1u); // the earlier copy stays
}

TEST_F(CatalogTest, SeedsFromTheDeviceAndIgnoresALateSnapshotOfAnotherBranch) {
    wait(offlineDb().cache(catalogScope(3), wait(catalogOwner(QStringLiteral("demo"))),
                           json::array{json::object{{"id", 30}}}));
    server.setScript([](const RecordedRequest&) {
        ScriptedReply r;
        r.closeWithoutAnswer = true; // the server cannot be reached
        return r;
    });
    // No retries, so the failed request settles at once and the wait below sees refreshing() end.
    QueryClient cache(QueryDefaults{.retry = 0});

    CatalogObserver seeded(cache);
    seeded.setScope(3, QStringLiteral("demo"));
    // The database read may or may not have finished at this point, so either state is accepted:
    // still loading, or already showing the one seeded product.
    EXPECT_TRUE(seeded.loading() || seeded.products().size() == 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seeded.refreshing(); }, 5000));
    ASSERT_EQ(seeded.products().size(), 1u);
    EXPECT_EQ(seeded.products()[0].id(), 30);
    EXPECT_TRUE(seeded.fromDevice());
    EXPECT_FALSE(seeded.loading());

    // Location 3's snapshot is still being read when the screen moves to location 4, which has
    // none: nothing of location 3 may show there.
    CatalogObserver moved(cache);
    moved.setScope(3, QStringLiteral("demo"));
    moved.setScope(4, QStringLiteral("demo"));
    // The database answers in order: once a later reader has location 3's copy, the first read
    // has arrived too.
    CatalogObserver later(cache);
    later.setScope(3, QStringLiteral("demo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.products().size() == 1u && !moved.refreshing(); }, 5000));
    EXPECT_TRUE(moved.products().empty());
    EXPECT_FALSE(moved.loading());
}

TEST_F(CatalogTest, TheServersListReplacesTheSeedAndStaysFreshForHalfAnHour) {
    wait(offlineDb().cache(catalogScope(3), wait(catalogOwner(QStringLiteral("demo"))),
                           json::array{json::object{{"id", 30}}}));
    serveCatalog(2);
    QueryClient cache(QueryDefaults{.retry = 0});
    {
        // This observer is destroyed at the end of the block, so the next one can get the list at
        // once only from the shared QueryClient.
        CatalogObserver first(cache);
        first.setScope(3, QStringLiteral("demo"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.products().size() == 2u; }, 5000));
        EXPECT_FALSE(first.fromDevice());
    }
    CatalogObserver again(cache);
    again.setScope(3, QStringLiteral("demo"));
    EXPECT_EQ(again.products().size(), 2u);
    // Gives an unwanted background request time to reach the server before the requests are
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), 1u); // fresh: shown again without asking
}

TEST_F(CatalogTest, ProductLookupAsksOncePerFiniteIdAndLeavesOutFailures) {
    server.setScript([](const RecordedRequest& r) {
        if (r.target == "/connector/api/product/5")
            return ScriptedReply::json(200, R"({"data":{"id":5,"name":"Cinco"}})");
        return ScriptedReply::json(404, R"({"message":"no"})");
    });
    QueryClient cache(QueryDefaults{.retry = 0});
    ProductLookup lookup(cache);
    // The repeated 5 is merged, and "x" and 2.5 are dropped because they are not whole-number ids,
    // leaving 5 and 7.
    lookup.setIds({json::value(5), json::value(5), json::value(7), json::value("x"), json::value(2.5)});
    EXPECT_EQ(lookup.ids(), (std::vector<qint64>{5, 7}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lookup.loading(); }, 5000));
    EXPECT_EQ(lookup.byId().size(), 1u);
    EXPECT_EQ(lookup.byId().at(5).name(), QStringLiteral("Cinco"));
    // One request for each remaining id. The 404 for 7 still ends loading, and leaves that id out
    // of byId() without failing the lookup.
    EXPECT_EQ(server.requests().size(), 2u);
}
