/*
 * Checks that the problem text for an unreachable X display names that display and stays on one
 * line.
 */
#include "app/XDisplay.h"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(XDisplayTest, ADisplayNobodyServesIsNamedInOneLine)
{
    const QString problem = xDisplayProblem(":4242");
    EXPECT_TRUE(problem.contains(":4242")) << problem.toStdString();
    EXPECT_FALSE(problem.contains('\n'));
}

}  // namespace
}  // namespace kovra
