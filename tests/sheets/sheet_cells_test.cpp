// Sheet cell centres and the sheet frame rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/xyzrotsheetmod.hpp"

namespace {

using cd = std::complex<double>;
using model_arrays::ColMajor;

// Checks cell centres and frame rotations against closed forms and hand-summed sizes. Each block
// of the first test passes its sheets to place, which fills the thread's shared sheet state,
// spoils the output array and runs the coordinate routine, so a later block replaces the state
// that an earlier one left. The second test needs no state: it turns complex vectors into the
// sheet frame and back, then compares fixed angles with written-out components.
struct Sheet {
  int ns, nd;
  double x0, y0, z, strike, dip;
};

// Loads the sheets into the thread's state as the cell grid would leave them
// and returns the cell centres for cell sizes w(ks, j), h(kd, j).
void place(const std::vector<Sheet>& sheets, const ColMajor<double, 2>& w, const ColMajor<double, 2>& h,
           ColMajor<double, 2>& xy, ColMajor<double, 2>& z, int ncell) {
  SHEETSTATE& S = SheetState();
  S.NSheet = static_cast<int>(sheets.size());
  // Starting from 1 keeps both maxima at 1 when the list of sheets is empty.
  S.NCellStrikeMax = S.NCellDipMax = 1;
  for (std::size_t j = 0; j < sheets.size(); ++j) {
    const Sheet& s = sheets[j];
    S.NCellStrike[j] = s.ns;
    S.NCellDip[j] = s.nd;
    S.NCellStrikeMax = std::max(S.NCellStrikeMax, s.ns);
    S.NCellDipMax = std::max(S.NCellDipMax, s.nd);
    S.SheetCornerX[j] = s.x0;
    S.SheetCornerY[j] = s.y0;
    S.SheetTopZ[j] = s.z;
    S.CosStrike[j] = std::cos(s.strike * M_PI / 180);
    S.SinStrike[j] = std::sin(s.strike * M_PI / 180);
    S.CosDip[j] = std::cos(s.dip * M_PI / 180);
    S.SinDip[j] = std::sin(s.dip * M_PI / 180);
  }
  xy.assign({2, ncell});
  // The 99 marks every entry as unwritten, so the zeros expected later can only come from the call
  // itself.
  for (std::size_t i = 0; i < xy.size(); ++i) xy.data()[i] = 99;
  z.assign({8, 2});
  SHEETCOORDSMOD::SHEETCOORDS(ncell, xy, z, w, h);
}

// Column j holds the sizes of sheet j, and an inner list may be shorter than ld: the second
// sheet's single height fills only row 1 of 3.
ColMajor<double, 2> sizes(int ld, const std::vector<std::vector<double>>& cols) {
  ColMajor<double, 2> a;
  a.assign({ld, 2});
  for (std::size_t j = 0; j < cols.size(); ++j)
    for (std::size_t i = 0; i < cols[j].size(); ++i) a(int(i) + 1, int(j) + 1) = cols[j][i];
  return a;
}

TEST(SheetCoords, CentresOfOneTwoAndTiltedSheets) {
  ColMajor<double, 2> xy, z;
  {  // one cell: the closed form
    const double w = 40, h = 30, st = 35, dp = 50;
    place({{1, 1, 5, -7, 12, st, dp}}, sizes(1, {{w}}), sizes(1, {{h}}), xy, z, 1);
    const double cs = std::cos(st * M_PI / 180), ss = std::sin(st * M_PI / 180);
    const double cdp = std::cos(dp * M_PI / 180), sdp = std::sin(dp * M_PI / 180);
    // Half a width along strike (cs, ss), then half a height along the horizontal dip direction
    // (-ss, cs), shortened by cos(dip).
    EXPECT_NEAR(xy(1, 1), 5 + cs * w / 2 - ss * cdp * h / 2, 1e-12);
    EXPECT_NEAR(xy(2, 1), -7 + ss * w / 2 + cs * cdp * h / 2, 1e-12);
    EXPECT_NEAR(z(1, 1), 12 + sdp * h / 2, 1e-12);
  }
  {  // dip 0: every row at the top depth, spread horizontally over the height
    place({{2, 3, 0, 0, 20, 0, 0}}, sizes(2, {{10, 30}}), sizes(3, {{4, 6, 10}}), xy, z, 6);
    for (int kd = 1; kd <= 3; ++kd) EXPECT_EQ(z(kd, 1), 20);
    // Centres are the sizes before the cell plus half its own: heights 4, 6, 10 give 2, 4 + 3 = 7
    // and 10 + 5 = 15; widths 10, 30 give 5 and 25.
    const double q[] = {2, 7, 15}, p[] = {5, 25};
    for (int kd = 1; kd <= 3; ++kd)
      for (int ks = 1; ks <= 2; ++ks) {
        // The strike index runs fastest, so cell (ks 1, kd 2) has number 3.
        EXPECT_DOUBLE_EQ(xy(1, (kd - 1) * 2 + ks), p[ks - 1]);
        EXPECT_DOUBLE_EQ(xy(2, (kd - 1) * 2 + ks), q[kd - 1]);
      }
  }
  {  // dip 90 beside a smaller sheet: running depth sums, separate number blocks
    place({{1, 3, 0, 0, 10, 0, 90}, {2, 1, 100, 50, 5, 90, 45}}, sizes(2, {{8}, {6, 2}}),
          sizes(3, {{4, 6, 10}, {2}}), xy, z, 12);
    // The cosine of 90 degrees is not exactly zero in doubles, which is why y below is compared
    // with a tolerance.
    EXPECT_EQ(SheetState().CosDip[0], 6.123233995736766e-17);
    EXPECT_DOUBLE_EQ(z(1, 1), 12);
    // Top 10, plus the full first row 4, plus half the second row 3.
    EXPECT_DOUBLE_EQ(z(2, 1), 17);
    EXPECT_DOUBLE_EQ(z(3, 1), 25);
    for (int c = 1; c <= 3; ++c) {
      EXPECT_DOUBLE_EQ(xy(1, c), 4);
      EXPECT_NEAR(xy(2, c), 0, 1e-14);
    }
    // Sheet 2 starts at number NCellStrikeMax NCellDipMax + 1 = 2 * 3 + 1 and
    // runs along +y.
    const double c45 = std::cos(M_PI / 4);
    EXPECT_NEAR(xy(1, 7), 100 - c45 * 1, 1e-12);
    EXPECT_NEAR(xy(2, 7), 50 + 3, 1e-12);
    EXPECT_NEAR(xy(2, 8), 50 + 7, 1e-12);
    EXPECT_NEAR(z(1, 2), 5 + c45, 1e-12);
    // Inside its block a sheet counts with its own strike number, so sheet 1 fills 1 to 3 and
    // sheet 2 fills 7 and 8, leaving the gaps at the block ends.
    for (int c : {4, 5, 6, 9, 10, 11, 12}) {  // no cell takes these numbers
      EXPECT_EQ(xy(1, c), 0);
      EXPECT_EQ(xy(2, c), 0);
    }
  }
  {  // no sheet: only the clearing
    place({}, sizes(1, {}), sizes(1, {}), xy, z, 3);
    for (std::size_t i = 0; i < xy.size(); ++i) EXPECT_EQ(xy.data()[i], 0);
  }
}

TEST(SheetFrame, RotationsAreInverseAndGiveTheSheetAxes) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1), ang(-360, 360);
  for (int i = 0; i < 50; ++i) {
    const cd v[3] = {{u(gen), u(gen)}, {u(gen), u(gen)}, {u(gen), u(gen)}};
    const double phi = ang(gen), theta = ang(gen);
    cd o[3], b[3];
    XYZROTSHEETMOD::XYZROT(v[0], v[1], v[2], phi, theta, o[0], o[1], o[2]);
    // The way back takes the negated angles, not the ones given to XYZROT.
    XYZROTSHEETMOD::XYZROTBACK(o[0], o[1], o[2], -phi, -theta, b[0], b[1], b[2]);
    for (int k = 0; k < 3; ++k) EXPECT_LT(std::abs(b[k] - v[k]), 1e-14);
  }
  // Angle cases: identity; a vertical sheet (theta 0); a horizontal one (theta 90).
  const cd ax(1, 2), ay(-3, 0.5), az(0.25, -1);
  struct Case {
    double phi, theta;
    cd o1, o2, o3;
  };
  const double c30 = std::cos(M_PI / 6), s30 = 0.5;
  // With theta 90 the third component is what the second was at theta 0, and the second becomes
  // -az.
  const Case cases[] = {
      {0, 0, ax, ay, az},
      {30, 0, c30 * ax + s30 * ay, -s30 * ax + c30 * ay, az},
      {30, 90, c30 * ax + s30 * ay, -az, -s30 * ax + c30 * ay},
  };
  for (const Case& c : cases) {
    cd o1, o2, o3;
    XYZROTSHEETMOD::XYZROT(ax, ay, az, c.phi, c.theta, o1, o2, o3);
    EXPECT_LT(std::abs(o1 - c.o1), 1e-15) << c.phi << " " << c.theta;
    EXPECT_LT(std::abs(o2 - c.o2), 1e-15) << c.phi << " " << c.theta;
    EXPECT_LT(std::abs(o3 - c.o3), 1e-15) << c.phi << " " << c.theta;
  }
  cd o1, o2, o3;
  // Zero angles give cosines of 1 and sines of 0, so exact equality can be asked for.
  XYZROTSHEETMOD::XYZROTBACK(ax, ay, az, 0, 0, o1, o2, o3);
  EXPECT_EQ(o1, ax);
  EXPECT_EQ(o2, ay);
  EXPECT_EQ(o3, az);
}

}  // namespace
