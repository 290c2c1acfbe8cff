// The control API under /__sim/ that integration, reliability and end-to-end tests rely on.
#include "sim_suite.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

namespace contract {
namespace {

// Runs a simulated ERP server and checks, through HTTP requests, what each injected fault does to
// the answer and to the stored data. A status of 0 means that no answer came back, so tests often
// follow it with a count by idempotency key, which tells a lost request from a saved one. Faults
// are armed first and used up by later matching requests, so the order of calls inside a test is
// part of what it checks. The SimControl tests work on the simulator behind sim() and reset it
// first, while the TLS and date tests start their own process with special options.
class SimControl : public SimSuite {
protected:
    void SetUp() override { sim().reset(); }

    static json::object sale(const std::string& key) {
        json::object s{
            {"location_id", 1},
            {"contact_id", 1},
            {"transaction_date", nowStamp()},
            {"status", "final"},
            {"idempotency_key", key},
            {"products", json::array{json::object{{"product_id", fixtureId("water", "product_id")},
                                                  {"variation_id", fixtureId("water", "variation_id")},
                                                  {"quantity", 1},
                                                  {"unit_price", 5}}}}};
        // The endpoint takes a list of sales, so a single sale is wrapped too; a bare one is
        // answered with 422.
        return json::object{{"sells", json::array{s}}};
    }
};

TEST_F(SimControl, DownClosesEveryErpRequestWithoutAnAnswerButKeepsTheControlApi) {
    sim().down();
    EXPECT_EQ(sim().request("GET", "api/health").status, 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-down")).status, 0);
    // The control API has to answer while the ERP paths are closed, or a test could neither read
    // this flag nor call up() afterwards.
    EXPECT_EQ(sim().state().at("down"), true);
    sim().up();
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
    // The sale sent while the server was down was neither stored nor queued for later.
    EXPECT_EQ(sim().countSalesWithKey("k-down"), 0);
}

TEST_F(SimControl, FailNextAnswersTheGivenStatusAndBodyTheGivenNumberOfTimes) {
    // Two rules wait side by side under different patterns. The loop spends this one with its two
    // health requests, so the third gets the normal 200, while the business-details rule stays
    // armed until that path is asked for.
    sim().failNext("^/api/health$", 503, 2, json::object{{"message", "Mantenimiento"}});
    sim().failNextWithText("business-details", 200, "<html>parking</html>", 1);
    for (int i = 0; i < 2; ++i) {
        const Response r = sim().request("GET", "api/health");
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.json().at("message"), "Mantenimiento");
    }
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
    const Response html = get("connector/api/business-details");
    EXPECT_EQ(html.status, 200);
    // The injected page has the same status 200 as a real answer, so the content type is what
    // gives it away.
    EXPECT_NE(html.header("Content-Type").find("text/html"), std::string::npos);
    EXPECT_TRUE(data(get("connector/api/business-details")).is_object());

    sim().failNext("connector/api/sell", 500, 1, nullptr, "POST"); // a GET does not use it up
    // This path matches the rule as well, but the rule is bound to POST and stays armed for the
    // sale that follows.
    EXPECT_EQ(get("connector/api/sell?per_page=1").status, 200);
    EXPECT_EQ(post("connector/api/sell", sale("k-500")).status, 500);
    // The injected error takes the place of the sale's handling, so nothing is stored under the
    // key.
    EXPECT_EQ(sim().countSalesWithKey("k-500"), 0);
}

TEST_F(SimControl, DropNextLosesTheRequestAndItsImmediateResend) {
    // By default one drop also swallows the immediate resend of the same request. Two posts
    // therefore get status 0 and the third one is handled.
    sim().dropNext("connector/api/sell$");
    EXPECT_EQ(post("connector/api/sell", sale("k-drop")).status, 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-drop")).status, 0); // what Qt resends by itself
    EXPECT_EQ(sim().countSalesWithKey("k-drop"), 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-drop")).status, 200);
    EXPECT_EQ(sim().countSalesWithKey("k-drop"), 1);

    // The final 0 switches off the cover for the resend, so a single post is lost and the next one
    // with the same key goes through.
    sim().dropNext("connector/api/sell$", 1, "POST", 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-drop-2")).status, 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-drop-2")).status, 200);
    sim().dropNext("connector/api/sell$");
    EXPECT_EQ(post("connector/api/sell", sale("k-drop-3")).status, 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-drop-4")).status, 200); // another body is no resend
}

TEST_F(SimControl, DropAfterCommitSavesTheWriteAndLosesOnlyItsAnswer) {
    // The sale is stored before its answer is cut off. That is the difference from dropNext: the
    // client sees status 0 in both cases, but here the count is already 1.
    sim().dropAfterCommit(1);
    EXPECT_EQ(post("connector/api/sell", sale("k-commit")).status, 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-commit")).status, 0); // the immediate resend
    EXPECT_EQ(sim().countSalesWithKey("k-commit"), 1);
    // The third post is answered from the stored sale through its key, so the count stays at 1 and
    // the id can be used for the payment path.
    const Response replay = post("connector/api/sell", sale("k-commit"));
    ASSERT_EQ(replay.status, 200);
    EXPECT_EQ(sim().countSalesWithKey("k-commit"), 1);
    const int64_t saleId = id(data(replay));

    const std::string payment = "connector/api/transaction/" + std::to_string(saleId) + "/payment";
    // Naming the kinds limits the drop to payments, so the sale posted next is answered normally
    // and leaves the drop armed.
    sim().dropAfterCommit(1, {"payment"}, 0);
    EXPECT_EQ(post("connector/api/sell", sale("k-other")).status, 200); // sales no longer drop
    const json::object body{{"amount", 2}, {"method", "cash"}, {"idempotency_key", "p-commit"}};
    EXPECT_EQ(post(payment, body).status, 0);
    EXPECT_EQ(post(payment, body).status, 200); // no shadow asked for: the resend is answered
    EXPECT_EQ(sim().countPaymentsWithKey("p-commit"), 1);

    // A refused sale commits nothing, so it does not use up a drop.
    sim().dropAfterCommit(1, {"sell"}, 0);
    json::object tooMany = sale("k-refused");
    // This quantity is far beyond the stock. Such a refusal arrives as status 200 with an error in
    // the body, so the 200 below means answered, not sold.
    tooMany["sells"].as_array()[0].as_object()["products"].as_array()[0].as_object()["quantity"] = 100000;
    EXPECT_EQ(post("connector/api/sell", tooMany).status, 200);
    // The drop left over from the refused sale falls on this one, the first sale that commits
    // after it was armed.
    EXPECT_EQ(post("connector/api/sell", sale("k-next")).status, 0);
}

TEST_F(SimControl, DropAfterCommitReachesPurchasesTransfersAndRegisterCloses) {
    const json::object purchase{
        {"location_id", 1},
        {"contact_id", sim().fixtures().at("supplier_id")},
        {"status", "received"},
        {"idempotency_key", "c-purchase"},
        {"products", json::array{json::object{
                         {"product_id", 1}, {"variation_id", 1}, {"quantity", 1}, {"purchase_price", 3}}}}};
    const json::object transfer{
        {"location_id", 1},
        {"transfer_location_id", 2},
        {"status", "completed"},
        {"idempotency_key", "c-transfer"},
        {"products", json::array{json::object{
                         {"product_id", 1}, {"variation_id", 1}, {"quantity", 1}, {"unit_price", 5}}}}};
    // Taken before any write, so that recorded() looks just at transactions made by this test.
    const int64_t after = sim().lastTransactionId();
    // Counts the transactions of one type that carry the key. The type is the stored name, which
    // can differ from the kind used for drops: a transfer is dropped as "transfer" but listed as
    // "sell_transfer".
    auto recorded = [&](const char* type, const char* key) {
        const json::value listed =
            sim().admin("GET", std::string("sales?type=") + type + "&after_id=" + std::to_string(after));
        int n = 0;
        for (const json::value& r : listed.at("sales").as_array())
            n += r.at("idempotency_key") == key;
        return n;
    };
    // The two drops are shared by both kinds: the purchase takes one and the transfer the other,
    // so the repeated purchase finds none left and is answered.
    sim().dropAfterCommit(2, {"purchase", "transfer"}, 0);
    EXPECT_EQ(post("connector/api/sell", sale("c-sale")).status, 200); // not one of the kinds asked for
    EXPECT_EQ(post("connector/api/purchase", purchase).status, 0);
    EXPECT_EQ(post("connector/api/stock-transfer", transfer).status, 0);
    EXPECT_EQ(post("connector/api/purchase", purchase).status, 200); // the resend gets the first one
    EXPECT_EQ(recorded("purchase", "c-purchase"), 1);
    EXPECT_EQ(recorded("sell_transfer", "c-transfer"), 1);

    const Response opened =
        post("connector/api/cash-register",
             json::object{{"status", "open"}, {"location_id", 1}, {"initial_amount", 100}});
    const std::string close = "api/pos/cash-register/" + std::to_string(id(data(opened))) + "/close";
    // Closing a register has no idempotency key here, so the proof of the commit is indirect: the
    // second close is refused with 422 and the stored amount is the one sent first.
    sim().dropAfterCommit(1, {"register-close"}, 0);
    EXPECT_EQ(post(close, json::object{{"closing_amount", 250}}).status, 0);
    EXPECT_EQ(post(close, json::object{{"closing_amount", 250}}).status, 422); // closed, with its amount
    const std::string registerId = std::to_string(id(data(opened)));
    // The amount comes back as text with four decimals, so 250 is compared as "250.0000".
    EXPECT_EQ(sim().admin("GET", "registers?id=" + registerId).at("registers").at(0).at("closing_amount"),
              "250.0000");
}

TEST_F(SimControl, RandomFaultsFollowTheirSeed) {
    // Arms the same seed again on each call, which starts the random sequence over. Two calls must
    // then give the same 20 statuses in the same order.
    auto outcomes = [&] {
        sim().randomFaults(
            {.p500 = 0.3, .pDrop = 0.3, .pDelay = 0, .delayMs = 0, .seed = 42, .pathRegex = "health"});
        std::vector<int> statuses;
        for (int i = 0; i < 20; ++i)
            statuses.push_back(sim().request("GET", "api/health").status);
        // Stopped inside the lambda, so the next call starts from a fresh setup and the requests
        // at the end of the test meet no faults.
        sim().stopRandomFaults();
        return statuses;
    };
    const auto first = outcomes();
    EXPECT_EQ(outcomes(), first);
    // Without these three checks the comparison above would also pass if no fault had happened at
    // all. The run has to contain drops, errors and normal answers.
    EXPECT_NE(std::count(first.begin(), first.end(), 0), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), 500), 0);
    EXPECT_NE(std::count(first.begin(), first.end(), 200), 0);
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
    EXPECT_EQ(get("connector/api/unit").status, 200); // paths outside the pattern were never touched
}

// Reads what a loopback server sends on one plain GET within `ms` milliseconds of quiet.
struct RawAnswer {
    // Status line and headers without the blank line after them. Empty when the connection failed
    // or the head did not arrive whole.
    std::string head;
    // The length the server announced, or 0 without that header. The received body can be shorter,
    // and this difference is what shows a stall.
    size_t contentLength = 0;
    std::string body;
};
// Uses a bare socket so that an unfinished answer can be looked at. Reading ends when the server
// closes or when quietMs pass without new data. The wait starts again after each chunk, so it
// limits the silence and not the total time.
RawAnswer rawGet(int port, const std::string& path, int quietMs) {
    RawAnswer out;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return out;
    }
    // Asking for the connection to be closed lets a complete answer end the read loop at once,
    // instead of after the quiet time.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    std::string all;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // A result of 0 means the quiet time ran out and a negative one means an error; both end the
    // loop with what has arrived so far.
    while (::poll(&p, 1, quietMs) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        all.append(buf, size_t(n));
    }
    ::close(fd);
    const size_t end = all.find("\r\n\r\n");
    if (end == std::string::npos)
        return out;
    out.head = all.substr(0, end);
    out.body = all.substr(end + 4);
    // The search is case-sensitive and includes the space. The 16 below is the length of this
    // text, so the number starts right after it, and stoul stops at the end of the line.
    const size_t cl = out.head.find("Content-Length: ");
    if (cl != std::string::npos)
        out.contentLength = std::stoul(out.head.substr(cl + 16));
    return out;
}

TEST_F(SimControl, StallBodySendsTheHeadAndHoldsTheRestOfTheBody) {
    // Until the client hangs up: the head and half of the body, then nothing.
    sim().stallBody("^/api/health$", -1);
    // After 700 ms of silence rawGet gives up and closes its socket, which is the hang-up that
    // ends an open stall.
    const RawAnswer stalled = rawGet(sim().port(), "/api/health", 700);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(stalled.head.rfind("HTTP/1.1 200", 0), 0u) << stalled.head;
    EXPECT_GT(stalled.contentLength, 0u);
    EXPECT_LT(stalled.body.size(), stalled.contentLength);
    EXPECT_EQ(sim().request("GET", "api/health").status, 200); // used up, and no worker is stuck

    // For a time: the write is handled first, then its answer completes late.
    sim().stallBody("connector/api/sell$", 400, 1, "POST");
    QElapsedTimer timer;
    timer.start();
    const Response slow = post("connector/api/sell", sale("k-stall"));
    // The post returns when the body is complete, so the time measured around it includes the 400
    // ms hold.
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_EQ(slow.status, 200);
    EXPECT_GT(id(data(slow)), 0);
    EXPECT_EQ(sim().countSalesWithKey("k-stall"), 1);
    // Both stalls have been used, and a used rule leaves the list.
    EXPECT_EQ(sim().state().at("rules").as_array().size(), 0u);
}

TEST_F(SimControl, RandomFaultsCoverThrottlingMaintenanceStallsAndLostCommits) {
    using Faults = ErpSimProcess::RandomFaults;
    struct Case {
        const char* name;
        Faults faults;
        int status;
    };
    // A probability of 1 makes the fault certain, so one request per case is enough and no seed is
    // needed.
    const Case cases[] = {
        {"429", Faults{.p429 = 1}, 429},
        {"maintenance page", Faults{.pMaintenance = 1}, 200},
        {"stalled for a while", Faults{.pStall = 1, .stallMs = 300}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim().randomFaults(c.faults);
        QElapsedTimer timer;
        timer.start();
        const Response r = get("connector/api/business-details");
        // Stopped right after the one request, so that neither the next case nor the part below
        // inherits this fault.
        sim().stopRandomFaults();
        EXPECT_EQ(r.status, c.status);
        // The maintenance page comes with status 200 like a good answer, so it has to be
        // recognised by its type and text.
        if (c.faults.pMaintenance > 0) {
            EXPECT_NE(r.header("Content-Type").find("text/html"), std::string::npos);
            EXPECT_NE(r.body.find("mantenimiento"), std::string::npos);
        } else if (c.faults.pStall > 0) {
            EXPECT_GE(timer.elapsed(), 300);
            EXPECT_TRUE(data(r).is_object());
        }
    }

    // Lost after commit: saved, unanswered, and only writes that commit are touched.
    sim().randomFaults(Faults{.pDropAfterCommit = 1, .pathRegex = "connector/api/sell$"});
    EXPECT_EQ(post("connector/api/sell", sale("k-random-commit")).status, 0);
    // The path matches the pattern, but a read commits nothing and so keeps its answer.
    EXPECT_EQ(get("connector/api/sell?per_page=1").status, 200);
    sim().stopRandomFaults();
    EXPECT_EQ(sim().countSalesWithKey("k-random-commit"), 1);
    // Random faults are already off here. The resend is still swallowed because the cover for it
    // was set up when the first answer was lost, so the post after it is the first to be answered.
    EXPECT_EQ(post("connector/api/sell", sale("k-random-commit")).status, 0); // the immediate resend
    EXPECT_EQ(post("connector/api/sell", sale("k-random-commit")).status, 200);
    EXPECT_EQ(sim().countSalesWithKey("k-random-commit"), 1);
}

TEST_F(SimControl, LatencyAndDelaysHoldTheAnswerBack) {
    sim().delayNext("^/api/health$", 400);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
    EXPECT_GE(timer.elapsed(), 400);
    // Latency is a standing setting that stays until clearFaults, whereas delayNext above was used
    // up by one request.
    sim().setLatency(300);
    // Restarted so that the 400 ms of the first request cannot satisfy the check for 300.
    timer.restart();
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
    EXPECT_GE(timer.elapsed(), 300);
    sim().clearFaults();
    EXPECT_EQ(sim().state().at("latency_ms"), 0);
}

TEST_F(SimControl, ResetReturnsToTheSeedAndKeepsSessionsUntilTheyAreExpired) {
    const int64_t last = sim().lastTransactionId();
    const int64_t variation = fixtureId("water", "variation_id");
    ASSERT_EQ(post("connector/api/sell", sale("k-reset")).status, 200);
    // Changes three kinds of state, a sale, a stock level and a setting, so that the reset has
    // something to undo in each.
    sim().setStock(variation, 2, 7.5);
    sim().setOverselling(true);
    EXPECT_EQ(sim().salesAfter(last).size(), 1u);
    EXPECT_EQ(sim().stock(variation, 2), 7.5);

    sim().reset();
    EXPECT_TRUE(sim().salesAfter(last).empty());
    // 100 is the seeded stock at location 2, back in place of the 7.5 set above.
    EXPECT_EQ(sim().stock(variation, 2), 100);
    EXPECT_EQ(sim().state().at("allow_overselling"), false);
    EXPECT_EQ(get("connector/api/unit").status, 200);

    // A second user's session shows that expiry reaches further than the session the helpers use
    // by default.
    const Session other = sim().login("cajero", "cajero123");
    sim().expireSessions();
    EXPECT_EQ(get("connector/api/unit", other).status, 401);
    EXPECT_EQ(get("connector/api/unit").status, 401);
    // The health path needs no session, so it still answers after expiry.
    EXPECT_EQ(sim().request("GET", "api/health").status, 200);
    // The default session was expired as well, so get and post need a new sign-in before they work
    // again.
    signInAgain();
}

TEST_F(SimControl, TheRequestLogShowsWireFormatsWithoutSecrets) {
    // Empties the log so that the three entries counted below are exactly the three requests sent
    // here.
    sim().clearRequestLog();
    sim().request("POST", "api/pos/auth/login",
                  json::object{{"username", "admin"}, {"password", "admin123"}});
    get("connector/api/sell?per_page=2&start_date=" + today());
    sim().dropNext("business-details");
    get("connector/api/business-details");

    const json::array log = sim().requestLog(10);
    // Entries come oldest first, with the login at 0. The size is asserted because the lines below
    // index into the array.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].at("method"), "POST");
    EXPECT_EQ(text(log[0], "body").find("admin123"), std::string::npos);
    EXPECT_NE(text(log[0], "body").find("\"username\":\"admin\""), std::string::npos);
    EXPECT_EQ(log[1].at("path"), "/connector/api/sell");
    EXPECT_EQ(text(log[1], "query"), "per_page=2&start_date=" + today());
    const std::string auth = text(log[1].at("headers"), "Authorization");
    EXPECT_EQ(auth.rfind("Bearer ", 0), 0u);
    EXPECT_EQ(auth.find(admin().token), std::string::npos);
    // The token is masked except for its last six characters, which still let a reader match a log
    // entry to a session.
    EXPECT_EQ(auth.substr(auth.size() - 6), admin().token.substr(admin().token.size() - 6));
    EXPECT_EQ(log[1].at("headers").at("X-Tenant"), "demo");
    EXPECT_EQ(log[1].at("status"), 200);
    // A dropped request is logged too, marked as such, although its client got no answer.
    EXPECT_EQ(log[2].at("dropped"), true);
    EXPECT_EQ(sim().requestLog(10, "business").size(), 1u);
}

TEST_F(SimControl, DataOutlivesARestartAndACrash) {
    const QString origin = sim().origin();
    ASSERT_EQ(post("connector/api/sell", sale("k-restart")).status, 200);
    sim().restart();
    // The port is part of the origin, so the restarted process must listen on the same one for
    // clients to find it again.
    EXPECT_EQ(sim().origin(), origin);
    EXPECT_EQ(sim().countSalesWithKey("k-restart"), 1);
    EXPECT_EQ(get("connector/api/unit").status, 200); // sessions are stored too

    ASSERT_EQ(post("connector/api/sell", sale("k-crash")).status, 200);
    // Ends the process without an orderly stop. The sale had already been answered, so it must
    // have reached the disk by then.
    sim().kill();
    EXPECT_EQ(sim().request("GET", "api/health").status, 0);
    sim().start();
    EXPECT_EQ(sim().countSalesWithKey("k-crash"), 1);
}

} // namespace
} // namespace contract

