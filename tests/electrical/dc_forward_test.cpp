// One-dimensional DC forwards: surface arrays against the image series of two
// layers, buried electrodes against the image solution of a half-space,
// borehole potentials against a direct quadrature, and their failure lines.
#include "electrical/dc_forward.hpp"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "electrical/dc_sets.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "support/coaxial_borehole.hpp"
#include "support/fatal_message.hpp"
#include "support/image_series.hpp"
#include "support/log_file.hpp"
#include "support/threads.hpp"

namespace {

namespace fs = std::filesystem;
using dc_sets::TROW;
constexpr double kPi = 3.141592653589793;

class DcForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_sets::reset();
    dir_ = fs::temp_directory_path() / ("ts_dcf_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    saved_ = MERROR::LogUnit;
    ASSERT_TRUE(units::open(kLog, (dir_ / "log.txt").string()));
    MERROR::LogUnit = kLog;
  }
  void TearDown() override {
    units::close(kLog);
    MERROR::LogUnit = saved_;
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
    fs::remove_all(dir_);
  }
  std::string log() const { return test_support::unit_text(kLog, dir_ / "log.txt"); }

  static constexpr int kLog = 47;
  fs::path dir_;
  int saved_ = 6;
};

// Forward values of set `set` by `calc` (CALCDCP, CALCDCPSUB or CALCDCPCYL).
template <class Calc>
std::vector<double> run(Calc calc, int set, const std::vector<double>& model, int geom = 1) {
  std::vector<double> out(static_cast<std::size_t>(MDATA::Dat.DataSet[set - 1].NData), -7.0);
  calc(out, model, 0, static_cast<int>(model.size()), set, geom);
  return out;
}

// Two layers rho1 over rho2, top thickness h: apparent resistivities by the image series.
struct TwoLayers {
  double rho1, rho2, h;
  double k() const { return (rho2 - rho1) / (rho2 + rho1); }
  // Schlumberger, half spacing L (limit of a vanishing MN).
  double schlumberger(double L) const {
    double s = 0.0, kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
      kn *= k();
      s += kn * L * L * L / std::pow(L * L + 4.0 * n * n * h * h, 1.5);
    }
    return rho1 * (1.0 + 2.0 * s);
  }
  // Potential of one surface electrode at distance r, V/A.
  double potential(double r) const {
    double s = 1.0 / r, kn = 1.0;
    for (int n = 1; n < 4000; ++n) {
      kn *= k();
      s += 2.0 * kn / std::hypot(r, 2.0 * n * h);
    }
    return rho1 / (2.0 * kPi) * s;
  }
};

TEST_F(DcForwardTest, SurfaceArraysMatchTheImageSeriesOfTwoLayers) {
  const TwoLayers e{100.0, 10.0, 10.0};
  const std::vector<double> model = {100.0, 10.0, 10.0};
  // Lattice radii: exact to the transform; between radii: the interpolation.
  const std::vector<double> lattice = {1.0, 10.0, 100.0, std::pow(10.0, 2.5), std::pow(10.0, 2.8), 1000.0};
  const int s20 = dc_sets::add(20, 1, dc_sets::spacings(20, lattice));
  const std::vector<double> a = run(CALCDCP, s20, model);
  for (std::size_t i = 0; i < lattice.size(); ++i)
    EXPECT_NEAR(a[i] / e.schlumberger(lattice[i]), 1.0, 1e-6) << lattice[i];
  EXPECT_NEAR(a[0], 99.98133, 1e-5 * 99.98133);
  EXPECT_NEAR(a[1], 86.90891, 1e-5 * 86.90891);
  EXPECT_NEAR(a[2], 10.33623, 1e-5 * 10.33623);

  // Type 21 (a, 2a): 2 (V(a) - V(2a)) with factor pi / (1/a - 1/(2a)).
  const std::vector<double> w = {3.0, 10.0, 30.0};
  const int s21 = dc_sets::add(21, 1, dc_sets::spacings(21, w));
  const std::vector<double> c = run(CALCDCP, s21, model);

  // Types 22 and 23 with the type-21 geometry (AM = a, BM = 2a, AN = 2a, BN = a).
  std::vector<TROW> quad;
  for (double x : w) quad.push_back({x, 2 * x, 2 * x, x, 0, 0, 0, 0});
  for (int stype : {22, 23}) {
    const std::vector<double> q = run(CALCDCP, dc_sets::add(stype, 1, quad), model);
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(q[i], c[i], 1e-12 * c[i]) << stype;
  }
}

