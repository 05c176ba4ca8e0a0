// Reduction of the MRS kernel of a plane, its integral over the layers and the
// data from it.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "forward/tem/tem_file_support.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mtmodid.hpp"
#include "mrs/biot_savart.hpp"
#include "mrs/calcfieldsmrs.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "mrs/mrs_records.hpp"
#include "mrs/mrs_settings.hpp"
#include "numerics/mclassicnumerics.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace {

using namespace MMRSPROCEDURES;
using cd = std::complex<double>;
using Vec = std::vector<double>;
using CVec = std::vector<cd>;
using test_support::fatal_message;

constexpr double kL2000 = 1.942062e-3;  // L at 293.15 K and 2000 Hz
constexpr double kHalfGamma = 1.33759e8;

// A plane of one ellipse everywhere.
struct Plane {
  Vec x, y;
  CVec alpha, beta, zeta;
  Plane(Vec xs, Vec ys, cd a, cd b, cd z)
      : x(std::move(xs)),
        y(std::move(ys)),
        alpha(x.size() * y.size(), a),
        beta(alpha.size(), b),
        zeta(alpha.size(), z) {}
  CVec reduce(const Vec& q) const {
    CVec k(q.size());
    INTK1DSPLINE(1, q, MMRS::EarthField[0].B0, alpha, beta, zeta, x, y, k);
    return k;
  }
  CVec reduce_two(const Vec& q, const CVec& t1, const CVec& t2, const CVec& t3, const CVec& r1,
                  const CVec& r2, const CVec& r3) const {
    CVec k(q.size());
    INTK1DSPLINE2LOOPS(1, 90.0, 0.0, q, MMRS::EarthField[0].B0, alpha, beta, zeta, alpha, beta, zeta, x, y,
                       t1, t2, t3, r1, r2, r3, k);
    return k;
  }
};

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 8;
    MEMINV::MEMINVINITMEMORY();
  }
  void TearDown() override { MEMINV::MEMINVRELEASE(); }
  mrs_test::GridSettings settings_;
  mrs_test::MrsRecords records_;
};

TEST_F(KernelTest, ReductionOfSyntheticEllipsePlanes) {
  mrs_test::MrsRecords::one_set({0.0, 0.5, 2.0});
  Vec x;
  MAKEXYZVECDEEP(100.0, 1, x);
  const Vec y(x.begin() + 3, x.end() - 5);  // another axis
  const double a = 2e-9, b = 0.5e-9;
  const Plane p(x, y, a, b, std::polar(1.0, 0.3));
  const CVec k = p.reduce({0.0, 0.5, 2.0});
  const double area = (x.back() - x.front()) * (y.back() - y.front());
  EXPECT_EQ(k[0], cd(0.0));  // q = 0: no tip
  for (int i = 1; i < 3; ++i) {
    const double q = i == 1 ? 0.5 : 2.0;
    // On resonance M = sin(theta): a constant kernel over the plane (L rounded to 7 digits).
    const cd c = std::sin(kHalfGamma * q * (a - b)) * (a + b) * kL2000 * std::polar(1.0, 0.6);
    EXPECT_NEAR(std::abs(k[static_cast<std::size_t>(i)] - c * area), 0.0, 1e-6 * std::abs(c) * area) << i;
  }
  // The constant kernel to 1e-12 with L from its own closed form.
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  EXPECT_NEAR(L, kL2000, 5e-10);
  const cd exact = std::sin(kHalfGamma * 0.5 * (a - b)) * (a + b) * L * std::polar(1.0, 0.6) * area;
  EXPECT_NEAR(std::abs(k[1] - exact), 0.0, 1e-12 * std::abs(exact));

  // Opposite frequency offsets flip only the imaginary part of M.
  const Plane real(x, y, a, b, 1.0);
  mrs_test::MrsRecords::one_set({2.0}, {}, 3.0);
  const cd up = real.reduce({2.0})[0];
  mrs_test::MrsRecords::one_set({2.0}, {}, -3.0);
  const cd down = real.reduce({2.0})[0];
  EXPECT_NEAR(up.real(), down.real(), 1e-12 * std::abs(up));
  EXPECT_NEAR(up.imag(), -down.imag(), 1e-12 * std::abs(up));
  EXPECT_GT(std::abs(up.imag()), 1e-3 * std::abs(up));
}