namespace contract {
namespace {

// A self-signed certificate for 127.0.0.1, written as PEM files.
void writeSelfSigned(const std::string& certPath, const std::string& keyPath) {
    // EVP_EC_gen needs OpenSSL 3. The key and the certificate belong to this function and are
    // freed at its end; the name taken from the certificate below is part of it and is not freed.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Using the subject as issuer, and signing with the certificate's own key, is what makes it
    // self-signed.
    X509_set_issuer_name(cert, name);
    // The signature covers the fields set above, so it has to come last; a later change would make
    // it invalid.
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(c, cert);
    std::fclose(c);
    FILE* k = std::fopen(keyPath.c_str(), "w");
    // No cipher and no passphrase are given, so the key is written in plain PEM.
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
}

TEST(SimTls, ServesHttpsWhenGivenACertificate) {
    // Declared before the simulator, so it is destroyed after it and the certificate files exist
    // as long as the process runs.
    QTemporaryDir dir;
    const std::string cert = dir.filePath("cert.pem").toStdString(),
                      key = dir.filePath("key.pem").toStdString();
    writeSelfSigned(cert, key);
    ErpSimProcess::Options options;
    options.certFile = QString::fromStdString(cert);
    options.keyFile = QString::fromStdString(key);
    ErpSimProcess sim(options);
    EXPECT_TRUE(sim.origin().startsWith("https://127.0.0.1:"));
    const Response health = sim.request("GET", "api/health");
    ASSERT_EQ(health.status, 200);
    EXPECT_EQ(health.json().at("service"), "vdr-erp");
    const Session s = sim.login("cajero", "cajero123");
    EXPECT_EQ(sim.get("api/pos/fel/config", s).status, 200);
}

} // namespace
} // namespace contract

