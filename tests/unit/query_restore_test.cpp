// The persisted query cache read back at start: entries whose time no clock can give are skipped
// rather than restored with a time that overflowed.
#include "lib/query/query_client.h"
#include "lib/query/query_persist.h"

#include <gtest/gtest.h>
#include <string>

using namespace vdr;

namespace {

TEST(QueryRestore, EntriesWithAnImpossibleTimeAreSkipped) {
    constexpr qint64 now = 1'700'000'000'000;
    struct Case {
        const char* at;
        bool restored;
    };
    const Case cases[] = {
        {"1699999999000", true}, {"1700000000500", true}, // a clock set back a moment still counts
        {"1.7e115", false},      {"9.3e18", false},       {"-5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        QueryClient client;
        const std::string text =
            std::string(R"([{"key":["catalog",1],"data":[1],"server":"https://erp.example","at":)") + c.at +
            "}]";
        EXPECT_EQ(restoreQueryCache(client, text, now), c.restored ? 1 : 0);
        client.useServer(QStringLiteral("https://erp.example"));
        EXPECT_EQ(client.state(QueryKey{"catalog", 1}) != nullptr, c.restored);
    }
}

} // namespace
