// Conversion of a computed field into the data transforms: plain parts, ppm
// of the free-space field, the low-induction-number conductivity of a
// half-space dipole pair, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "forward/fem/fem_response.hpp"
#include "forward/fem/source_fields.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kMu0 = 1.2566370614359173e-6;

// A receiver at (x, y, z) of a transmitter at the origin, component rx, frequency f.
TKERNELSTATE& place(double x, double y, double z, int rx, double f) {
  TKERNELSTATE& S = KernelState();
  S.TxX = S.TxY = S.TxZ = 0.0;
  S.RxX = x;
  S.RxY = y;
  S.RxZ = z;
  S.RxType = rx;
  S.Omega = 2.0 * kPi * f;
  return S;
}

double convert(cd F, int code, int stype, bool subtract = false) {
  double out = -99.0;
  CONVERTFEMDATA(F, code, stype, out, subtract);
  return out;
}

TEST(FemConvert, PartsOfTheField) {
  place(10.0, 0.0, 0.0, 3, 1000.0);
  const cd F(2.0, 1.0);
  EXPECT_DOUBLE_EQ(convert(F, 1, 13), std::sqrt(5.0));
  EXPECT_NEAR(convert(F, 2, 13), 26.56505117707799, 1e-12);
  EXPECT_EQ(convert(F, 3, 13), 2.0);
  EXPECT_EQ(convert(F, 4, 13), 1.0);
  EXPECT_EQ(convert(F, 8, 13), -99.0);
}

TEST(FemConvert, PpmOfTheFreeSpaceField) {
  place(10.0, 0.0, 0.0, 3, 1000.0);
  // The free-space vertical field of a vertical dipole on its horizontal plane.
  const cd P(-1.0 / (4.0 * kPi * 1000.0), 0.0);
  EXPECT_NEAR(convert(P, 5, 3), 1e6, 1e-1);
  EXPECT_NEAR(convert(P, 6, 3), 0.0, 1e-3);
  EXPECT_NEAR(convert(P, 5, 3, true), 0.0, 1e-1);
  EXPECT_NEAR(convert(P, 6, 3, true), 0.0, 1e-3);
  // Code 0 and code 7 are reciprocal; an x receiver takes |sigma_a|.
  const cd F = P * cd(1.0, 0.01);
  EXPECT_NEAR(convert(F, 0, 3) * convert(F, 7, 3), 1.0, 1e-12);
  EXPECT_LT(convert(std::conj(F), 7, 3), 0.0);
  place(10.0, 3.0, 0.0, 1, 1000.0);
  EXPECT_GT(convert(cd(1e-6, 3e-7), 0, 1), 0.0);
  EXPECT_GT(convert(cd(1e-6, -3e-7), 0, 1), 0.0);
}

// Horizontal coplanar pair on a half-space: the low-induction-number
// conductivity of the exact mutual coupling.
TEST(FemConvert, ApparentConductivityOfAHalfSpace) {
  const double r = 10.0, sigma = 0.01;
  const double freqs[] = {10.0, 1000.0, 10000.0}, expect[] = {0.009933, 0.009331, 0.007902};
  for (int i = 0; i < 3; ++i) {
    place(r, 0.0, 0.0, 3, freqs[i]);
    const double w = 2.0 * kPi * freqs[i];
    const cd k = std::sqrt(cd(0.0, -w * kMu0 * sigma)), ikr = cd(0.0, 1.0) * k * r, kr2 = k * k * r * r;
    const cd ratio = -2.0 / kr2 * (9.0 - (9.0 + 9.0 * ikr - 4.0 * kr2 - ikr * kr2) * std::exp(-ikr));
    const cd P(-1.0 / (4.0 * kPi * r * r * r), 0.0);
    EXPECT_NEAR(convert(P * ratio, 7, 3), expect[i], 5e-7) << freqs[i];
  }
}

// The y components of the electric field are normalised by the y component
// of the free-space field: for a vertical electric dipole Ex/Ey = dx/dy.
TEST(FemConvert, ElectricComponentsTakeTheirOwnFreeSpaceField) {
  place(10.0, 20.0, -5.0, 4, 1000.0);
  const double x = convert(cd(1.0, 0.0), 5, 6);
  place(10.0, 20.0, -5.0, 5, 1000.0);
  const double y = convert(cd(1.0, 0.0), 5, 6);
  EXPECT_NEAR(x / y, 2.0, 1e-12);
}

TEST(FemConvert, Refusals) {
  place(10.0, 0.0, 0.0, 3, 1000.0);
  EXPECT_EQ(test_support::fatal_message([] { convert(cd(1.0, 0.0), 5, 4); }),
            "Can only calculate freee space fields for SType 1..3 and 6 in subroutine ConvertFEMData Please "
            "report this problem");
  EXPECT_EQ(convert(cd(2.0, 1.0), 3, 4), 2.0);
  place(10.0, 0.0, 0.0, 2, 1000.0);
  EXPECT_EQ(test_support::fatal_message([] { convert(cd(1.0, 0.0), 5, 3); }),
            "The field returns NaN. This is proably due to a primary field value of zero. In subroutine "
            "ConvertFEMData Please report this problem");
}

// The readers' rule for a free-space field without the receiver's component
// (a horizontal dipole's cross components go as the product of the two
// offsets; the vertical dipole's has none for a y receiver) agrees with the
// free-space field the conversion divides by: where the rule says none, the
// ppm datum is refused as not a number; elsewhere it is computed.
TEST(FemConvert, ReadersRuleOfAZeroFreeSpaceComponent) {
  const double offsets[][3] = {{10, 0, 0}, {0, 10, 0}, {7, 5, 0}, {7, 0, -3}, {0, 6, -2}, {4, 5, -3}};
  for (const auto& o : offsets)
    for (int stype = 1; stype <= 3; ++stype)
      for (int rx = 1; rx <= 3; ++rx) {
        SCOPED_TRACE(std::to_string(o[0]) + " " + std::to_string(o[1]) + " " + std::to_string(o[2]) + " st " +
                     std::to_string(stype) + " rx " + std::to_string(rx));
        place(o[0], o[1], o[2], rx, 1000.0);
        const bool zero = source_fields::free_space_component_zero(stype, rx, o[0], o[1], o[2]);
        const std::string message = test_support::fatal_message([&] { convert(cd(1.0, 0.5), 6, stype); });
        EXPECT_EQ(!message.empty(), zero) << message;
      }
}

}  // namespace