// Apparent resistivities of the surface arrays at spacings on and between the
// lattice radii against the image series of two layers with contrasts up to
// 10000, within 1e-4 (worst 3e-5 over 300/3 Ohm m, 2.5e-6 over 100/10 and
// 1000/1): the arrays whose four potentials nearly cancel (dipole-dipole n = 8
// loses 2.5 decades to it) included, and a resistive cover over a conductive
// basement, whose potential the basement takes down to 1e-4 of the cover's.
TEST_F(DcForwardTest, EveryArrayAtAnySpacingHoldsTheImageSeries) {
  using Images = test_support::TwoLayerImages<double>;
  struct Row {
    const char* array;
    int stype;
    TROW geometry;  // AM, BM, AN, BN
  };
  std::vector<Row> rows;
  for (double L : {1.0, 3.0, 10.0, 17.3, 30.0, 50.0, 100.0, 237.0, 1000.0}) {
    rows.push_back({"Schlumberger MN -> 0", 20, {L, 0, 0, 0, 0, 0, 0, 0}});
    const double l = L / 10.0;
    rows.push_back({"Schlumberger MN = AB/10", 22, {L - l, L + l, L + l, L - l, 0, 0, 0, 0}});
    rows.push_back({"Wenner", 21, {L, 2 * L, 0, 0, 0, 0, 0, 0}});
  }
  for (double a : {5.0, 3.7, 10.0, 21.0})
    for (int n = 1; n <= 8; ++n)
      rows.push_back({"dipole-dipole", 22, {n * a, (n + 1) * a, (n + 1) * a, (n + 2) * a, 0, 0, 0, 0}});
  const std::vector<Images> earths = {{100.0, 10.0, 10.0}, {10.0, 100.0, 5.0}, {1.0, 100.0, 2.0},
                                      {300.0, 3.0, 3.0},   {1000.0, 1.0, 5.0}, {10000.0, 1.0, 5.0},
                                      {1.0, 1000.0, 5.0},  {1.0, 10000.0, 5.0}};
  for (const Images& e : earths) {
    double worst = 0.0;
    dc_sets::reset();
    std::vector<int> sets;
    for (const Row& r : rows) sets.push_back(dc_sets::add(r.stype, 1, {r.geometry}));
    const std::vector<double> model = {e.rho1, e.rho2, e.h};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[i];
      const TROW& g = r.geometry;
      double exact = 0.0;
      if (r.stype == 20) exact = 2 * kPi * g[0] * g[0] * e.field(g[0]);
      else if (r.stype == 21)
        exact = 2 * (e.potential(g[0]) - e.potential(g[1])) * kPi / (1 / g[0] - 1 / g[1]);
      else
        exact = e.quadrupole(g[0], g[1], g[2], g[3]) * 2 * kPi / (1 / g[0] - 1 / g[1] - 1 / g[2] + 1 / g[3]);
      const double v = run(CALCDCP, sets[i], model)[0];
      worst = std::max(worst, std::abs(v / exact - 1.0));
      EXPECT_NEAR(v / exact, 1.0, 1e-4) << r.array << " AM " << g[0] << " BM " << g[1] << " over " << e.rho1
                                        << "/" << e.rho2 << " h " << e.h;
    }
    std::printf("%g/%g h %g: largest relative error %.1e\n", e.rho1, e.rho2, e.h, worst);
  }
}