namespace contract {
namespace {

TEST(SimDates, AKeptDataFolderIsBroughtForwardToToday) {
    QTemporaryDir dir;
    ErpSimProcess::Options options;
    // Naming the folder makes the data survive stop() and lets the test open the database file
    // itself.
    options.dataDir = dir.path();
    ErpSimProcess sim(options);
    const Session s = sim.login();
    const std::string path =
        "connector/api/sell/" +
        std::to_string(sim.fixtures().at("sales").at("suspended").at(0).to_number<int64_t>());
    // Read before the dates are changed; the same sale has to show this date again at the end.
    const std::string date = text(data(sim.get(path, s)), "transaction_date");
    // Stopped before the edit, so that the process is not using the database while the test writes
    // to it.
    sim.stop();

    // As if the folder had been made three days ago.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.filePath("erp-sim.db").toUtf8().constData(), &db), SQLITE_OK);
    // Moves the transactions and the remembered seeding day back together. For a folder seeded on
    // the 10th both now say the 7th, and the next start has to notice the three-day gap and bring
    // the sale back to the 10th.
    ASSERT_EQ(
        sqlite3_exec(db,
                     "UPDATE transactions SET transaction_date = datetime(transaction_date, '-3 days');"
                     "UPDATE kv SET value = date('now', 'localtime', '-3 days') WHERE key = 'seeded_on';",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Closes the test's own handle before the simulator opens the file again.
    sqlite3_close(db);
    sim.start();
    EXPECT_EQ(text(data(sim.get(path, s)), "transaction_date"), date);
}

} // namespace
} // namespace contract
