// Conversion of read transient data between transforms, the primary field of
// the rotated dipole, and the late-time apparent resistivity.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "forward/tem/late_time_rhoa.hpp"
#include "numerics/physical_constants.hpp"
#include "tem_file_support.hpp"

namespace {

using namespace tem_test;
using MCALCFIELDSTEM::LATETIMERHOA;
using MCALCFIELDSTEM::LATETIMERHOA_1;
using MDATA::Dat;
using MEMINV::DataTable;
using phys::kMu0;
using phys::kPi;

TEST(LateTimeRhoa, ClosedFormAndInverse) {
  const double A = kPi * 2500.0;
  for (double t : {1e-5, 1e-3}) {
    for (double rho : {1.0, 100.0, 3e4}) {
      const double V = LATETIMERHOA_1(t, rho, A);
      EXPECT_NEAR(LATETIMERHOA(t, V, A) / rho, 1.0, 1e-13);
      // rho_a = mu0/(4 pi t) (2 mu0 A/(5 t V))^(2/3)
      const double ref = kMu0 / (4.0 * kPi * t) * std::cbrt(std::pow(2.0 * kMu0 * A / (5.0 * t * V), 2));
      EXPECT_NEAR(ref / rho, 1.0, 1e-13);
    }
  }
}

class Convert : public TemFileTest {
 protected:
  // A set of SType stype with the given transforms and data (t, d, s) in rows
  // 3.. of the table (two rows of an earlier set before it).
  int set(int stype, int in, int inv, const std::vector<std::array<double, 3>>& data) {
    const int n = add_set();
    Dat.SetPar(1, n) = stype;
    Dat.SetPar(2, n) = 50.0;
    Dat.SetPar(3, n) = 20.0;
    Dat.SetPar(20, n) = 3;
    Dat.SetPar(22, n) = in;
    Dat.SetPar(24, n) = inv;
    Dat.DataSet[n - 1].NData = static_cast<int>(data.size());
    while (MEMINV::NMaxData < 2 + static_cast<int>(data.size())) MEMINV::MEMINVINCREASEMEMORY();
    DataTable(1, 2) = DataTable(2, 2) = 7.0;
    for (std::size_t k = 0; k < data.size(); ++k)
      for (int c = 0; c < 3; ++c) DataTable(3 + static_cast<int>(k), c + 1) = data[k][c];
    return n;
  }
  // The rotated dipole of the example: Tx (0, 0, -120), Rx (-100, 0, -50).
  int dipole(int rxtype, int in, double pitch, double h, const std::vector<std::array<double, 3>>& data) {
    const int n = set(31, in, in, data);
    const double pos[6] = {0, 0, -120, -100, 0, -50};
    for (int k = 0; k < 6; ++k) Dat.SetPar(10 + k, n) = pos[k];
    Dat.SetPar(20, n) = rxtype;
    Dat.WireLoop[n - 1].Geometry[tem_geometry::kTxPitch] = pitch;
    Dat.WireLoop[n - 1].Geometry[tem_geometry::kPrimaryFieldRelStd] = h;
    return n;
  }
};

TEST_F(Convert, TransformPairs) {
  const double t = 1e-4, M12 = kPi * 2500.0, M7 = 50.0 * 20.0;
  struct Case {
    int stype, in, out;
    double d, expected;
  };
  const Case cases[] = {
      {12, 2, 0, 1.2566370614359173e-6, 1.0},
      {12, 0, 2, 1.0, kMu0},
      {7, 1, 3, 2.0, 2.0 * kMu0},
      {7, 3, 1, 2.0, 2.0 / kMu0},
      {12, 3, 4, 1e-12, LATETIMERHOA(t, 1e-12, M12)},
      {12, 1, 4, 1e-6, LATETIMERHOA(t, kMu0 * 1e-6, M12)},
      {7, 4, 3, 100.0, LATETIMERHOA_1(t, 100.0, M7)},
      {7, 4, 1, 100.0, LATETIMERHOA_1(t, 100.0, M7) / kMu0},
      {1, 3, 3, 5.0, 5.0},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    const int n = set(c.stype, c.in, c.out, {{t, c.d, 0.05}});
    CONVERTTDEMDATA(n, 3);
    EXPECT_DOUBLE_EQ(DataTable(3, 2), c.expected) << c.in << "->" << c.out;
    EXPECT_EQ(DataTable(3, 3), 0.05);
    EXPECT_EQ(DataTable(2, 2), 7.0);  // rows of other sets stay
  }
  // dB/dt -> rho_a -> dB/dt of a central loop returns the datum.
  MDATA::Dat = MDATA::TDAT{};
  int n = set(12, 3, 4, {{t, 1e-12, 0.05}});
  CONVERTTDEMDATA(n, 3);
  Dat.SetPar(22, n) = 4;
  Dat.SetPar(24, n) = 3;
  CONVERTTDEMDATA(n, 3);
  EXPECT_NEAR(DataTable(3, 2) / 1e-12, 1.0, 1e-13);
}

TEST_F(Convert, RefusedTransformsLogTheirText) {
  struct Case {
    int in, out;
    const char* log;
  };
  const Case cases[] = {
      {0, 1, "Error, H can only be converted to B"},
      {1, 0, "Error, dH/dT can only be converted to dB/dT or Rhoa"},
      {2, 3, "Error, B can only be converted to H"},
      {3, 2, "Error, dB/dT can only be converted to dH/dT or Rhoa"},
      {4, 0, "Error, Rhoa can only be converted to dH/dT or dB/dT"},
      {5, 5, "Error, Input data type must be between 0 and 4"},
  };
  for (const Case& c : cases) {
    MDATA::Dat = MDATA::TDAT{};
    const int n = set(12, c.in, c.out, {{1e-4, 1.0, 0.05}});
    const Fatal f = fatal([&] { CONVERTTDEMDATA(n, 3); });
    EXPECT_EQ(f.message, "Error in subroutine ConvertTDEMData");
    EXPECT_EQ(f.level, 1);
    EXPECT_NE(log().find(std::string(c.log) +
                         "\n\nError in subroutine ConvertTDEMData\nFatal error in program Terrasond\n"),
              std::string::npos)
        << c.log;
  }
  MDATA::Dat = MDATA::TDAT{};
  int n = set(10, 0, 0, {{1e-4, 1.0, 0.05}});
  EXPECT_EQ(fatal([&] { CONVERTTDEMDATA(n, 3); }).message, "Convert not possible with selected Tx type");
  n = dipole(4, 0, 0.0, 0.0, {{1e-4, 1.0, 0.05}});
  EXPECT_EQ(fatal([&] { CONVERTTDEMDATA(n, 3); }).message,
            "For source type 31, the field has to be Hx,Hy or Hz");
}

TEST_F(Convert, RotatedDipolePrimaryField) {
  const double P = 5.872925079e-10;  // -Hz of the vertical dipole at (-100, 0, 70)
  const double d = 1e-10, s = 0.1, h = 0.02;
  int n = dipole(3, 0, 0.0, h, {{1e-4, d, s}, {2e-4, 2 * d, s}});
  CONVERTTDEMDATA(n, 3);
  EXPECT_NEAR(DataTable(3, 2) - d, P, 1e-19);
  EXPECT_NEAR(DataTable(4, 2) - 2 * d, P, 1e-19);
  EXPECT_NEAR(DataTable(3, 3) / (std::hypot(h * P, s * d) / (d + P)), 1.0, 1e-9);
  // B data: the field times mu0; a pitch of 90 degrees turns the dipole along
  // x, seen by the x receiver; no primary-field uncertainty.
  const double R2 = 100.0 * 100.0 + 70.0 * 70.0;
  const double Hx = -(3.0 * 1e4 / R2 - 1.0) / (4.0 * kPi * R2 * std::sqrt(R2));
  n = dipole(1, 2, 90.0, 0.0, {{1e-4, d, s}});
  CONVERTTDEMDATA(n, 3);
  EXPECT_NEAR(DataTable(3, 2) - d, kMu0 * Hx, 1e-24);
  EXPECT_DOUBLE_EQ(DataTable(3, 3), std::fabs(s * d) / std::fabs(d + kMu0 * Hx));
  // A datum that the primary field cancels is refused, naming its row.
  n = dipole(3, 0, 0.0, h, {{1e-4, 0.0, s}});
  CONVERTTDEMDATA(n, 3);
  const double exact = DataTable(3, 2);
  n = dipole(3, 0, 0.0, h, {{1e-4, 1e-10, s}, {2e-4, -exact, s}});
  EXPECT_EQ(fatal([&] { CONVERTTDEMDATA(n, 3); }).message,
            "The primary field cancels datum   4: its relative STD cannot be formed." + suffix());
}

}  // namespace