TEST_F(DcForwardTest, UniformEarthGivesItsResistivityForEveryArray) {
  const std::vector<double> spacings = {0.7, 3.0, 10.0, 77.0, 450.0};
  std::vector<TROW> quad, deep, hole;
  for (double x : spacings) {
    quad.push_back({x, 3 * x, 2 * x, 2.5 * x, 0, 0, 0, 0});
    deep.push_back({x, 3 * x, 2 * x, 2.5 * x, 0, 0, 0, 0});
    hole.push_back({x, 3 * x, 2 * x, 2.5 * x, 0, 0, 0, 0});
  }
  struct Case {
    int stype;
    std::vector<TROW> rows;
  };
  const std::vector<Case> cases = {{20, dc_sets::spacings(20, spacings)},
                                   {21, dc_sets::spacings(21, spacings)},
                                   {22, quad},
                                   {23, quad},
                                   {25, hole}};
  for (const Case& c : cases) {
    const int set = dc_sets::add(c.stype, 1, c.rows);
    for (const std::vector<double>& model :
         {std::vector<double>{42.0}, std::vector<double>{42.0, 42.0, 7.0}}) {
      const std::vector<double> v = c.stype == 25 ? run(CALCDCPCYL, set, model) : run(CALCDCP, set, model);
      for (double x : v) EXPECT_NEAR(x, 42.0, 1e-12 * 42.0) << c.stype << " " << model.size();
    }
  }
}

TEST_F(DcForwardTest, PoleDipoleAndTheFloor) {
  // B at 1e5 m and more: its pairs contribute 0, its reciprocals stay in the factor.
  const int pd = dc_sets::add(22, 1, {{10.0, 1e5, 20.0, 2e5, 0, 0, 0, 0}});
  const double factor = (0.1 - 0.05) / (0.1 - 1e-5 - 0.05 + 5e-6);
  EXPECT_NEAR(run(CALCDCP, pd, {100.0})[0], 100.0 * factor, 1e-12 * 100.0);
  // A uniform 1e-4 Ohm m earth: floored to 0.001 with transform 1 only.
  const std::vector<TROW> rows = dc_sets::spacings(20, {5.0});
  EXPECT_EQ(run(CALCDCP, dc_sets::add(20, 1, rows), {1e-4})[0], 0.001);
  EXPECT_NEAR(run(CALCDCP, dc_sets::add(20, 0, rows), {1e-4})[0], 1e-4 / (2 * kPi * 25.0), 1e-12 * 1e-4);
}

TEST_F(DcForwardTest, GeometryIsKeptUnlessAskedFor) {
  const int set = dc_sets::add(21, 1, dc_sets::spacings(21, {3.0, 30.0}));
  const std::vector<double> model = {100.0, 10.0, 10.0};
  const std::vector<double> first = run(CALCDCP, set, model, 1);
  // Without GeomFlag 1 the stored positions are used: a moved distance changes nothing.
  MEMINV::DataTable(MDATA::Dat.DataSet[set - 1].IDataFirst, 4) = 3.01;
  int geom = 0;
  std::vector<double> again(2);
  CALCDCP(again, model, 2, 3, set, geom);
  EXPECT_EQ(geom, 0);
  EXPECT_NE(again[0], first[0]);  // the factor follows the new distance
  EXPECT_NEAR(again[0] * (1 / 3.01 - 1 / 6.0) / (1 / 3.0 - 1 / 6.0), first[0], 1e-12 * first[0]);
}

// A pair's potential (V/A) with the other electrodes at infinity.
double pair_potential(const std::vector<double>& model, double r, double zA, double zM) {
  const int set = dc_sets::add(24, 0, {{r, 1e5, 1e5, 1e5, zA, zM, 0.0, 0.0}});
  return run(CALCDCPSUB, set, model)[0];
}

