// Horizontal electric dipole: surface closed forms, split-layer invariance for
// sources and receivers in every configuration, reciprocity.
#include "forward/kernels/hed.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/source_waves.hpp"
#include "kernels2_test_util.hpp"

namespace {

using namespace k2;

struct Field {
  cd a, b;
};

// HEDIP1 over the range of the receiver's distance; both tables' first entries
// (at the first grid radius, the true distance when it lies on the grid).
Field hed(TKERNELSTATE& S, int rxType) {
  S.RxType = rxType;
  const double r = std::hypot(S.RxX - S.TxX, S.RxY - S.TxY);
  int ierr = -1;
  HEDIP1(r, r, ierr);
  EXPECT_EQ(ierr, 0);
  return {HankelResults().HankelValue[0], S.hankel().HankelValue2[0]};
}

TEST(HorizontalElectricDipole, SurfaceOfHalfSpace) {
  const double sigma = 0.01, f = 1000.0, r = 100.0;
  const cd k = std::sqrt(cd(0.0, -2 * kPi * f * kMu0 * sigma));
  const cd ikr = cd(0, 1) * k * r, e = std::exp(-ikr);
  for (double phi : {0.3, 1.1, 2.5}) {
    const double c = std::cos(phi), s = std::sin(phi);
    TKERNELSTATE& S = earth({{sigma, 0.0}}, f);
    place(S, 0, 0, 0, r * c, r * s, 0);
    const Field E = hed(S, 4);
    ASSERT_EQ(HankelResults().HankelNR, 1);
    ASSERT_NEAR(HankelResults().HankelRadius[0], r, 1e-9 * r);
    const cd ex = (3 * c * c - 2.0 + (1.0 + ikr) * e) / (2 * kPi * sigma * r * r * r);
    // Source and receiver on the surface: the TM form 2 lambda/(y0 + y1) is
    // transformed in closed form (1.9e-5 measured; 1.5e-4 with it filtered).
    EXPECT_LT(rel(E.a, ex), 5e-5) << phi;
    EXPECT_EQ(hed(S, 5).a, E.a);  // Ex, Ey come as a pair for either code
    // Hz of the surface dipole (Ward & Hohmann): the static limit is the
    // Biot-Savart field s/(4 pi r^2) of the element (z down).
    const cd hz = -s * (3.0 - (3.0 + 3.0 * ikr + ikr * ikr) * e) / (2 * kPi * k * k * r * r * r * r);
    EXPECT_LT(rel(hed(S, 3).a, hz), 3e-3) << phi;
  }
  // Static limits of Ey and of the horizontal magnetic field on the x-axis.
  TKERNELSTATE& S = earth({{sigma, 0.0}}, 1e-3);
  const double c = std::cos(0.7), s = std::sin(0.7);
  place(S, 0, 0, 0, r * c, r * s, 0);
  const Field E = hed(S, 4);
  // At 1 mHz the kernel and the TM form taken out of it are each about
  // 1/(w eps0) ~ 1e13 times the field: their difference, formed as such, kept
  // ~1e-3 of rounding.
  EXPECT_LT(rel(E.b, 3 * s * c / (2 * kPi * sigma * r * r * r)), 2e-5);
  EXPECT_LT(rel(E.a, (3 * c * c - 1) / (2 * kPi * sigma * r * r * r)), 2e-5);
  place(S, 0, 0, 0, r, 0, 0);
  S.NewRx = 1;
  EXPECT_EQ(hed(S, 1).a, 0.0);  // Hx vanishes on the dipole's axis
  EXPECT_EQ(hed(S, 3).a, 0.0);
}

// Surface Ex broadside on a good conductor at large induction numbers, where the
// field is the small galvanic remainder of TE and TM transforms (|k| r)^2 times
// larger. The fast pair erred by 8.4e-4, 9.8e-3 and 4.9e-2 (measured: 2.7e-6,
// 2.3e-4, 2.1e-2).
TEST(HorizontalElectricDipole, SurfaceFieldAtLargeInductionNumber) {
  const double sigma = 1.0, r = 100.0;
  const struct { double f, bound; } rows[] = {{1e3, 1e-5}, {1e4, 5e-4}, {1e5, 3e-2}};
  for (const auto& row : rows) {
    const cd k = std::sqrt(cd(0.0, -2 * kPi * row.f * kMu0 * sigma));
    const cd ikr = cd(0, 1) * k * r;
    const cd ex = (-2.0 + (1.0 + ikr) * std::exp(-ikr)) / (2 * kPi * sigma * r * r * r);
    TKERNELSTATE& S = earth({{sigma, 0.0}}, row.f);
    place(S, 0, 0, 0, 0, r, 0);
    const cd e = hed(S, 4).a;
    ASSERT_NEAR(HankelResults().HankelRadius[0], r, 1e-9 * r);
    EXPECT_LT(rel(e, ex), row.bound) << row.f;
  }
}

// A dipole on the surface, its receiver on the surface or in the air. Over a
// half-space at 1e-7 and 1e-3 Hz the field is the direct-current field of the
// surface potential x/(2 pi sigma R^3) continued into the air,
//     E = (3 x d - R^2 e_x)/(2 pi sigma R^5),  d = (x, y, z)
// (induction below 1e-6 of it), while the air's charge terms are up to 1e17 times
// larger: they used to leave 1e7 V/m on the surface and 5e14 V/m 1 mm above
// it. Over two layers the same, the surface potential from the image series.
TEST(HorizontalElectricDipole, ElectricFieldOnAndAboveTheSurface) {
  const double sigma = 0.01, r = 100.0, c = std::cos(0.7), s = std::sin(0.7);
  const double x = r * c, y = r * s;
  for (double f : {1e-7, 1e-3})
    for (double z : {0.0, -1e-3, -30.0}) {
      TKERNELSTATE& S = earth({{sigma, 0.0}}, f);
      place(S, 0, 0, 0, x, y, z);
      const double R2 = r * r + z * z, k = 1.0 / (2 * kPi * sigma * R2 * R2 * std::sqrt(R2));
      const double ex = (3 * x * x - R2) * k, ey = 3 * x * y * k, ez = 3 * x * z * k;
      const Field E = hed(S, 4);
      const double scale = std::hypot(ex, ey);
      const std::string at = std::to_string(f) + " Hz at z " + std::to_string(z);
      EXPECT_LT(std::abs(E.a - ex), 2e-5 * scale) << at;
      EXPECT_LT(std::abs(E.b - ey), 2e-5 * scale) << at;
      EXPECT_LT(std::abs(hed(S, 6).a - ez), 2e-5 * scale) << at;
    }
  // Two layers at 1e-7 Hz: the surface potential of the dipole is x E(r)/r, E
  // the point electrode's field of the image series; its gradient's horizontal
  // part, E_x = -E/r - x^2 (E/r)'/r, E_y = -x y (E/r)'/r.
  {
    const double rho1 = 50.0, rho2 = 10.0, h = 40.0, q = (rho2 - rho1) / (rho2 + rho1);
    double Er = 1.0 / (r * r), dEr = -2.0 / (r * r * r), kn = 1.0;  // E and dE/dr over rho1/(2 pi)
    for (int n = 1; std::abs(kn) > 1e-17; ++n) {
      kn *= q;
      const double d = std::hypot(r, 2.0 * n * h), d3 = d * d * d;
      Er += 2.0 * kn * r / d3;
      dEr += 2.0 * kn * (1.0 / d3 - 3.0 * r * r / (d3 * d * d));
    }
    const double A = rho1 / (2 * kPi);
    const double g = A * (dEr / r - Er / (r * r));  // (E/r)'
    const double ex = -A * Er / r - x * x * g / r, ey = -x * y * g / r;
    for (double z : {0.0, -1e-3}) {
      TKERNELSTATE& S = earth({{1.0 / rho1, h}, {1.0 / rho2, 0.0}}, 1e-7);
      place(S, 0, 0, 0, x, y, z);
      const Field E = hed(S, 4);
      const double scale = std::hypot(ex, ey);
      EXPECT_LT(std::abs(E.a - ex), 1e-4 * scale) << z;  // 4.2e-5
      EXPECT_LT(std::abs(E.b - ey), 1e-4 * scale) << z;  // 7.1e-5
    }
  }
}

// All six components of a dipole at depth zt and a receiver at depth zr, offset
// (60, 45) m, in the half-space of 0.02 S/m cut at `cuts`.
std::vector<cd> all_components(const std::vector<double>& cuts, double zt, double zr) {
  std::vector<cd> out;
  TKERNELSTATE& S = earth(split(0.02, cuts), 2000.0);
  place(S, 3, 4, zt, 63, 49, zr);
  for (int t : {1, 4}) {
    const Field F = hed(S, t);
    out.push_back(F.a);
    out.push_back(F.b);
  }
  out.push_back(hed(S, 3).a);
  out.push_back(hed(S, 6).a);
  return out;
}

TEST(HorizontalElectricDipole, SplitLayerInvarianceForBuriedDipoles) {
  // (transmitter depth, receiver depth): receiver below, above, level.
  const double depths[][2] = {{30, 50}, {50, 12}, {25, 25}};
  for (const auto& d : depths) {
    const auto ref = all_components({}, d[0], d[1]);  // both in the basement
    const std::vector<std::vector<double>> cutsets = {
        {5, 70},  // both inside one layer
        {40},     // different layers
        {2, 20, 35, 90},
    };
    for (const auto& cuts : cutsets) {
      const auto got = all_components(cuts, d[0], d[1]);
      for (size_t i = 0; i < ref.size(); ++i)
        EXPECT_LT(rel(got[i], ref[i]), 1e-6)
            << "component " << i << " depths " << d[0] << " " << d[1] << " cuts " << cuts.size();
    }
  }
  // Receiver in the air above a buried dipole, and the surface dipole over a
  // buried receiver: the earth cut below both changes nothing.
  for (const auto& d : {std::array<double, 2>{40, -2}, std::array<double, 2>{-1, 40}}) {
    const auto ref = all_components({}, d[0], d[1]);
    const auto got = all_components({15, 60}, d[0], d[1]);
    for (size_t i = 0; i < ref.size(); ++i)
      EXPECT_LT(rel(got[i], ref[i]), 1e-6) << "component " << i << " tz " << d[0];
  }
}

// Source or receiver within 1 mm - 1 cm of a cut, the other one in the next
// layer: the receiver layer's waves must keep decaying with lambda however thick
// the layer (with exponentials clamped at 300 the kernel tended to a constant,
// and Hx, Ey, Ez were off by 0.7 to 36 times the field).
TEST(HorizontalElectricDipole, SplitLayerInvarianceNextToACut) {
  expect_split_invariance_next_to_a_cut(all_components, {0, 1, 4});  // Hx, Hy, Hz
}

TEST(HorizontalElectricDipole, ReciprocityOfBuriedAndSurfaceDipoles) {
  // Ex of an x-dipole is symmetric in the two ends; it tests the TM parity of
  // the buried source against the well-tested dipole in the air.
  const std::vector<Layer> earthModel = {{0.05, 20}, {0.005, 50}, {0.1, 0}};
  for (double zb : {10.0, 45.0, 90.0}) {
    TKERNELSTATE& S = earth(earthModel, 500.0);
    place(S, 0, 0, -1, 70, 30, zb);
    const Field down = hed(S, 4);
    earth(earthModel, 500.0);
    place(S, 70, 30, zb, 0, 0, -1);
    const Field up = hed(S, 4);
    EXPECT_LT(rel(up.a, down.a), 1e-6) << zb;
    EXPECT_LT(rel(up.b, down.b), 1e-6) << zb;
  }
}

TEST(HorizontalElectricDipole, ThreadsKeepTheirOwnState) {
  // Three geometries on three threads at once give what one thread gives.
  const double depths[3][2] = {{30, 50}, {-1, 40}, {25, 25}};
  std::vector<cd> serial[3], parallel[3];
  for (int k = 0; k < 3; ++k) serial[k] = all_components({10, 45}, depths[k][0], depths[k][1]);
  std::vector<std::thread> pool;
  for (int k = 0; k < 3; ++k)
    pool.emplace_back([&, k] { parallel[k] = all_components({10, 45}, depths[k][0], depths[k][1]); });
  for (auto& t : pool) t.join();
  for (int k = 0; k < 3; ++k)
    for (size_t i = 0; i < serial[k].size(); ++i) EXPECT_EQ(parallel[k][i], serial[k][i]) << k << " " << i;
}

}  // namespace