TEST_F(KernelTest, GaussianOnTheShallowAxisOfA50mLoop) {
  OrgConValues::NSampInShallow = 32;
  mrs_test::MrsRecords::one_set({1.0});
  Vec x, z;
  MAKEXYZVECSHALLOW(50.0, 1, Vec{}, x, z);
  ASSERT_EQ(x.size(), 154u);
  EXPECT_NEAR(x.back(), 199.945, 5e-4);
  // alpha constant, beta 0 and zeta^2 the Gaussian: the kernel is sin(theta) alpha L g.
  const double a = 1e-9;
  Plane p(x, x, a, 0.0, 1.0);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j)
      p.zeta[j + x.size() * i] = std::sqrt(std::exp(-(x[j] * x[j] + x[i] * x[i]) / 400.0));
  const cd k = p.reduce({1.0})[0];
  const double scale = std::sin(kHalfGamma * a) * a * kL2000;
  EXPECT_NEAR(k.real() / scale, 400.0 * M_PI, 1e-4 * 400.0 * M_PI);
}

TEST_F(KernelTest, TwoLoopFormAgreesWithTheCoincidentForm) {
  mrs_test::MrsRecords::one_set({0.5, 3.0}, {}, 1.5);
  Vec x;
  MAKEXYZVECDEEP(100.0, 1, x);
  // Random fields, decomposed about a vertical Earth field.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1e-9, 1e-9);
  const std::size_t n = x.size() * x.size();
  CVec hx(n), hy(n), hz(n), al(n), be(n), ze(n), u1(n), u2(n), u3(n);
  for (std::size_t i = 0; i < n; ++i) {
    hx[i] = {u(gen), u(gen)};
    hy[i] = {u(gen), u(gen)};
    hz[i] = {u(gen), u(gen)};
  }
  const int nx = static_cast<int>(x.size());
  ELLIPDECOMP(90.0, 0.0, hx, hy, hz, al, be, ze, nx, nx, u1, u2, u3);
  // The decomposition's axis is u / (c sqrt 2), 1.7e-8 longer than a unit vector;
  // with exactly unit axes the coupling is 1.
  for (std::size_t i = 0; i < n; ++i) {
    const double len = std::sqrt(std::norm(u1[i]) + std::norm(u2[i]) + std::norm(u3[i]));
    u1[i] /= len;
    u2[i] /= len;
    u3[i] /= len;
  }
  Plane p(x, x, 0.0, 0.0, 0.0);
  p.alpha = al;
  p.beta = be;
  p.zeta = ze;
  const CVec one = p.reduce({0.5, 3.0});
  const CVec two = p.reduce_two({0.5, 3.0}, u1, u2, u3, u1, u2, u3);
  for (int i = 0; i < 2; ++i) EXPECT_NEAR(std::abs(two[i] - one[i]), 0.0, 1e-12 * std::abs(one[i])) << i;

  // Exchanging the axes conjugates the coupling: with real ellipse factors on
  // resonance the kernel is proportional to it, so only Im K1D flips.
  mrs_test::MrsRecords::one_set({0.5});
  const Plane r(x, x, 2e-9, 0.5e-9, 1.0);
  CVec v1(n), v2(n), v3(n);
  for (std::size_t i = 0; i < n; ++i) {
    v1[i] = u3[i];  // another unit vector
    v2[i] = u1[i];
    v3[i] = u2[i];
  }
  const cd tr = r.reduce_two({0.5}, u1, u2, u3, v1, v2, v3)[0];
  const cd rt = r.reduce_two({0.5}, v1, v2, v3, u1, u2, u3)[0];
  EXPECT_NEAR(tr.real(), rt.real(), 1e-12 * std::abs(tr));
  EXPECT_NEAR(tr.imag(), -rt.imag(), 1e-12 * std::abs(tr));
  EXPECT_GT(std::abs(tr.imag()), 1e-3 * std::abs(tr));
}

