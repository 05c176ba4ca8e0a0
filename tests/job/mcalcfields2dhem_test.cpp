/*
 * Checks the exact fatal messages with which the two-dimensional HEM forward response and Jacobian
 * end the run, and runs set-up and tear-down as a pair.
 */
#include "job/2d_hem/mcalcfields2dhem.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/fatal_message.hpp"

namespace {

using test_support::fatal_message;

TEST(TwoDimensionalHem, ForwardAndJacobianEndTheRunSetUpDoesNothing) {
  // The sizes match the counts 3 and 2 passed in both calls below.
  std::vector<double> f(3, 1.0), m(2, 2.0);
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS2DHEM::MAKE2DHEMFWR(f, m, 3, 2); }),
            "The two-dimensional HEM forward response is not available in this run.");
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS2DHEM::MAKE2DHEMJACOBIAN(f, m, 1, 1, 3, 2, 4); }),
            "The two-dimensional HEM Jacobian is not available in this run.");
  // Both calls share one lambda, so a fatal end in either one changes the compared message.
  EXPECT_EQ(fatal_message([] {
              MCALCFIELDS2DHEM::SETUPMOD2D();
              MCALCFIELDS2DHEM::DESTROYMOD2D();
            }),
            "");
}

}  // namespace
