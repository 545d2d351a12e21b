/*
 * The test passes when xDisplayProblem, called with null, returns an empty string.
 */
#include "app/XDisplay.h"

#include "Services.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(XDisplayTest, TheTestServerAnswers)
{
    KOVRA_REQUIRE(test::missingDisplay());
    EXPECT_EQ(xDisplayProblem(nullptr), QString());
}

}  // namespace
}  // namespace kovra