// The static-limit identity: inclination 90, the Biot-Savart field B = mu0 H of
// a 50 m square at 25 m depth.
mrs_test::Vec3 b_field(double x, double y) { return mrs_test::square_b(50.0, x, y, 25.0); }

// The kernel of one plane reduced on the tensor grid x by x from a static field
// given at each node, at the pulse moments q.
template <class Field>
CVec reduce_static_field(const Vec& x, const Vec& q, Field field) {
  const std::size_t n = x.size() * x.size();
  CVec hx(n), hy(n), hz(n), al(n), be(n), ze(n), u1(n), u2(n), u3(n);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j) {
      const auto b = field(x[j], x[i]);
      hx[j + x.size() * i] = b[0];
      hy[j + x.size() * i] = b[1];
      hz[j + x.size() * i] = b[2];
    }
  const int nx = static_cast<int>(x.size());
  ELLIPDECOMP(90.0, 0.0, hx, hy, hz, al, be, ze, nx, nx, u1, u2, u3);
  CVec k(q.size());
  INTK1DSPLINE(1, q, MMRS::EarthField[0].B0, al, be, ze, x, x, k);
  return k;
}
using mrs_test::sinh_quadrature;

TEST_F(KernelTest, StaticLimitIdentity) {
  EXPECT_NEAR(b_field(0, 0)[2], 9.2376e-9, 5e-13);
  const auto bh = [](double x, double y) {
    const auto b = b_field(x, y);
    return std::hypot(b[0], b[1]);
  };
  EXPECT_NEAR(sinh_quadrature([&](double x, double y) { return bh(x, y) * bh(x, y); }), 1.28325e-13, 5e-18);
  EXPECT_NEAR(sinh_quadrature([](double x, double y) { return std::pow(b_field(x, y)[2], 2); }), 1.28325e-13,
              5e-18);
  const Vec q{0.5, 2.0, 8.0};
  const Vec want{1.6475e-8, 5.5109e-8, -9.987e-9};
  Vec ref(3);
  for (int i = 0; i < 3; ++i) {
    ref[static_cast<std::size_t>(i)] = mrs_test::static_kernel(kL2000, 50.0, 25.0,
                                                               q[static_cast<std::size_t>(i)]);
    EXPECT_NEAR(ref[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 5e-12) << i;
  }
  // The reduction on the deep grid of the loop with the exact field.
  OrgConValues::NSampInDeep = 22;
  mrs_test::MrsRecords::one_set(q);
  Vec x;
  MAKEXYZVECDEEP(50.0, 1, x);
  const CVec k = reduce_static_field(x, q, b_field);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(k[static_cast<std::size_t>(i)].real(), ref[static_cast<std::size_t>(i)], 2e-4 * 5.5109e-8)
        << i;
    // On resonance cos(phi) = cos(atan2(theta, 0)) is 6e-17, not 0.
    EXPECT_LT(std::abs(k[static_cast<std::size_t>(i)].imag()),
              1e-15 * std::abs(k[static_cast<std::size_t>(i)]));
  }
}