TEST_F(DcForwardTest, BuriedElectrodesInAHalfSpace) {
  const std::vector<double> model = {100.0};
  // Image solution with the air's double(1e-5f) S/m: the image term scaled by
  // (1 - u)/(1 + u), u = 1e-5 rho.
  const double u = double(1e-5f) * 100.0, image = (1.0 - u) / (1.0 + u);
  auto exact = [&](double r, double zs, double zr) {
    return 100.0 / (4 * kPi) * (1 / std::hypot(r, zr - zs) + image / std::hypot(r, zr + zs));
  };
  EXPECT_NEAR(pair_potential(model, 10.0, 5.0, 10.0), 1.1522970, 1e-6 * 1.1522970);
  EXPECT_NEAR(pair_potential(model, 10.0, 5.0, 10.0), exact(10.0, 5.0, 10.0), 1e-6 * 1.1522970);
  EXPECT_NEAR(pair_potential(model, 3.0, 12.0, 2.0), 1.316897, 1e-4 * 1.316897);
  EXPECT_NEAR(pair_potential(model, 10.0, 0.0, 0.0), 1.5899595, 1e-6 * 1.5899595);
  EXPECT_NEAR(pair_potential(model, 10.0, 0.0, 0.0), 1.0 / (2 * kPi * (0.01 + double(1e-5f)) * 10.0),
              1e-7 * 1.5899595);
  // A buried dipole-dipole between the lattice radii (a 3.7 m, n 6, all 5 m
  // deep): the four image potentials nearly cancel, within 1e-4 all the same.
  const double a = 3.7, z = 5.0;
  const int dd = dc_sets::add(24, 0, {{6 * a, 7 * a, 7 * a, 8 * a, z, z, z, z}});
  const double V = exact(6 * a, z, z) - 2 * exact(7 * a, z, z) + exact(8 * a, z, z);
  EXPECT_NEAR(run(CALCDCPSUB, dd, model)[0] / V, 1.0, 1e-4);
  // Four surface electrodes, transform 1: the full-space factor gives 2/(1/rho + 1e-5).
  const int set = dc_sets::add(24, 1, {{10.0, 30.0, 20.0, 20.0, 0.0, 0.0, 0.0, 0.0}});
  EXPECT_NEAR(run(CALCDCPSUB, set, model)[0], 199.8002, 1e-6 * 199.8002);
}

// Electrodes in a resistive cover, in a conductive basement and across their
// boundary, at distances on and between the lattice radii, against the images
// of two layers under the air's double(1e-5f) S/m, within 1e-4 at contrasts
// up to 10000 both ways: pairs (the other electrodes at infinity) and
// dipole-dipoles whose four potentials nearly cancel.
TEST_F(DcForwardTest, BuriedElectrodesHoldTheImagesOfTwoLayers) {
  struct Row {
    TROW geometry;  // AM, BM, AN, BN, depths of A, M, N, B
  };
  const double h = 5.0;
  std::vector<TROW> rows;
  const double pairs[][2] = {{0.0, 0.0}, {1.0, 1.0},  {2.0, 4.0},   {0.0, 4.5}, {3.0, 8.0},
                             {4.0, 6.0}, {8.0, 12.0}, {10.0, 10.0}, {0.0, 20.0}};
  for (const auto& z : pairs)
    for (double r : {1.0, 3.7, 10.0, 17.3, 50.0, 237.0})
      rows.push_back({r, 1e5, 1e5, 1e5, z[0], z[1], 0.0, 0.0});
  for (double z : {1.0, 2.5, 10.0})
    for (double a : {3.7, 10.0})
      for (int n = 1; n <= 8; ++n) rows.push_back({n * a, (n + 1) * a, (n + 1) * a, (n + 2) * a, z, z, z, z});
  const double air = double(1e-5f);
  const std::vector<test_support::BuriedTwoLayerImages> earths = {{100.0, 10.0, h, air},
                                                                  {1000.0, 1.0, h, air},
                                                                  {10000.0, 1.0, h, air},
                                                                  {1.0, 1000.0, h, air},
                                                                  {1.0, 10000.0, h, air}};
  for (const auto& e : earths) {
    double worst = 0.0;
    dc_sets::reset();
    const int set = dc_sets::add(24, 0, rows);
    const std::vector<double> v = run(CALCDCPSUB, set, {e.rho1, e.rho2, e.h});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TROW& g = rows[i];
      auto V = [&](double r, double zs, double z) { return r >= 1e5 ? 0.0 : e.potential(r, zs, z); };
      const double exact = V(g[0], g[4], g[5]) - V(g[1], g[7], g[5]) - V(g[2], g[4], g[6]) +
                           V(g[3], g[7], g[6]);
      worst = std::max(worst, std::abs(v[i] / exact - 1.0));
      EXPECT_NEAR(v[i] / exact, 1.0, 1e-4) << "AM " << g[0] << " BM " << g[1] << " zA " << g[4] << " zM "
                                           << g[5] << " over " << e.rho1 << "/" << e.rho2;
    }
    std::printf("%g/%g h %g: largest relative error %.1e\n", e.rho1, e.rho2, e.h, worst);
  }
}

