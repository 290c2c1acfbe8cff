/*
 * Checks that GoogleTest and GoogleMock compile, link and run one matcher.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

TEST(SdkCheck, GoogleTestRuns) {
    EXPECT_THAT(std::string("vdr"), testing::StartsWith("v"));
}
