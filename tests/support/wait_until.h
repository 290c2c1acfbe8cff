#pragma once

#include <QTest>
#include <gtest/gtest.h>

// Waiting checks for gtest. Qt's QTRY_* macros report through QTest's own logger and merely return
// from the function on a time-out, which gtest would count as a pass; these fail the test.
#define VDR_WAIT_TRUE_T(expr, ms)                                                                            \
    ASSERT_TRUE(QTest::qWaitFor([&]() { return bool(expr); }, ms))                                           \
        << "still false after " << (ms) << " ms: " #expr
#define VDR_WAIT_TRUE(expr) VDR_WAIT_TRUE_T(expr, 5000)
#define VDR_WAIT_EQ_T(actual, expected, ms)                                                                  \
    do {                                                                                                     \
        (void)QTest::qWaitFor([&]() { return (actual) == (expected); }, ms);                                 \
        ASSERT_EQ(actual, expected);                                                                         \
    } while (false)
#define VDR_WAIT_EQ(actual, expected) VDR_WAIT_EQ_T(actual, expected, 5000)