// The shallow grid beside the wires: the exact field of a 50 m square reduced on
// the shallow samples against the graded quadrature, within 1e-3 of the peak
// over depth of each pulse moment. Near a wire the tip angle turns by about
// 27 q / z rad: 32 samples hold it at 2 % of the side for q 1, at 4 % for q 3
// and at 10 % for q 10; 128 hold q 10 at 4 % (32 leave 2.4e-2 of the peak there).
TEST_F(KernelTest, ShallowGridReducesTheStaticKernelBesideTheWires) {
  mrs_test::MrsRecords::one_set({1.0});
  const double L = 5.326158864531788e-23 / (5.5224e-23 * 293.15) * 2.67518e8 *
                   std::pow(MMRS::EarthField[0].B0, 2);
  // The graded rule against the sinh rule where that converges (5 m, q 1).
  const double at5 = mrs_test::graded_static_kernel(L, 50.0, 5.0, 1.0);
  EXPECT_NEAR(at5, mrs_test::static_kernel(L, 50.0, 5.0, 1.0, 1200), 1e-6 * std::abs(at5));
  struct Case {
    double z, q;
    int samples;
  };
  const Case cases[] = {{1.0, 1.0, 32}, {2.0, 3.0, 32}, {5.0, 10.0, 32}, {2.0, 10.0, 128}};
  for (const Case& c : cases) {
    double peak = 0.0;  // the kernel peaks between 10 and 60 m at these pulse moments
    for (double z : {10.0, 15.0, 25.0, 40.0, 60.0})
      peak = std::max(peak, std::abs(mrs_test::graded_static_kernel(L, 50.0, z, c.q)));
    OrgConValues::NSampInShallow = c.samples;
    mrs_test::MrsRecords::one_set({c.q});
    Vec x, planes;
    MAKEXYZVECSHALLOW(50.0, 1, Vec{}, x, planes);
    const CVec k = reduce_static_field(
        x, Vec{c.q}, [&](double px, double py) { return mrs_test::square_b(50.0, px, py, c.z); });
    EXPECT_NEAR(k[0].real(), mrs_test::graded_static_kernel(L, 50.0, c.z, c.q), 1e-3 * peak)
        << "z " << c.z << " q " << c.q << " samples " << c.samples;
  }
}

TEST_F(KernelTest, ConcurrentPlanesEqualTheSerialPass) {
  mrs_test::MrsRecords::one_set({0.5, 1.0, 4.0}, {}, 2.0);
  Vec x;
  MAKEXYZVECDEEP(100.0, 1, x);
  const int planes = 8;
  std::vector<CVec> serial(planes), threaded(planes);
  const auto run = [&](std::vector<CVec>& out, int threads) {
#pragma omp parallel for schedule(dynamic) num_threads(threads)
    for (int i = 0; i < planes; ++i) {
      const Plane p(x, x, 1e-9 * (i + 1), 0.2e-9, std::polar(1.0, 0.1 * i));
      out[static_cast<std::size_t>(i)] = p.reduce({0.5, 1.0, 4.0});
    }
  };
  run(serial, 1);
  run(threaded, 4);
  for (int i = 0; i < planes; ++i)
    EXPECT_EQ(threaded[static_cast<std::size_t>(i)], serial[static_cast<std::size_t>(i)]);
}

// ---- Layer integrals ------------------------------------------------------------

// Spline coefficients of (z, y).
struct Spline {
  Vec b, c, d;
  Spline(const Vec& z, const Vec& y) : b(z.size()), c(z.size()), d(z.size()) {
    MCLASSICNUMERICS::NATURALSPLINEDOUBLE(z, y, b, c, d);
  }
};

Vec layers(const Vec& z, const Vec& y, const Vec& depth, bool* below = nullptr) {
  const Spline s(z, y);
  Vec out(depth.size() + 1, -1.0);
  const bool b = INTKERNELTOINV(y, s.b, s.c, s.d, z, depth, out);
  if (below) *below = b;
  return out;
}