namespace {

// Whole-space field of the unit x-directed electric dipole (Ward & Hohmann eq.
// 2.40 and its curl), conductivity sigma, at (x, y, z) from it.
std::array<cd, 6> whole_space_hed(double sigma, double f, double x, double y, double z) {
  const cd k2(0.0, -2 * kPi * f * kMu0 * sigma), ik = cd(0, 1) * std::sqrt(k2);
  const double R2 = x * x + y * y + z * z, R = std::sqrt(R2);
  const cd A = std::exp(-ik * R) / (4 * kPi * sigma * R2 * R), P = 3.0 + 3.0 * ik * R - k2 * R2;
  const cd h = (1.0 + ik * R) * std::exp(-ik * R) / (4 * kPi * R2 * R);
  return {0.0,
          -z * h,
          y * h,
          A * (x * x / R2 * P - (1.0 + ik * R - k2 * R2)),
          A * x * y / R2 * P,
          A * x * z / R2 * P};
}

}  // namespace

TEST(HorizontalElectricDipole, DirectWaveInClosedForm) {
  // Deep in the basement the surface's reflection is below 1e-20: every component
  // is the whole-space field, also where the direct path is short beside the
  // offset (the filter alone missed it by 1e-3 and more there).
  const double sigma = 0.01, f = 10.0;
  for (double dz : {5.0, -40.0}) {
    TKERNELSTATE& S = earth({{sigma, 0.0}}, f);
    place(S, 0, 0, 20000.0, 60.0, 80.0, 20000.0 + dz);
    const std::array<cd, 6> ref = whole_space_hed(sigma, f, 60.0, 80.0, dz);
    const Field H = hed(S, 1), E = hed(S, 4);
    const cd got[6] = {H.a, H.b, hed(S, 3).a, E.a, E.b, hed(S, 6).a};
    for (int i = 1; i < 6; ++i) EXPECT_LT(rel(got[i], ref[i]), 1e-6) << i << " dz " << dz;
    EXPECT_LT(std::abs(got[0]), 1e-6 * std::abs(ref[1]));
  }
  // Half-space, source 5 m and receiver 10 m deep at 100 m, 0.1 Hz: against the
  // Hz and Ez of the whole kernel (direct wave inside) through the accurate pair
  // at a tight tolerance.
  TKERNELSTATE& S = earth({{sigma, 0.0}}, 0.1);
  place(S, 0, 0, 5.0, 60.0, 80.0, 10.0);
  for (int t : {3, 6}) {
    const cd got = hed(S, t).a;
    S.RxType = t;
    S.NewTx = S.NewRx = 1;
    TRCONFIG(S);
    CHECKNEW(S);
    double tol = 1e-12;
    int flag = 0;
    THANKELRESULTS R;
    CCONVJ01(
        R, hankel::Table::Accurate, 1, 100.0, 100.0, [&S](double l, int j) { return KHEDIP1(S, l, j); }, -1,
        tol, 2, flag);
    const cd ref = (t == 3 ? 0.8 : 0.6) * R.HankelValue[0] / (4 * kPi);
    EXPECT_LT(rel(got, ref), 1e-6) << t;
  }
}
namespace {

// A dipole and its receiver in the air at height h over a half-space. Ex on the
// dipole's axis is the static field of the dipole's charges (moment 1/(i Omega)
// per unit current) and of their image in the earth,
//     (1/(4 pi y0)) [2/r^3 - R (3 r^2/R^2 - 1)/R^3],  R^2 = r^2 + 4 h^2,
// y0 = i Omega eps0, R = (y1 - y0)/(y1 + y0), where (1 - R) 2/r^3 is the surface's
// direct-current field: with that part replaced by the surface field with its
// induction (Ward & Hohmann), the sum is Ex to 1e-5 from h = 1 mm to 1 m. The
// filter used to carry the two 1/(Omega eps0) terms and left -0.16i V/m at
// h = 1 mm, 0.1 Hz (the field is 3.2e-5 - 3.4e-5 i).
TEST(HorizontalElectricDipole, ChargeFieldInTheAirInClosedForm) {
  const double sigma = 0.01, r = 100.0, eps0 = 8.8534e-12;
  for (double f : {0.1, 10.0})
    for (double h : {1e-3, 1.0}) {
      TKERNELSTATE& S = earth({{sigma, 0.0}}, f);
      place(S, 0, 0, -h, r, 0, -h);
      const cd ex = hed(S, 4).a;
      const cd y0(0.0, 2 * kPi * f * eps0), y1 = sigma + y0, R = (y1 - y0) / (y1 + y0);
      const double R2 = r * r + 4 * h * h, Rp = std::sqrt(R2);
      const cd charges = R * (2 / (r * r * r) - (3 * r * r / R2 - 1) / (R2 * Rp)) / (4 * kPi * y0);
      const cd ikr = cd(0, 1) * std::sqrt(cd(0.0, -2 * kPi * f * kMu0 * sigma)) * r;
      const cd surface = (1.0 + (1.0 + ikr) * std::exp(-ikr)) / (2 * kPi * sigma * r * r * r);
      EXPECT_LT(rel(ex, charges + surface), 1e-5) << f << " " << h;
    }
}

}  // namespace

