// The transform kernel's reading of a response chain.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "sheets/calctemsheets.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"

namespace {

using cd = std::complex<double>;
namespace V = VARBASICFUNSHEETMODELING;

TEST(SheetChainKernel, BelowTheSecondKeyInsideAndAboveTheLastKey) {
  // Data set 2's chain of keys -4, -3, -2, -1 (Hy = (k, -k) at key index k =
  // 1..4); the Jacobian chain of the same set holds 10 times as much.
  std::vector<V::TFIELDCHAIN> fwd(2), jac(2);
  for (int k = 1; k <= 4; ++k) {
    V::TFIELD_EL e{-5.0 + k, {}};
    e.Field[1] = cd(k, -k);
    fwd[1].push_back(e);
    e.Field[1] *= 10.0;
    jac[1].push_back(e);
  }
  std::swap(V::FieldChainsFwd, fwd);
  std::swap(V::FieldChainsJac, jac);
  RESPFREQSHEET::SheetCurrentDataSet = 2;
  RESPFREQSHEET::SheetCurrentComponent = 2;
  auto at = [](double logf) {
    cd v;
    int first = -1;
    RESPFREQSHEET::TKFSHEETSINTERP(std::pow(10.0, logf), v, 0, first);
    EXPECT_EQ(first, 0);
    return v;
  };
  EXPECT_EQ(at(-4.5), cd(0, 0));
  EXPECT_EQ(at(-4.0), cd(0, 0));  // the first key lies below the second
  EXPECT_EQ(at(-3.5), cd(0, 0));
  // At or above the last key: the last sample (the total field's spectrum does
  // not fall back to its lowest frequency's value).
  EXPECT_EQ(at(-1.0), cd(4, -4));
  EXPECT_EQ(at(3.0), cd(4, -4));
  // At a key: that sample, to single precision; between keys with two samples
  // on either side the four-point cubic, in the last interval the spline of the
  // three samples around, in log10 |value| for values of one sign.
  EXPECT_NEAR(at(-3.0).real(), 2.0, 1e-6);
  EXPECT_NEAR(at(-2.0).imag(), -3.0, 1e-6);
  const double y = V::interp_cubic_4({-4, -3, -2, -1}, {1, 2, 3, 4}, -2.5);
  EXPECT_NEAR(at(-2.5).real(), y, 1e-6 * y);
  EXPECT_NEAR(at(-2.5).imag(), -y, 1e-6 * y);
  double last = 0;
  V::INTERPPOLY2NDORDER(-3, -2, -1, 2, 3, 4, -1.5, last);
  EXPECT_NEAR(at(-1.5).real(), last, 1e-6 * last);
  V::SheetJacobianChains = true;
  EXPECT_EQ(at(3.0), cd(40, -40));
  V::SheetJacobianChains = false;
  std::swap(V::FieldChainsFwd, fwd);
  std::swap(V::FieldChainsJac, jac);
}

// The four-point cubic reproduces a cubic: in log10 |Y| for values of one
// sign, on the plain values when the signs are mixed.
TEST(SheetChainKernel, FourPointCubicIsExactForCubics) {
  auto p = [](double x) { return 0.3 - 0.5 * x + 0.2 * x * x - 0.05 * x * x * x; };
  const double xs[4] = {-1.0, -0.2, 0.5, 1.7};
  double logs[4], negs[4], mixed[4];
  for (int k = 0; k < 4; ++k) {
    logs[k] = std::pow(10.0, p(xs[k]));
    negs[k] = -logs[k];
    mixed[k] = p(xs[k]) - 0.3;  // changes sign between the samples
  }
  for (double at : {-0.2, 0.1, 0.45, 1.0}) {
    EXPECT_NEAR(V::interp_cubic_4(xs, logs, at), std::pow(10.0, p(at)), 1e-13 * std::pow(10.0, p(at)));
    EXPECT_NEAR(V::interp_cubic_4(xs, negs, at), -std::pow(10.0, p(at)), 1e-13 * std::pow(10.0, p(at)));
    EXPECT_NEAR(V::interp_cubic_4(xs, mixed, at), p(at) - 0.3, 1e-14);
  }
}

}  // namespace