TEST(LayerIntegrals, LinearSamplesAndTheSplineIntegral) {
  const Vec z{1, 1.6, 2.5, 4, 6.3, 10, 16, 25, 40};  // ZDisc(NZ - 2) = 16
  Vec lin(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) lin[i] = 3.0 - 0.5 * z[i];
  const auto prim = [](double a) { return 3.0 * a - 0.25 * a * a; };
  struct Case {
    Vec depth, want;
  };
  const Case cases[] = {
      {{}, {prim(16) - prim(1)}},
      {{3.3, 7.5}, {prim(3.3) - prim(1), prim(7.5) - prim(3.3), prim(16) - prim(7.5)}},
      {{3.0, 3.5},
       {prim(3) - prim(1), prim(3.5) - prim(3), prim(16) - prim(3.5)}},  // two interfaces in one piece
      {{0.5, 2.5}, {0.0, prim(2.5) - prim(1), prim(16) - prim(2.5)}},    // a layer above ZDisc(1)
      {{4.0, 16.0}, {prim(4) - prim(1), prim(16) - prim(4), 0.0}},       // Depth(end) = ZDisc(NZ - 2)
  };
  for (const Case& c : cases) {
    bool below = true;
    const Vec got = layers(z, lin, c.depth, &below);
    EXPECT_FALSE(below);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12 * 40) << i;
  }
  // Any samples: the layers add up to the spline's integral over ZDisc(1)..ZDisc(NZ - 2).
  Vec y(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) y[i] = std::sin(0.7 * z[i]) + 0.1 * z[i];
  const Spline s(z, y);
  double whole = 0.0;
  for (std::size_t k = 0; k + 3 < z.size(); ++k) {
    const double h = z[k + 1] - z[k];
    whole += y[k] * h + 0.5 * s.b[k] * h * h + s.c[k] * h * h * h / 3.0 + 0.25 * s.d[k] * h * h * h * h;
  }
  for (const Vec& depth : {Vec{}, Vec{1.2, 3.0, 3.5, 9.0}, Vec{0.2, 0.4}, Vec{2.5, 6.3}}) {
    const Vec got = layers(z, y, depth);
    double sum = 0.0;
    for (double v : got) sum += v;
    EXPECT_NEAR(sum, whole, 1e-12 * std::abs(whole)) << depth.size();
  }
}

TEST(LayerIntegrals, InterfacesBelowTheGridTakeTheKernelAsZeroThere) {
  const Vec z{1, 1.6, 2.5, 4, 6.3, 10, 16, 25, 40};
  Vec lin(z.size(), 2.0);
  bool below = false;
  const Vec got = layers(z, lin, {5.0, 20.0, 30.0}, &below);
  EXPECT_TRUE(below);
  EXPECT_NEAR(got[0], 2.0 * 4.0, 1e-12);
  EXPECT_NEAR(got[1], 2.0 * 11.0, 1e-12);  // 5 to ZDisc(NZ - 2) = 16
  EXPECT_EQ(got[2], 0.0);
  EXPECT_EQ(got[3], 0.0);
}

// ---- Data ---------------------------------------------------------------------

class MrsDataTest : public tem_test::TemFileTest {
 protected:
  void SetUp() override {
    TemFileTest::SetUp();
    MPARVELOINC::INITCON();
    saved_print_ = OrgConValues::PrintKernels;
  }
  void TearDown() override {
    OrgConValues::PrintKernels = saved_print_;
    mrs_test::MrsRecords::clear();
    TemFileTest::TearDown();
  }
  // A model of type `type` (131, or 134 with shifts) on `layers` layers.
  void model(int type, const Vec& v) {
    ASSERT_TRUE(MTMODID::MTMODIDINIT(id_, type));
    pars_ = v;
    ASSERT_TRUE(MTMODID::MTMODIDUPLOAD(id_, pars_));
  }
  // One set with pulse moments q (counts data each at times `t`, codes `c`).
  void set(const Vec& q, const std::vector<int>& counts, const Vec& t, const Vec& c) {
    mrs_test::MrsRecords::one_set(q, counts);
    add_set("a.mrs");
    MDATA::Dat.DataSet[0].IDataFirst = 1;
    for (std::size_t i = 0; i < t.size(); ++i) {
      MEMINV::DataTable(static_cast<int>(i) + 1, 1) = t[i];
      MEMINV::DataTable(static_cast<int>(i) + 1, 6) = c[i];
    }
  }
  // A kernel constant in depth, k[iq] per pulse moment, on planes z.
  Vec run(const CVec& k, const Vec& z, const Vec& depth, std::size_t n, bool plain = false,
          bool computed = true) {
    CVec k1d;
    for (std::size_t iz = 0; iz < z.size(); ++iz)
      for (const cd& v : k) k1d.push_back(v);
    Vec resp(n, -99.0);
    mrs_data_from_kernel(1, id_, k1d, z, depth, computed, 0, plain, resp);
    return resp;
  }
  MTMODID::TMODIDEXTENDED id_;
  Vec pars_;
  int saved_print_ = 0;
};

