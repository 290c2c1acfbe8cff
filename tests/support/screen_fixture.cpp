/*
 * Runs one screen on a signed-in client whose requests end at an in-process server. That server
 * calls back into reply(), which looks the request up in the routes a test has added with
 * answer(), so routes can change while a screen is open. SetUp() needs the server's origin before
 * it can make the client, and the client before signIn() can fill its store. TearDown() releases
 * them in the order screen, pending work, client.
 */
#include "support/screen_fixture.h"

#include "components/ui/theme.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/settle.h"

#include <QApplication>
#include <boost/json/parse.hpp>

namespace vdr::test {

// The server is constructed before m_routes, but the callback reads the routes only once a request
// arrives.
ScreenTest::ScreenTest() : server([this](const RecordedRequest& r) { return reply(r); }) {
}

ScreenTest::~ScreenTest() = default;

void ScreenTest::SetUp() {
    ui::installTheme(*qApp);
    ui::setAnimationsEnabled(false);
    timings().retryBackoffMs = 1;
    client = std::make_unique<TestClient>(server.origin());
    client->useTestOrigin();
    // Cleared before signIn() hydrates the session.
    useAuth().setRefreshers({});
    signIn();
}

void ScreenTest::TearDown() {
    m_screen.reset();
    // Dialogs opened by the screen may be windows of their own, which resetting m_screen does not
    // always close.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            top->close();
    settleClient();
    client.reset();
    timings() = Timings{};
    ui::setAnimationsEnabled(true);
}

void ScreenTest::answer(const QByteArray& method, const QByteArray& prefix, int status, QByteArray body,
                        int delayMs) {
    ScriptedReply r = ScriptedReply::json(status, std::move(body));
    r.delayMs = delayMs;
    answer(method, prefix, std::move(r));
}

void ScreenTest::answer(const QByteArray& method, const QByteArray& prefix, ScriptedReply reply) {
    // Replacing in place keeps one route per method and prefix, which reply() relies on to have no
    // ties.
    for (Route& route : m_routes)
        if (route.method == method && route.prefix == prefix) {
            route.reply = std::move(reply);
            return;
        }
    m_routes.push_back({method, prefix, std::move(reply)});
}

ScriptedReply ScreenTest::reply(const RecordedRequest& request) const {
    const Route* best = nullptr;
    // For "/sales/7", the prefix "/sales/7" (8 bytes) beats "/sales" (6) whichever was added
    // first. Two matching prefixes of equal length would be the same prefix.
    for (const Route& route : m_routes)
        if (route.method == request.method && request.target.startsWith(route.prefix) &&
            (!best || route.prefix.size() > best->prefix.size()))
            best = &route;
    return best ? best->reply : ScriptedReply::json(404, R"({"message":"Not found"})");
}

void ScreenTest::signIn(const char* role, json::array permissions, json::array locations) {
    // Each write is awaited so that the whole session is stored before hydrate() runs.
    awaitTask(secureStore().set(STORE_KEYS.token, json::value("t")));
    awaitTask(secureStore().set(STORE_KEYS.tenant, json::value("demo")));
    awaitTask(secureStore().set(STORE_KEYS.user, json::value{{"id", 1}, {"name", "Ana"}, {"role", role}}));
    awaitTask(
        secureStore().set(STORE_KEYS.business, json::value{{"name", "La Ceiba"}, {"currency_symbol", "Q"}}));
    awaitTask(secureStore().write(settings::permissions, json::value(std::move(permissions))));
    awaitTask(secureStore().write(settings::locations, json::value(std::move(locations))));
    awaitTask(useAuth().hydrate());
}

std::vector<const RecordedRequest*> ScreenTest::requests(const QByteArray& prefix,
                                                         const QByteArray& method) const {
    // The pointers refer into the server's own list, so use them before another request arrives or
    // the list is cleared.
    std::vector<const RecordedRequest*> out;
    for (const RecordedRequest& r : server.requests())
        if (r.method == method && r.target.startsWith(prefix))
            out.push_back(&r);
    return out;
}

json::value ScreenTest::lastBody(const QByteArray& prefix, const QByteArray& method) const {
    const auto found = requests(prefix, method);
    if (found.empty())
        return nullptr;
    boost::system::error_code ec;
    json::value parsed = boost::json::parse(found.back()->body.toStdString(), ec);
    // A body that is not valid JSON also gives null, just as no request does.
    return ec ? json::value(nullptr) : parsed;
}

} // namespace vdr::test
