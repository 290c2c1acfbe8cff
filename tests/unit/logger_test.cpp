/*
 * Pins down the logger's bounded history, its id counter and its change notifications.
 */
#include "lib/logger.h"

#include <gtest/gtest.h>

using namespace vdr;

TEST(Logger, KeepsTheLatestThreeHundredWithIncreasingIds) {
    Logger log;
    // One more than is kept: the entry with id 1 and message "0" falls out, leaving ids 2 to 301.
    for (int i = 0; i < 301; ++i)
        log.info("t", QString::number(i));
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 300);
    EXPECT_EQ(entries.first().id, 2);
    EXPECT_EQ(entries.last().id, 301);
    EXPECT_EQ(entries.last().message, QStringLiteral("300"));

    log.clear();
    EXPECT_TRUE(log.entries().isEmpty());
    log.warn("connectivity", QStringLiteral("Servidor no responde → offline"));
    ASSERT_EQ(log.entries().size(), 1);
    // Clearing drops the entries but not the counter, so ids are not reused.
    EXPECT_EQ(log.entries().first().id, 302);
    EXPECT_EQ(log.entries().first().level, LogLevel::Warn);
    EXPECT_FALSE(log.entries().first().data.has_value());
}

TEST(Logger, ListenersSeeEveryChangeUntilTheyUnsubscribe) {
    Logger log;
    QList<int> sizes;
    auto unsubscribe = log.subscribe([&](const QList<LogEntry>& entries) { sizes.append(entries.size()); });
    log.error("sync", "a", boost::json::value{{"id", 1}});
    log.debug("sync", "b");
    log.clear();
    unsubscribe();
    log.info("sync", "c");
    // Listeners get the whole list after each change: one entry, two, then none after clear().
    EXPECT_EQ(sizes, (QList<int>{1, 2, 0}));

    auto copy = log.entries();
    copy.clear();
    EXPECT_EQ(log.entries().size(), 1); // entries() is a copy
}