TEST_F(MrsDataTest, ComponentCodesOfTheSignal) {
  // One layer: rho, W 0.3, T2* 0.2 s. Kernel k over planes 1..4 (integrated 1..3: 2 m).
  model(131, {100.0, 0.3, 0.2});
  const Vec z{1, 2, 3, 4, 5};
  const double w = 0.3;
  const auto decay = [&](double t) { return w * std::exp(-t / 0.2); };
  // Pulse moment 1: four data (codes 2.4, -0.4, 3, 4); 2: one datum of code 0;
  // 3: the negative real axis; 4: a small negative imaginary part.
  set({1, 2, 3, 4}, {4, 1, 1, 1}, {0.01, 0.02, 0.03, 0.04, 0.05, 0.01, 0.01}, {2.4, -0.4, 3, 4, 0, 2, 2});
  const cd k1(1e-8, 2e-8), k2(-3e-8, 1e-8), k3(-1e-8, 0.0), k4(1e-8, -1e-12);
  const Vec r = run({k1, k2, k3, k4}, z, {}, 7);
  const cd s1 = 2.0 * k1 * (decay(0.01) + decay(0.02) + decay(0.03) + decay(0.04));
  const double th = std::arg(s1);
  EXPECT_NEAR(r[0], std::arg(k1), 1e-12);
  const cd c2 = 2.0 * k1 * decay(0.02);
  EXPECT_NEAR(r[1], c2.real() * std::cos(th) + c2.imag() * std::sin(th), 1e-22);
  EXPECT_NEAR(r[2], (2.0 * k1 * decay(0.03)).real(), 1e-22);
  EXPECT_NEAR(r[3], (2.0 * k1 * decay(0.04)).imag(), 1e-22);
  EXPECT_NEAR(r[4], std::abs(2.0 * k2 * decay(0.05)), 1e-22);  // one datum: its amplitude
  EXPECT_NEAR(r[5], M_PI, 1e-15);
  EXPECT_LT(r[6], 2.0 * M_PI);
  EXPECT_GT(r[6], 2.0 * M_PI - 1e-3);

  // All data of a pulse moment with code 0 add up to |S|.
  set({1}, {3}, {0.01, 0.05, 0.1}, {0, 0, 0});
  const Vec all = run({k1}, z, {}, 3);
  const cd s = 2.0 * k1 * (decay(0.01) + decay(0.05) + decay(0.1));
  EXPECT_NEAR(all[0] + all[1] + all[2], std::abs(s), 1e-12 * std::abs(s));
}

TEST_F(MrsDataTest, ShiftsTurnEachPulseMomentsLayerKernel) {
  MMRS::Q.NTotal = 2;
  // Two shifts, then rho, W, T2*, C for two layers and one thickness.
  model(134, {0.0, 0.4, 100, 100, 0.1, 0.3, 0.05, 0.2, 1.0, 1.0, 2.5});
  const Vec z{1, 2, 3, 4, 5};
  set({1, 2}, {1, 1}, {0.02, 0.02}, {3, 4});
  const cd k(1e-8, 2e-8);
  const Vec r = run({k, k}, z, {2.5}, 2);
  const double w = 0.1 * std::exp(-0.02 / 0.05) * 1.5 + 0.3 * std::exp(-0.02 / 0.2) * 0.5;
  EXPECT_NEAR(r[0], (k * w).real(), 1e-20);                         // shift 0
  EXPECT_NEAR(r[1], (k * w * std::polar(1.0, 0.4)).imag(), 1e-20);  // shift 0.4
}