// Ez just above the surface with the dipole on it. The TM kernel is
// (1 + R_TM)/y0 with R_TM = (y1 u0 - y0 u1)/(y1 u0 + y0 u1); its constant limit
// (1 + R)/y0 transforms to the static field at z = z', which is zero. What is
// left is, to order y0/y1 and with u0 = lambda,
//   Ez = -(i w mu0 cos(phi)/(2 pi)) int lambda/(lambda + u1) J1(lambda r) dlambda
//      = -(i w mu0 cos(phi)/(2 pi)) [1/(2r) - (kappa^2/2) int J1/(lambda + u1)^2],
// kappa^2 = i w mu0 sigma: the induction's field, of order w mu0/(4 pi r). The
// last integral converges absolutely; it is summed here by Gauss-Legendre over
// half periods of J1 up to lambda r = 4000 pi (the tail is below 1e-9).
TEST(HorizontalElectricDipole, VerticalFieldOnTheSurface) {
  const double sigma = 0.01, r = 100.0, phi = 0.6, c = std::cos(phi), s = std::sin(phi);
  const double x[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                       0.9739065285171717};
  const double w[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513471376745,
                       0.0666713443086881};
  for (double f : {0.1, 10.0, 1000.0, 3000.0}) {
    const cd kap2(0.0, 2 * kPi * f * kMu0 * sigma);
    auto g = [&](double l) {
      const cd u = std::sqrt(l * l + kap2);
      return std::cyl_bessel_j(1, l * r) / ((l + u) * (l + u));
    };
    cd I = 0.0;
    const double h = 0.5 * kPi / r;
    for (int n = 0; n < 8000; ++n) {
      const double m = (n + 0.5) * h;
      for (int i = 0; i < 5; ++i) I += 0.5 * h * w[i] * (g(m + 0.5 * h * x[i]) + g(m - 0.5 * h * x[i]));
    }
    const cd ref = -cd(0, 2 * kPi * f * kMu0) * c / (2 * kPi) * (0.5 / r - 0.5 * kap2 * I);
    TKERNELSTATE& S = earth({{sigma, 0.0}}, f);
    place(S, 0, 0, 0, r * c, r * s, 0);
    const cd ez = hed(S, 6).a;
    // Ex on the axis sets the scale of the floor: the kernel's remainder is
    // about 1e-13 of the constant it is taken from at 0.1 Hz, where rounding
    // leaves 2e-6 to 6e-6 of Ex (it moves with the last bits of the grid's
    // wavenumbers). From 10 Hz on Ez is within 1.2e-4. (With
    // the constant filtered Ez was 782i V/m at 0.1 Hz, 2000 times Ez at 3 kHz.)
    const double ex = 1.0 / (2 * kPi * sigma * r * r * r);
    EXPECT_LT(std::abs(ez - ref), 2e-4 * std::abs(ref) + 1.5e-5 * ex) << f;
  }
}