TEST_F(DcForwardTest, BuriedElectrodesInThreeLayers) {
  const std::vector<double> model = {30.0, 300.0, 5.0, 8.0, 20.0};  // interfaces at 8 and 28 m
  const double depths[][2] = {{2.0, 5.0}, {3.0, 15.0}, {12.0, 40.0}, {0.0, 25.0}, {30.0, 50.0}};
  for (const auto& z : depths) {
    const double ab = pair_potential(model, 10.0, z[0], z[1]), ba = pair_potential(model, 10.0, z[1], z[0]);
    EXPECT_NEAR(ab, ba, 1e-10 * ab) << z[0] << " " << z[1];
  }
  // An electrode 1e-6 d above or below an interface: the potential is
  // continuous, and its slopes on the two sides stand as the resistivities
  // (the vertical current density is continuous).
  const double interfaces[][2] = {{8.0, 30.0 / 300.0}, {28.0, 300.0 / 5.0}};
  for (const auto& [d, ratio] : interfaces) {
    const double on = pair_potential(model, 10.0, 2.0, d);
    const double above = pair_potential(model, 10.0, 2.0, d * (1.0 - 1e-6));
    const double below = pair_potential(model, 10.0, 2.0, d * (1.0 + 1e-6));
    EXPECT_NEAR(above, on, 1e-4 * on) << d;
    EXPECT_NEAR(below, on, 1e-5 * on) << d;
    EXPECT_NEAR((above - on) / (on - below), ratio, 2e-3 * ratio) << d;
  }
  // The middle layer split in two at 18 m.
  const std::vector<double> split = {30.0, 300.0, 300.0, 5.0, 8.0, 10.0, 10.0};
  for (const auto& z : depths)
    EXPECT_NEAR(pair_potential(split, 10.0, z[0], z[1]), pair_potential(model, 10.0, z[0], z[1]),
                1e-12 * pair_potential(model, 10.0, z[0], z[1]));
}

TEST_F(DcForwardTest, BoreholePotentialsAndFactor) {
  // Fluid of 1 Ohm m in a 0.1 m radius, formation of 100 Ohm m.
  const int set = dc_sets::add(25, 0, {{0.1, 1.0, 100.0, 50.0, 0, 0, 0, 0}});
  run(CALCDCPCYL, set, {1.0, 100.0, 0.1});
  // The lattice table of the earth the forward left in the kernel state.
  int err = 0;
  dc_forward::DCPCYLINDER(0.05, 200.0, -1, err);
  ASSERT_EQ(err, 0);
  const TRCSRESULTS& R = RCSResults();
  auto at = [&](double z) {
    for (int j = 0; j < R.RCSNX; ++j)
      if (std::abs(R.RCSX[j] / z - 1.0) < 1e-9) return R.RCSValue[j];
    return -1.0;
  };
  EXPECT_NEAR(at(0.1), 19.96952, 2e-5 * 19.96952);
  EXPECT_NEAR(at(1.0), 11.13871, 2e-5 * 11.13871);
  EXPECT_NEAR(at(100.0), 0.0796740, 2e-5 * 0.0796740);

  // The values follow the inversion transform (row 24), not the output one
  // (23), as the data they are compared with; positions are kept afterwards.
  const int hole = dc_sets::add(25, 1, {{1.0, 3.0, 2.0, 2.0, 0, 0, 0, 0}});
  MDATA::Dat.SetPar(23, hole) = 0.0;
  int geom = 1;
  std::vector<double> out(1);
  CALCDCPCYL(out, std::vector<double>{42.0}, 1, 1, hole, geom);
  EXPECT_NEAR(out[0], 42.0, 1e-12 * 42.0);
  EXPECT_EQ(geom, -1);

  // An outer boundary 1000 times the shortest spacing: the Bessel functions
  // overflow at the transform's largest wavenumbers.
  const int wide = dc_sets::add(25, 1, {{0.1, 0.3, 0.2, 0.2, 0, 0, 0, 0}});
  EXPECT_EQ(test_support::fatal_message([&] {
              run(CALCDCPCYL, wide, {1.0, 100.0, 100.0});
            }),
            "Bessel functions in KDCPCylinder goes to infinity. Depth to last layer boundary is to large.");
}