TEST_F(MrsDataTest, FailedPlaneAndLayersBelowTheGrid) {
  model(131, {100.0, 0.3, 0.2});
  set({1}, {1}, {0.01}, {1});
  CVec k1d(5, 1e-8);
  Vec resp(1);
  const Vec z{1, 2, 3, 4, 5};
  EXPECT_EQ(fatal_message([&] { mrs_data_from_kernel(1, id_, k1d, z, {}, true, 3, false, resp); }),
            "Error in subroutine LineLoopGridPlan, #    3 Please report this problem");
  // A cached kernel carries no plane error.
  EXPECT_EQ(fatal_message([&] { mrs_data_from_kernel(1, id_, k1d, z, {}, false, 3, false, resp); }), "");
  model(131, {100.0, 100.0, 0.3, 0.3, 0.2, 0.2, 4.0});
  run({1e-8}, z, {4.0}, 1);
  run({1e-8}, z, {4.0}, 1);
  const std::string text =
      "-> WARNING: layer boundaries below the MRS kernel grid of data set     1, kernel taken as 0 there";
  const std::string l = log();
  EXPECT_NE(l.find(text), std::string::npos);
  EXPECT_EQ(l.find(text), l.rfind(text));  // once per data set
}

TEST_F(MrsDataTest, KernelDumpsBesideTheModelFile) {
  model(131, {100.0, 100.0, 0.3, 0.3, 0.2, 0.2, 1.5});
  set({0.5, 2}, {1, 1}, {0.01, 0.01}, {1, 1});
  OrgConValues::PrintKernels = 2;
  CVec k1d{cd(1.2345e100, -2.5e-3), cd(1.0, 0.0),   cd(-1.5e-9, 3e-10), cd(2e-9, 0),
           cd(0.0, 1e-9),           cd(4e-9, -1e-9)};
  Vec resp(2);
  const Vec z{1.0, 2.0, 3.0};
  mrs_data_from_kernel(1, id_, k1d, z, Vec{1.5}, true, 0, true, resp);
  std::stringstream k1, ki;
  k1 << std::ifstream(path("Kernel1D.txt")).rdbuf();
  ki << std::ifstream(path("KernelInt.txt")).rdbuf();
  EXPECT_EQ(k1.str(),
            "           q           Z         ReK1D         ImK1D\n"
            "       2          3\n"
            "   5.0000E-01   1.0000E+00   1.234500+100  -2.500000E-03\n"
            "   5.0000E-01   2.0000E+00  -1.500000E-09   3.000000E-10\n"
            "   5.0000E-01   3.0000E+00   0.000000E+00   1.000000E-09\n"
            "   2.0000E+00   1.0000E+00   1.000000E+00   0.000000E+00\n"
            "   2.0000E+00   2.0000E+00   2.000000E-09   0.000000E+00\n"
            "   2.0000E+00   3.0000E+00   4.000000E-09  -1.000000E-09\n");
  EXPECT_EQ(ki.str(),
            "           q        #Lay        ReKInt        ImKInt\n"
            "   5.0000E-01             1   0.000000E+00   0.000000E+00\n"
            "   5.0000E-01             2   0.000000E+00   0.000000E+00\n"
            "   2.0000E+00             1   0.000000E+00   0.000000E+00\n"
            "   2.0000E+00             2   0.000000E+00   0.000000E+00\n");
  // A cached kernel rewrites only the integrals; a perturbed call neither.
  std::filesystem::remove(path("Kernel1D.txt"));
  std::filesystem::remove(path("KernelInt.txt"));
  mrs_data_from_kernel(1, id_, k1d, z, Vec{1.5}, false, 0, true, resp);
  EXPECT_FALSE(std::filesystem::exists(path("Kernel1D.txt")));
  EXPECT_TRUE(std::filesystem::exists(path("KernelInt.txt")));
  std::filesystem::remove(path("KernelInt.txt"));
  mrs_data_from_kernel(1, id_, k1d, z, Vec{1.5}, true, 0, false, resp);
  EXPECT_FALSE(std::filesystem::exists(path("KernelInt.txt")));
}

}  // namespace
