// Session calls as they cross the wire to erp-sim.
#include "erp_sim_fixture.h"
#include "lib/auth.h"

#include <QSignalSpy>

namespace vdr::test {
namespace {

class SessionWireTest : public ErpSimTest {};

TEST_F(SessionWireTest, SigningOutAnswersAtOnceAndLeavesTheServerUp) {
    const ErpSimProcess::Session session = sim().login("cajero", "cajero123");
    QCoro::waitFor(secureStore().set(STORE_KEYS.token, json::value(session.token)));
    QCoro::waitFor(secureStore().set(STORE_KEYS.tenant, json::value(session.tenant)));
    // Well below the 20 s default, so a sign-out left waiting for a body would fail here.
    timings().requestTimeoutMs = 3000;
    QSignalSpy down(&m_client->services().events(), &host::Events::serverDown);

    run(useAuth().logout());
    EXPECT_EQ(down.count(), 0); // the server answered: nothing marks it offline
    // The server took the sign-out: the token no longer opens anything.
    EXPECT_EQ(sim().request("GET", "connector/api/user/loggedin", nullptr, &session).status, 401);
}

} // namespace
} // namespace vdr::test