// Wenner and dipole-dipole logs along the axis of a 0.1 m borehole at
// spacings on and between the lattice radii against the axial potential of
// coaxial cylinders by our own quadrature, within 1e-4: fluids 1000 and 10000
// times more conductive than the formation (the current channelled along the
// hole) and less.
TEST_F(DcForwardTest, BoreholeLogsHoldTheCoaxialPotentialAtStrongContrasts) {
  std::vector<TROW> rows;
  for (double a : {0.1, 0.25, 0.4, 1.0, 1.6, 3.7, 10.0, 23.7})
    rows.push_back({a, 2 * a, 2 * a, a, 0, 0, 0, 0});
  for (double a : {0.25, 1.7})
    for (int n = 1; n <= 6; ++n) rows.push_back({n * a, (n + 1) * a, (n + 1) * a, (n + 2) * a, 0, 0, 0, 0});
  const double radius = 0.1;
  for (const auto& earth : std::vector<std::array<double, 2>>{
           {1.0, 100.0}, {1.0, 1000.0}, {1.0, 10000.0}, {1000.0, 1.0}, {10000.0, 1.0}}) {
    const double fluid = earth[0], formation = earth[1];
    dc_sets::reset();
    const int set = dc_sets::add(25, 0, rows);
    const std::vector<double> v = run(CALCDCPCYL, set, {fluid, formation, radius});
    std::map<double, double> V;
    auto potential = [&](double z) {
      auto [it, fresh] = V.try_emplace(z, 0.0);
      if (fresh) it->second = test_support::borehole_axis_potential(fluid, formation, radius, z);
      return it->second;
    };
    double worst = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TROW& g = rows[i];
      const double exact = potential(g[0]) - potential(g[1]) - potential(g[2]) + potential(g[3]);
      worst = std::max(worst, std::abs(v[i] / exact - 1.0));
      EXPECT_NEAR(v[i] / exact, 1.0, 1e-4)
          << "AM " << g[0] << " BM " << g[1] << " in " << fluid << "|" << formation;
    }
    std::printf("fluid %g, formation %g: largest relative error %.1e\n", fluid, formation, worst);
  }
}

TEST_F(DcForwardTest, LargestDistanceJustAboveALatticeRadius) {
  // 100 (1 + 5e-7) m: the table, cut by the lattice's 1e-6 rule, ends two radii
  // above 100 m; the distance is read as 100 m.
  const std::vector<double> model = {100.0, 10.0, 10.0};
  const double r = 100.0 * (1.0 + 5e-7);
  const int set = dc_sets::add(20, 1, dc_sets::spacings(20, {1.0, r}));
  std::vector<double> v;
  EXPECT_EQ(test_support::fatal_message([&] { v = run(CALCDCP, set, model); }), "");
  ASSERT_EQ(v.size(), 2u);
  const TwoLayers e{100.0, 10.0, 10.0};
  EXPECT_NEAR(v[1], e.schlumberger(r), 1e-6 * v[1]);
  const int sub = dc_sets::add(24, 0, {{r, 1e5, 1e5, 1e5, 1.0, 2.0, 0, 0}});
  EXPECT_EQ(test_support::fatal_message([&] { run(CALCDCPSUB, sub, {100.0}); }), "");
}

// Log line and fatal message of `body`.
template <class F>
std::pair<std::string, std::string> failure(F&& body, const std::function<std::string()>& log) {
  const std::string msg = test_support::fatal_message(body);
  std::vector<std::string> lines = test_support::lines(log());
  // The reason line, the blank line of the exit, the message and the program line.
  return {lines.size() >= 4 ? lines[lines.size() - 4] : std::string(), msg};
}