// The forms a transient's Ez takes out of its remainder: over three layers at
// 1e-6 Hz what is left is the induction's alone, far below the remainder (the
// static form is the remainder's limit); on the surface at 1 kHz what is left
// falls faster than 1/lambda^2 (the tail form takes the remainder's a/lambda^2).
TEST(HorizontalElectricDipole, TransientEzFormsLeaveTheInducedPart) {
  const std::vector<Layer> layers = {{0.02, 40.0}, {0.1, 60.0}, {0.001, 0.0}};
  for (double z : {0.0, -30.0}) {
    TKERNELSTATE& S = earth(layers, 1e-6);
    place(S, 0, 0, 0, 150, 0, z);
    hed(S, 6);
    const source_waves::AirChargeForms tm(S);
    source_waves::EzTimeForms ez(S, tm, true, false);
    ASSERT_TRUE(ez.on());
    double whole = 0.0, left = 0.0;
    for (int j = 0; j <= 40; ++j) {  // lambda 1 .. 1e-4 1/m
      const double l = hankel::grid_wavenumber(j);
      whole = std::max(whole, std::abs(tm.remainder(S, l, j, true)));
      left = std::max(left, std::abs(ez.remainder(S, l, j)));
    }
    EXPECT_LT(left, 1e-6 * whole) << z;
  }
  TKERNELSTATE& S = earth(layers, 1e3);
  place(S, 0, 0, 0, 150, 0, 0.0);
  hed(S, 6);
  const source_waves::AirChargeForms tm(S);
  source_waves::EzTimeForms ez(S, tm, true, true);
  for (int j = -40; j <= -10; j += 5) {  // lambda 1e4 .. 10 1/m
    const double l = hankel::grid_wavenumber(j);
    const double a = std::abs(tm.remainder(S, l, j, true)) * l * l;
    EXPECT_LT(std::abs(ez.remainder(S, l, j)) * l * l, 1e-4 * a) << l;
  }
}
