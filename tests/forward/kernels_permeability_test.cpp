// Permeable layers in every layered-earth kernel: the interface conditions at the
// surface and at the permeable layer's bottom, split-layer invariance with the
// permeable layer split, the magnetostatic images, whole-space fields deep in a
// permeable layer, and the two transient roads on a permeable half-space.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "forward/kernels/hed.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/hmd.hpp"
#include "forward/kernels/line_source.hpp"
#include "forward/kernels/loops.hpp"
#include "forward/kernels/polygon_loops.hpp"
#include "forward/kernels/resp2_laplace.hpp"
#include "forward/kernels/ved.hpp"
#include "forward/kernels/vmd.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/mhankfilt.hpp"
#include "kernels_test_util.hpp"

namespace {

using kt::cd;
using kt::kMu0;
using kt::kPi;

struct Permeability : ::testing::Test {
  void SetUp() override { KernelState() = TKERNELSTATE{}; }
  void TearDown() override { KernelState() = TKERNELSTATE{}; }
};

enum class Src { Loop, Line, Vmd, Hed, Ved, Wire, Rect, Polygon };
const char* name(Src s) {
  static const char* n[] = {"loop", "line", "VMD", "HED", "VED", "wire", "rectangle", "polygon"};
  return n[static_cast<int>(s)];
}

struct Fields {
  cd hx, hy, hz, ex, ey;
};

// Every component of source `src` at (TxX, TxY, tz) = (0, 0, tz) seen at the
// receiver (24, 32, rz), horizontal offset 40 m (the line source: at x = 40 m;
// the loops' centres at the origin).
Fields fields(Src src, const std::vector<kt::Layer>& earth, double f, double tz, double rz) {
  Fields F{};
  for (int type : {kernel::kHx, kernel::kHz, kernel::kEx}) {
    TKERNELSTATE& S = kt::set_earth(earth, f);
    S.RxType = type;
    kt::place(S, 0, 0, tz, 24.0, 32.0, rz);
    int ierr = -9;
    cd a = 0.0, b = 0.0;
    auto first = [&]() {
      a = S.hankel().HankelValue[0];
      b = S.hankel().HankelValue2[0];
    };
    switch (src) {
      case Src::Loop:
        S.LoopRadius = 10.0;
        LOOP(S, 40.0, 40.0, -1, ierr);
        first();
        break;
      case Src::Line:
        if (type == kernel::kEx) S.RxType = kernel::kEy;
        LINESOURCE(S, 40.0, 40.0, -1, ierr);
        first();
        if (type == kernel::kEx) b = a, a = 0.0;  // only Hx, Hz and Ey exist
        break;
      case Src::Vmd:
        VMDIP1(S, 40.0, 40.0, -1, ierr, true);
        first();
        break;
      case Src::Hed:
        HEDIP1(S, 40.0, 40.0, ierr);
        first();
        break;
      case Src::Ved:
        VEDIP1(S, 40.0, 40.0, -1, ierr);
        first();
        if (type == kernel::kHz) a = 0.0;  // no vertical magnetic field
        break;
      case Src::Wire:
        S.LoopSideX = 20.0;
        HEDIP2(S, 0, a, b, ierr);
        break;
      case Src::Rect: {
        S.PrimaryFieldFactor = 1.0;
        S.LoopSideX = 20.0, S.LoopSideY = 10.0;
        double rmin, rmax;
        int state = 0;
        SQLOOP(S, rmin, rmax, state, a, b, ierr);
        break;
      }
      case Src::Polygon: {
        S.PrimaryFieldFactor = 1.0;
        S.TxWires = {{-10, -5, 12, -5}, {12, -5, 3, 9}, {3, 9, -10, -5}};
        double rmin, rmax;
        int state = 0;
        LINELOOP(S, rmin, rmax, state, a, b, ierr);
        S.TxWires.clear();
        break;
      }
    }
    EXPECT_EQ(ierr, 0) << name(src) << " " << type;
    if (type == kernel::kHx) F.hx = a, F.hy = b;
    if (type == kernel::kHz) F.hz = a;
    if (type == kernel::kEx) F.ex = a, F.ey = b;
  }
  return F;
}

// |a - b| within tol of the field's scale `ref`.
void expect_close(cd a, cd b, double ref, double tol, const std::string& what) {
  EXPECT_LE(std::abs(a - b), tol * ref) << what << ": " << a << " vs " << b;
}

TEST_F(Permeability, InterfaceConditionsOfEverySource) {
  // Layer 1 (20 m) permeable, basement not: at z = 0 and at z = 20 m tangential
  // H and E are continuous and so is MyR Hz (normal B). Where the receiver
  // crosses from a branch that carries the direct wave in closed form (or in
  // another kernel term) to one that carries it in the transformed kernel, the
  // two sides differ by the filter's (or the closed form's) accuracy on that
  // direct wave, up to a few 1e-3 of the field. For a source outside the
  // permeable layer that residue does not depend on the earth: each jump is
  // compared with the jump of the same geometry over the non-permeable earth, to
  // 1e-6 of the field, and is itself within 5e-3. A source inside the permeable
  // layer has its direct wave in that layer's medium: its jumps are within 1e-3.
  const double myr = 2.5, d = 1e-7;
  struct Case {
    Src src;
    double tz;
  };
  const Case cases[] = {{Src::Loop, -5.0}, {Src::Line, -5.0}, {Src::Vmd, -5.0}, {Src::Vmd, 10.0},
                        {Src::Hed, -5.0},  {Src::Hed, 10.0},  {Src::Hed, 35.0}, {Src::Ved, -5.0},
                        {Src::Ved, 10.0},  {Src::Wire, 0.0},  {Src::Rect, 0.0}, {Src::Polygon, 0.0}};
  for (const Case& c : cases)
    for (double zi : {0.0, 20.0}) {
      const std::string at = std::string(name(c.src)) + " tz " + std::to_string(c.tz) + " z " +
                             std::to_string(zi);
      std::array<std::array<cd, 5>, 2> jump;
      double h = 0.0, e = 0.0;
      for (int k = 0; k < 2; ++k) {
        const double mu = k == 0 ? myr : 1.0;
        const std::vector<kt::Layer> earth = {{0.05, 20.0, mu}, {0.005, 0.0}};
        const double muUp = zi == 0.0 ? 1.0 : mu, muDown = zi == 0.0 ? mu : 1.0;
        const Fields up = fields(c.src, earth, 1e3, c.tz, zi - d);
        const Fields dn = fields(c.src, earth, 1e3, c.tz, zi + (zi == 0.0 ? d : 0.0));
        jump[k] = {up.hx - dn.hx, up.hy - dn.hy, muUp * up.hz - muDown * dn.hz, up.ex - dn.ex, up.ey - dn.ey};
        if (k == 0) {
          h = std::max({std::abs(up.hx), std::abs(up.hy), std::abs(muUp * up.hz)});
          e = std::max(std::abs(up.ex), std::abs(up.ey));
        }
      }
      const char* comp[] = {"Hx", "Hy", "Bz", "Ex", "Ey"};
      const bool inside = c.tz > 0.0 && c.tz < 20.0;
      // The wire's Ex and Ey just above the surface carry the air-charge forms
      // in closed form on the accurate pair (without permeability within
      // 3.4e-6 of the long-double quadrature of Ex, where the earth side errs
      // by 1e-4): the jump is the earth side's error, which depends on the
      // earth (measured 2.2e-6 and 3.1e-6 between the two earths).
      const bool wireOnSurface = c.src == Src::Wire && zi == 0.0;
      for (int i = 0; i < 5; ++i) {
        const double scale = i < 3 ? h : e;
        if (inside) {
          EXPECT_LE(std::abs(jump[0][i]), 1e-3 * scale) << at << " " << comp[i];
        } else {
          EXPECT_LE(std::abs(jump[0][i] - jump[1][i]), (wireOnSurface && i >= 3 ? 1e-5 : 1e-6) * scale)
              << at << " " << comp[i];
          EXPECT_LE(std::abs(jump[0][i]), 5e-3 * scale) << at << " " << comp[i];
        }
      }
    }
}

TEST_F(Permeability, SplitPermeableLayer) {
  // The permeable layer cut in two identical layers gives the same fields.
  const std::vector<kt::Layer> one = {{0.05, 20.0, 2.5}, {0.005, 0.0}};
  const std::vector<kt::Layer> two = {{0.05, 8.0, 2.5}, {0.05, 12.0, 2.5}, {0.005, 0.0}};
  struct Case {
    Src src;
    double tz, rz;
  };
  // Source and receiver keep their configuration (same layer, or different
  // layers) in both earths, so that the direct wave is carried alike.
  const Case cases[] = {{Src::Loop, -5.0, 15.0}, {Src::Line, -5.0, 15.0}, {Src::Vmd, 3.0, 40.0},
                        {Src::Vmd, 15.0, -2.0},  {Src::Hed, 3.0, 5.0},    {Src::Hed, 15.0, 40.0},
                        {Src::Ved, 15.0, 3.0},   {Src::Wire, 0.0, 15.0},  {Src::Rect, 0.0, 15.0},
                        {Src::Polygon, 0.0, 5.0}};
  for (const Case& c : cases) {
    const Fields a = fields(c.src, one, 1e3, c.tz, c.rz);
    const Fields b = fields(c.src, two, 1e3, c.tz, c.rz);
    const std::string at = std::string(name(c.src)) + " tz " + std::to_string(c.tz);
    const double h = std::max({std::abs(a.hx), std::abs(a.hy), std::abs(a.hz)});
    const double e = std::max(std::abs(a.ex), std::abs(a.ey));
    expect_close(a.hx, b.hx, h, 1e-6, at + " Hx");
    expect_close(a.hy, b.hy, h, 1e-6, at + " Hy");
    expect_close(a.hz, b.hz, h, 1e-6, at + " Hz");
    expect_close(a.ex, b.ex, e, 1e-6, at + " Ex");
    expect_close(a.ey, b.ey, e, 1e-6, at + " Ey");
  }
  // The inverse-Laplace kernel of the two earths.
  const double lam[3] = {1e-3, 0.05, 2.0}, lam2[3] = {1e-6, 2.5e-3, 4.0};
  double k1[3], k2[3];
  TKERNELSTATE& S = kt::set_earth(one, 1.0);
  S.TxZ = -3.0, S.RxZ = -1.0;
  RESP2_LAPLACE::KERNEL_BLOCKVERSION(S, lam, lam2, k1, 1, 1e4, 3);
  kt::set_earth(two, 1.0);
  RESP2_LAPLACE::KERNEL_BLOCKVERSION(S, lam, lam2, k2, 1, 1e4, 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(k1[i], k2[i], 1e-12 * std::abs(k1[i])) << lam[i];
}

// Static field of a unit magnetic dipole m (direction `m`) at offset x (receiver
// minus dipole), 1/(4 pi) included: (3 (m.x) x / R^2 - m) / R^3.
std::array<double, 3> dipole(const std::array<double, 3>& m, const std::array<double, 3>& x) {
  const double R2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2], R = std::sqrt(R2);
  const double mx = m[0] * x[0] + m[1] * x[1] + m[2] * x[2];
  std::array<double, 3> h{};
  for (int i = 0; i < 3; ++i) h[i] = (3 * mx * x[i] / R2 - m[i]) / (4 * kPi * R2 * R);
  return h;
}

TEST_F(Permeability, MagnetostaticImages) {
  // A non-conducting permeable half-space at 1 Hz: with kappa = (MyR - 1)/(MyR + 1)
  // a dipole at height h in the air sees the image kappa m (vertical) or -kappa m
  // (horizontal) at depth h; below the surface H is 2/(MyR + 1) times the free
  // field of the source.
  const double myr = 2.5, kappa = (myr - 1) / (myr + 1), h = 10.0;
  const std::vector<kt::Layer> earth = {{0.0, 0.0, myr}};
  for (double rz : {-4.0, 0.0, 6.0}) {
    TKERNELSTATE& S = kt::set_earth(earth, 1.0);
    S.RxType = kernel::kHz;
    kt::place(S, 0, 0, -h, 24.0, 32.0, rz);
    int ierr = -9;
    VMDIP1(S, 40.0, 40.0, -1, ierr, true);
    ASSERT_EQ(ierr, 0);
    const double r = S.hankel().HankelRadius[0];
    const std::array<double, 3> x = {0.6 * r, 0.8 * r, rz + h};
    const double direct = dipole({0, 0, 1}, x)[2];
    const double ref = rz <= 0.0 ? direct + kappa * dipole({0, 0, 1}, {x[0], x[1], rz - h})[2]
                                 : 2 / (myr + 1) * direct;
    // 2e-4: the filter's accuracy on the direct wave at this offset, about 1e-4.
    EXPECT_NEAR(S.hankel().HankelValue[0].real(), ref, 2e-4 * std::abs(ref)) << rz;
    EXPECT_NEAR(S.hankel().HankelValue[0].imag(), 0.0, 1e-6 * std::abs(ref)) << rz;
  }
  // The x-directed horizontal dipole, both in the air.
  for (int type : {kernel::kHx, kernel::kHz}) {
    TKERNELSTATE& S = kt::set_earth(earth, 1.0);
    S.RxType = type;
    kt::place(S, 0, 0, -h, 24.0, 32.0, -4.0);
    int ierr = -9;
    HMDIP1(S, 1, 40.0, 40.0, ierr, true);
    ASSERT_EQ(ierr, 0);
    const double r = S.hankel().HankelRadius[0];
    const std::array<double, 3> x = {0.6 * r, 0.8 * r, 6.0};
    const std::array<double, 3> d = dipole({1, 0, 0}, x), im = dipole({1, 0, 0}, {x[0], x[1], -14.0});
    const int i = type == kernel::kHx ? 0 : 2;
    const double ref = d[i] - kappa * im[i];
    EXPECT_NEAR(S.hankel().HankelValue[0].real(), ref, 1e-4 * std::abs(ref)) << type;
    if (type == kernel::kHx) {
      const double refy = d[1] - kappa * im[1];
      EXPECT_NEAR(S.hankel().HankelValue2[0].real(), refy, 1e-4 * std::abs(refy));
    }
  }
}

// Whole-space Green function G = exp(-ikR)/(4 pi R) and its derivatives at x.
struct Green {
  cd k2, ik;
  std::array<double, 3> x;
  double R;
  cd G, G1, G2;  // G, dG/dR, d2G/dR2
  Green(cd k2_, std::array<double, 3> x_) : k2(k2_), ik(cd(0, 1) * std::sqrt(k2_)), x(x_) {
    R = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    G = std::exp(-ik * R) / (4 * kPi * R);
    G1 = -(1.0 + ik * R) * G / R;
    G2 = (2.0 + 2.0 * ik * R + ik * ik * R * R) * G / (R * R);
  }
  cd d(int a) const { return G1 * x[a] / R; }
  cd dd(int a, int b) const {
    return G2 * x[a] * x[b] / (R * R) + G1 * ((a == b ? 1.0 / R : 0.0) - x[a] * x[b] / (R * R * R));
  }
};

TEST_F(Permeability, WholeSpaceFieldsDeepInAPermeableLayer) {
  // Source and receiver 10 m apart in the middle of a 2 km layer (skin depth
  // 14 m): the fields of a whole space with mu = MyR mu0.
  const double myr = 2.5, sigma = 0.05, f = 1e4, w = 2 * kPi * f;
  const std::vector<kt::Layer> earth = {{0.01, 500.0}, {sigma, 2000.0, myr}, {0.01, 0.0}};
  const cd zhat(0.0, w * kMu0 * myr), k2 = -zhat * sigma;
  const double tz = 1500.0, rz = 1504.0;
  auto run = [&](auto routine, int type, double r) {
    TKERNELSTATE& S = kt::set_earth(earth, f);
    S.RxType = type;
    kt::place(S, 0, 0, tz, 0.6 * r, 0.8 * r, rz);
    int ierr = -9;
    routine(S, r, ierr);
    EXPECT_EQ(ierr, 0);
    const double ri = S.hankel().HankelRadius[0];
    return std::pair{Green(k2, {0.6 * ri, 0.8 * ri, rz - tz}), kt::first_values()};
  };
  auto hed = [](TKERNELSTATE& S, double r, int& e) { HEDIP1(S, r, r, e); };
  auto ved = [](TKERNELSTATE& S, double r, int& e) { VEDIP1(S, r, r, -1, e); };
  auto vmd = [](TKERNELSTATE& S, double r, int& e) { VMDIP1(S, r, r, -1, e, true); };
  const double tol = 3e-4;
  {  // x-directed electric dipole: Hz = -dG/dy, Ex = (d2G/dx2 + k^2 G)/sigma.
    auto [g, v] = run(hed, kernel::kHz, 10.0);
    EXPECT_LE(std::abs(v.a + g.d(1)), tol * std::abs(g.d(1)));
    auto [g2, v2] = run(hed, kernel::kEx, 10.0);
    const cd ex = (g2.dd(0, 0) + k2 * g2.G) / sigma;
    EXPECT_LE(std::abs(v2.a - ex), tol * std::abs(ex));
  }
  {  // z-directed electric dipole: Hx = dG/dy, Ez = (d2G/dz2 + k^2 G)/sigma.
    auto [g, v] = run(ved, kernel::kHx, 10.0);
    EXPECT_LE(std::abs(v.a - g.d(1)), tol * std::abs(g.d(1)));
    auto [g2, v2] = run(ved, kernel::kEz, 10.0);
    const cd ez = (g2.dd(2, 2) + k2 * g2.G) / sigma;
    EXPECT_LE(std::abs(v2.a - ez), tol * std::abs(ez));
  }
  {  // z-directed magnetic dipole: Hz = d2G/dz2 + k^2 G, Ex = -zhat dG/dy.
    auto [g, v] = run(vmd, kernel::kHz, 10.0);
    const cd hz = g.dd(2, 2) + k2 * g.G;
    EXPECT_LE(std::abs(v.a - hz), tol * std::abs(hz));
    auto [g2, v2] = run(vmd, kernel::kEx, 10.0);
    const cd ex = -zhat * g2.d(1);
    EXPECT_LE(std::abs(v2.a - ex), tol * std::abs(ex));
  }
}

TEST_F(Permeability, InverseLaplaceAndCosineRoadsAgree) {
  // Central loop on a half-space, step response: the Gaver-Stehfest road and the
  // cosine transform of CLOOP (20 per decade), with and without permeability.
  // They differ by 2e-3 to 2.7e-3 over 1e-5 .. 1e-3 s, alike for both earths.
  MHANKFILT::INITHANKELFILTERS();
  RESP2_LAPLACE::RESP2_LAPLACE_INIT(12);
  const double sigma = 0.01, a = 20.0;
  for (double myr : {1.0, 2.0}) {
    const std::vector<kt::Layer> earth = {{sigma, 0.0, myr}};
    auto kernel = [&](cd& value, double f, int, int, bool&) {
      TKERNELSTATE& S = kt::set_earth(earth, f);
      S.LoopRadius = a;
      S.RxType = kernel::kHz;
      kt::place(S, 0, 0, 0, 0, 0, 0);
      int flag;
      CLOOP(S, a, a, -1, flag);
      value = S.hankel().HankelValue[0];
    };
    TKERNELSTATE& S = kt::set_earth(earth, 1.0);
    S.Transforms.TxWaveCode = kTxWaveStep;
    double eps = 1e-7;
    int err = -9;
    TRANSCS(S.Transforms, 1e-5, 1e-3, kernel, eps, 0, 20, true, false, err);
    ASSERT_EQ(err, 0);
    const TCOSSINSTATE& T = S.Transforms.CosSin;
    const std::vector<double> tt(T.TransientTimes.begin(), T.TransientTimes.begin() + T.TransientN);
    const std::vector<double> cosine(T.TransientValues.begin(), T.TransientValues.begin() + T.TransientN);
    kt::set_earth(earth, 1.0);
    S.LoopRadius = a;
    S.PrimaryFieldFactor = 0.0;
    kt::place(S, 0, 0, 0, 0, 0, 0);
    int ierr = -9;
    double st;
    RESP2_LAPLACE::TKLOOP_LAPLACE(S, tt.front(), tt.back(), 20, 1e-6, ierr, st);
    ASSERT_EQ(ierr, 0);
    int compared = 0;
    for (int k = 0; k < T.TransientN; ++k)
      for (size_t i = 0; i < tt.size(); ++i) {
        if (std::abs(T.TransientTimes[k] / tt[i] - 1.0) > 1e-9) continue;
        EXPECT_NEAR(T.TransientValues[k], cosine[i], 3e-3 * std::abs(cosine[i])) << myr << " " << tt[i];
        ++compared;
      }
    EXPECT_GE(compared, 40);
  }
}

}  // namespace