TEST_F(DcForwardTest, FailureLines) {
  const std::vector<double> model = {100.0, 10.0, 10.0};
  auto logf = [this] { return log(); };
  struct Case {
    std::string line, fatal;
    std::function<void()> body;
  };
  auto call = [&](auto calc, int set) { return [=] { run(calc, set, model); }; };
  const int s24 = dc_sets::add(24, 1, {{10.0, 30.0, 20.0, 20.0, 0, 0, 0, 0}});
  const int s25 = dc_sets::add(25, 1, {{1.0, 3.0, 2.0, 2.0, 0, 0, 0, 0}});
  const int far = dc_sets::add(20, 1, dc_sets::spacings(20, {10.0, 7e5}));
  const int low = dc_sets::add(20, 1, dc_sets::spacings(20, {1.0, 10.0}));
  MDATA::Dat.SetPar(4, low) = 10.0;
  const int high = dc_sets::add(20, 1, dc_sets::spacings(20, {1.0, 10.0}));
  MDATA::Dat.SetPar(5, high) = 1.0;
  const std::vector<Case> cases = {
      {"Source type out of range [20:24]. Please report this problem", "Fatal ERROR in subroutine CalcDCP",
       call(CALCDCP, s24)},
      {"Source type not valid. Please report this problem", "Fatal ERROR in subroutine CalcDCPSub",
       call(CALCDCPSUB, s25)},
      {"Source type not valid. Please report this problem", "Fatal ERROR in subroutine CalcDCPCyl",
       call(CALCDCPCYL, s24)},
      {"Error in convolution routine rconvj01 # " + std::string(10, ' ') + "2",
       "Fatal ERROR in subroutine CalcDCP", call(CALCDCP, far)},
      {"Spline index out of low range. Report this problem", "Fatal ERROR in subroutine CalcDCP",
       call(CALCDCP, low)},
      {"Spline index out of high range. Report this problem", "Fatal ERROR in subroutine CalcDCP",
       call(CALCDCP, high)},
  };
  // The air layer takes one layer more than the kernel state holds for 200.
  std::vector<double> deep(399, 10.0);
  EXPECT_EQ(test_support::fatal_message([&] { run(CALCDCPSUB, s24, deep); }),
            "Model with 200 layers exceeds the 199 layers allowed with electrodes at depth. Fatal ERROR in "
            "subroutine CalcDCPSub");
  for (const Case& c : cases) {
    const auto [line, fatal] = failure(c.body, logf);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(fatal, c.fatal);
  }
}

TEST_F(DcForwardTest, ThreadsGiveTheSerialValues) {
  constexpr int kSoundings = 200;
  std::vector<int> sets;
  dc_sets::reset(kSoundings * 12);
  for (int s = 0; s < kSoundings; ++s)
    sets.push_back(dc_sets::add(20, 1, dc_sets::spacings(20, {1.5, 4.0, 12.0, 40.0, 130.0, 420.0})));
  const auto [serial, parallel] = test_support::serial_and_parallel(kSoundings, 4, [&](int s) {
    return run(CALCDCP, sets[s], {100.0 + s, 20.0, 500.0, 8.0, 25.0 + 0.1 * s});
  });
  EXPECT_EQ(serial, parallel);

  // Buried dipole-dipoles in a resistive cover and logs in a resistive fluid:
  // most distances computed directly.
  constexpr int kDirect = 24;
  dc_sets::reset(kDirect * 8);
  std::vector<int> deep, hole;
  for (int s = 0; s < kDirect; ++s) {
    std::vector<TROW> dd, log;
    for (int n = 1; n <= 4; ++n) {
      dd.push_back({n * 3.7, (n + 1) * 3.7, (n + 1) * 3.7, (n + 2) * 3.7, 1.0, 1.0, 1.0, 1.0});
      log.push_back({n * 0.4, 2 * n * 0.4, 2 * n * 0.4, n * 0.4, 0, 0, 0, 0});
    }
    deep.push_back(dc_sets::add(24, 1, dd));
    hole.push_back(dc_sets::add(25, 1, log));
  }
  const auto [serial_direct, parallel_direct] = test_support::serial_and_parallel(kDirect, 4, [&](int s) {
    std::vector<double> v = run(CALCDCPSUB, deep[s], {1000.0 + s, 1.0, 5.0});
    const std::vector<double> w = run(CALCDCPCYL, hole[s], {1000.0 + s, 1.0, 0.1});
    v.insert(v.end(), w.begin(), w.end());
    return v;
  });
  EXPECT_EQ(serial_direct, parallel_direct);
}

}  // namespace
