// The transmitters of the 3D grids once the data are read: equal wires shared,
// receivers in the survey frame, static fields and receiver interpolation,
// time axes and field stores, and the faults that would give silent zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "model/mdata.hpp"
#include "sparse/msmat.hpp"
#include "support/fatal_message.hpp"
#include "tem3d/grid_fixture.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"
#include "voxel/mvoxel3dinterface.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

namespace M3 = MVOXEL3DINTERFACE;
namespace MV = MVOXELVARIABLES;
using M3DTEMVARIABLES::Grids3DTEM;
using test_support::fatal_message;

const double kPi = 3.141592653589793;

// ---------------------------------------------------------------- time axes

// ceil(c log10 t1) - floor(c log10 t0): the count of the equal-step axis.
long equal_step_count(double tmin, double tmax, int c, bool cap) {
  const double t0 = cap ? std::min(1e-7, tmin / 10) : tmin / 10;
  return std::lround(std::ceil(c * std::log10(tmax * 1.0242752213815922)) - std::floor(c * std::log10(t0)));
}

TEST(TimeSteps, WorkedAxes) {
  struct Row {
    double tmin, tmax;
    int c;
    bool cap;
    std::size_t n;
    double first, last;
  };
  const std::vector<Row> rows{{1e-5, 1e-2, 15, false, 61, 6.667e-7, 1.6e-2},
                              {1e-5, 1e-2, 15, true, 76, 6.667e-8, 1.6e-2},
                              {3e-6, 2e-3, 5, false, 21, 5.024e-7, 2.8e-3},
                              {1e-5, 1e-2, -10, false, 43, 1e-6, 1.585e-2},
                              {1e-5, 1e-2, -4, true, 23, 1e-7, 3.162e-2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c);
    std::vector<double> t;
    M3::MVOXELSETUP3DTIMESTEPS(r.tmin, r.tmax, r.c, t, r.cap);
    if (r.c > 0) { EXPECT_GE(static_cast<long>(t.size()), equal_step_count(r.tmin, r.tmax, r.c, r.cap)); }
    ASSERT_EQ(t.size(), r.n);
    EXPECT_NEAR(t.front() / r.first, 1.0, 5e-4);  // four digits
    EXPECT_NEAR(t.back() / r.last, 1.0, 5e-4);
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1], t[i]);
    EXPECT_GE(t.back(), r.tmax * 1.0242752213815922);
    if (r.c < 0) {  // equal ratios 10^(1/g)
      for (std::size_t i = 1; i < t.size(); ++i)
        EXPECT_NEAR(t[i] / t[i - 1], std::pow(10.0, -1.0 / r.c), 1e-12);
    }
  }
  // An axis whose first block ends off a power of ten (at 2.512e-6 for the
  // third one) goes on with the steps of the decade that holds that end: after
  // the first block no step is longer than that of the decade it starts in.
  for (const auto& [tmin, tmax, c] : std::vector<std::tuple<double, double, int>>{
           {3e-6, 2e-3, 5}, {2e-5, 8e-4, 15}, {2e-5, 8e-4, 5}, {3.98e-5, 3e-3, 15}}) {
    SCOPED_TRACE(std::to_string(tmin) + " " + std::to_string(c));
    std::vector<double> t;
    M3::MVOXELSETUP3DTIMESTEPS(tmin, tmax, c, t, false);
    ASSERT_GT(t.size(), 2u);
    EXPECT_GE(t.back(), tmax * 1.0242752213815922);
    for (std::size_t i = static_cast<std::size_t>(c); i < t.size(); ++i) {
      const double decade = std::pow(10.0, std::floor(std::log10(t[i - 1] * (1 + 1e-9))));
      EXPECT_LE(t[i] - t[i - 1], (1 + 1e-9) * 9.0 * decade / c) << i;
    }
  }
  std::vector<double> t;
  M3::MVOXELSETUP3DTIMESTEPS(3e-6, 2e-3, 5, t, false);
  // The third axis: 2.512e-6 to 1e-5 in five steps, then the decades.
  EXPECT_NEAR(t[5] - t[4], (1e-5 - std::pow(10.0, -5.6)) / 5, 1e-18);
  EXPECT_NEAR(t[9], 1e-5, 1e-18);
  EXPECT_NEAR(t[10] - t[9], 1.8e-5, 1e-18);
}

TEST(TimeSteps, CapsEmptyAxesAndReplacement) {
  std::vector<double> a, b;
  M3::MVOXELSETUP3DTIMESTEPS(1e-5, 1e-2, 15, a);
  M3::MVOXELSETUP3DTIMESTEPS(1e-5, 1e-2, 15, b, true);
  EXPECT_EQ(a, b);  // CapStart absent equals true
  M3::MVOXELSETUP3DTIMESTEPS(5e-7, 1e-2, -4, a, true);
  EXPECT_EQ(a.front(), 5e-8);  // the cap only lowers the start

  // One step per decade: 10^k0, then powers of ten (the start 3e-6 lies off
  // the lattice).
  M3::MVOXELSETUP3DTIMESTEPS(3e-5, 1e-2, 1, a, false);
  ASSERT_EQ(a.size(), 5u);
  const double p[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(a[static_cast<std::size_t>(i)] / p[i], 1.0, 1e-12);

  // Degenerate input: empty, also replacing an earlier axis.
  for (const auto& [tmin, tmax, c] : std::vector<std::tuple<double, double, int>>{{1e-5, 0.0, 15},
                                                                                  {1e-5, 0.0, -4},
                                                                                  {1e-5, 1e-2, 0},
                                                                                  {0.0, 1e-2, 15},
                                                                                  {-1e-5, 1e-2, -4},
                                                                                  {std::nan(""), 1e-2, 5},
                                                                                  {1e-5, 1e-2, 2000000000}}) {
    M3::MVOXELSETUP3DTIMESTEPS(1e-5, 1e-2, 5, a);
    ASSERT_FALSE(a.empty());
    M3::MVOXELSETUP3DTIMESTEPS(tmin, tmax, c, a);
    EXPECT_TRUE(a.empty()) << tmin << " " << tmax << " " << c;
  }
}

// ---------------------------------------------------------------- wires

TEST(TransmitterEquality, ExactVertexByVertex) {
  const double nan = std::nan("");
  const double last_bit = std::nextafter(10.0, 11.0);
  using W = std::vector<std::array<double, 3>>;
  const W a{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
  struct Case {
    const char* what;
    W x, y;
    bool equal;
  };
  for (const Case& c :
       std::vector<Case>{{"equal loops", a, a, true},
                         {"another start vertex", a, {{10, 0, 0}, {10, 10, 0}, {0, 0, 0}}, false},
                         {"reversed order", a, {{10, 10, 0}, {10, 0, 0}, {0, 0, 0}}, false},
                         {"a last-bit difference", a, {{0, 0, 0}, {last_bit, 0, 0}, {10, 10, 0}}, false},
                         {"a NaN", {{nan, 0, 0}}, {{nan, 0, 0}}, false},
                         {"0 against -0", {{0, 0, 0}}, {{-0.0, 0, -0.0}}, true},
                         {"different vertex counts", a, {{0, 0, 0}, {10, 0, 0}}, false},
                         {"two empty wires", {}, {}, true}}) {
    M3::TXCONT x, y;
    x.Pts = c.x;
    y.Pts = c.y;
    EXPECT_EQ(M3::TXEQUAL(x, y), c.equal) << c.what;
    EXPECT_EQ(M3::TXEQUAL(y, x), c.equal) << c.what;
  }
  M3::TXCONT x;
  x.Pts = a;
  M3::DESTROYTXCONT(x);
  EXPECT_TRUE(x.Pts.empty());
}

// ---------------------------------------------------------------- grids

// One data set: its loop's horizontal vertices, receiver, component, waveform
// type and gates.
struct Sounding {
  std::vector<std::array<double, 2>> wire;
  std::array<double, 3> rx{0, 0, 0};
  int component = 3;
  int wtype = 0;
  double tx_height = 0.0;
  std::vector<double> gates{1e-5, 1e-4, 1e-3, 1e-2};
};

const std::vector<std::array<double, 2>> kA{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
const std::vector<std::array<double, 2>> kB{{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
const std::vector<std::array<double, 2>> kC{{-20, -20}, {-20, 20}, {20, 20}, {20, -20}};

int add_sounding(const Sounding& s) {
  const int n = grid_fixture::add_data_set(s.gates);
  auto& w = MDATA::Dat.WireLoop[static_cast<std::size_t>(n - 1)].Wires;
  if (!s.wire.empty()) {
    w.assign({4, static_cast<int>(s.wire.size())});
    for (std::size_t k = 0; k < s.wire.size(); ++k) {
      w(1, k + 1) = s.wire[k][0];
      w(2, k + 1) = s.wire[k][1];
      w(3, k + 1) = 99.0;  // rows 3 and 4 do not reach the wire
    }
  }
  auto& par = MDATA::Dat.SetPar;
  par(12, n) = s.tx_height;
  par(13, n) = s.rx[0];
  par(14, n) = s.rx[1];
  par(15, n) = s.rx[2];
  par(20, n) = s.component;
  par(21, n) = s.wtype;
  return n;
}

struct Grids : testing::Test {
  void SetUp() override {
    MPARVELOINC::INITCON();
    MERROR::LogUnit = 6;
    M3::SurveyTheta = M3::SurveyX0 = M3::SurveyY0 = 0.0;
    grid_fixture::blas_threads();
  }
  void TearDown() override {
    Grids3DTEM.clear();
    MV::FVMesh.clear();
    grid_fixture::release_data();
    MPARVELOINC::INITCON();
    M3::SurveyTheta = M3::SurveyX0 = M3::SurveyY0 = 0.0;
  }
  // Grids of the node lists, grid g serving the soundings per_grid[g]; a data
  // set registered first makes every data-set number differ from its file's.
  static void make(const std::vector<std::vector<Sounding>>& per_grid, const std::vector<double>& x,
                   const std::vector<double>& y, const std::vector<double>& z) {
    add_sounding({kA});
    MV::FVMesh.resize(1);
    MVOXELCLASSES::FORWARDVOXELMESH& fm = MV::FVMesh[0];
    fm.Is3D = true;
    fm.Grids3D.resize(per_grid.size());
    Grids3DTEM.resize(per_grid.size());
    int file = 0;
    for (std::size_t g = 0; g < per_grid.size(); ++g) {
      grid_fixture::make_problem(Grids3DTEM[g], x, y, z);
      for (const Sounding& s : per_grid[g]) {
        fm.DataFiles.emplace_back().DataSetIndex = add_sounding(s);
        Grids3DTEM[g].DataSets.push_back(++file);
      }
    }
    fm.NDataFiles = file;
  }
  static void make(const std::vector<std::vector<Sounding>>& per_grid) {
    const std::vector<double> x = grid_fixture::padded_nodes(-60, 60, 10, 3, 1.5);
    make(per_grid, x, x, grid_fixture::padded_nodes(-20, 20, 10, 3, 1.5));
  }
  static std::string setup() {
    testing::internal::CaptureStdout();
    M3::MVOXELSETUP3DGRIDSTRUCTURES();
    return testing::internal::GetCapturedStdout();
  }
  static std::string setup_message() {
    testing::internal::CaptureStdout();
    const std::string msg = fatal_message([] { M3::MVOXELSETUP3DGRIDSTRUCTURES(); });
    testing::internal::GetCapturedStdout();
    return msg;
  }
};

TEST_F(Grids, EqualWiresShareOneTransmitter) {
  // Wires A, B, A, C (C is A in the other direction), A once more 35 m up
  // (transmitter height -35, z down): another transmitter.
  make({{{kA, {1, 0, 0}}, {kB, {2, 0, 0}}, {kA, {3, 0, 0}}, {kC, {4, 0, 0}}, {kA, {5, 0, 0}, 3, 0, -35.0}},
        {}});
  EXPECT_EQ(setup(),
            "Grid no.     1: Number of unique transmitters:     4\n"
            "Grid no.     2: Number of unique transmitters:     0\n");
  const auto& tx = Grids3DTEM[0].Tx;
  ASSERT_EQ(tx.size(), 4u);
  EXPECT_EQ(tx[0].RxDataSet, (std::vector<int>{2, 4}));  // files 1 and 3
  EXPECT_EQ(tx[1].RxDataSet, (std::vector<int>{3}));
  EXPECT_EQ(tx[2].RxDataSet, (std::vector<int>{5}));
  EXPECT_EQ(tx[3].RxDataSet, (std::vector<int>{6}));
  EXPECT_EQ(tx[0].RxPoints[1][0], 3.0);
  ASSERT_EQ(tx[0].Wire.size(), 4u);
  for (const auto& v : tx[0].Wire) EXPECT_EQ(v[2], 0.0);  // on the ground
  for (const auto& v : tx[3].Wire) EXPECT_EQ(v[2], 35.0);
  EXPECT_EQ(tx[0].Wire[1], (std::array<double, 3>{20, -20, 0}));
  EXPECT_EQ(tx[0].RxResp.size(), 2u);
  EXPECT_EQ(tx[0].RxResp[1].size(), 4u);
  EXPECT_EQ(tx[0].InterpolationMatrix.nRows, 2);
  EXPECT_EQ(
      tx[0].StaticH.size(),
      static_cast<std::size_t>(MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOFACES(Grids3DTEM[0].MeshDesc)));
  EXPECT_TRUE(Grids3DTEM[1].Tx.empty());
}

TEST_F(Grids, TimeAxesSharedByTheDirectSolverAndTheFieldStore) {
  MCONIO::SETCONVALUE("Solver3DNStepsPrDec", std::int32_t{5});
  MCONIO::SETCONVALUE("Solver3DNStepsPrDecDeriv", std::int32_t{5});
  const std::vector<double> early{1e-5, 1e-4}, late{1e-3, 1e-2};
  const std::vector<std::vector<Sounding>> grids{
      {{kA, {0, 0, 0}, 3, 0, 0, early}, {kB, {0, 0, 0}, 3, 0, 0, late}}};

  make(grids);
  Grids3DTEM[0].SolverType = 10;
  setup();
  const auto& tx = Grids3DTEM[0].Tx;
  ASSERT_EQ(tx.size(), 2u);
  EXPECT_EQ(tx[0].Times, tx[1].Times);
  EXPECT_EQ(tx[0].TimesDeriv, tx[1].TimesDeriv);
  // Gates 1e-5 .. 1e-2 of the grid, no waveform type 5: the forward axis starts
  // at 1e-6, the derivative axis at the cap 1e-7.
  EXPECT_EQ(tx[0].Times.size(), 21u);
  EXPECT_EQ(tx[0].TimesDeriv.size(), 26u);
  EXPECT_EQ(tx[0].ECols, 27);
  const std::size_t edges = static_cast<std::size_t>(
      MFWPROBLEMDESCRIPTOR::MFWPROBLEMDESCRIPTORGETNOEDGES(Grids3DTEM[0].MeshDesc));
  EXPECT_EQ(tx[0].E.size(), edges * 27);

  // Any other solver: each transmitter its own gates; a waveform of type 5
  // caps the start of both axes.
  TearDown();
  SetUp();
  MCONIO::SETCONVALUE("Solver3DNStepsPrDec", std::int32_t{5});
  MCONIO::SETCONVALUE("Solver3DNStepsPrDecDeriv", std::int32_t{5});
  std::vector<std::vector<Sounding>> own = grids;
  own[0][1].wtype = 5;
  make(own);
  setup();
  std::vector<double> t;
  M3::MVOXELSETUP3DTIMESTEPS(1e-5, 1e-4, 5, t, false);
  EXPECT_EQ(Grids3DTEM[0].Tx[0].Times, t);
  EXPECT_EQ(Grids3DTEM[0].Tx[0].TimesDeriv, t);
  M3::MVOXELSETUP3DTIMESTEPS(1e-3, 1e-2, 5, t, true);
  EXPECT_EQ(Grids3DTEM[0].Tx[1].Times, t);
  EXPECT_EQ(Grids3DTEM[0].Tx[1].TimesDeriv, t);
  EXPECT_EQ(Grids3DTEM[0].Tx[1].ECols, static_cast<int>(t.size()) + 1);
}

TEST_F(Grids, ReceiversAndWiresInTheSurveyFrame) {
  M3::SurveyTheta = 90;
  M3::SurveyX0 = 5;
  M3::SurveyY0 = -3;
  make({{{kB, {6, -3, -2.5}}}});
  MV::FVMesh[0].Grids3D[0].ZC = 4.0;  // the grid's ground at z = 4
  setup();
  const auto& tx = Grids3DTEM[0].Tx[0];
  EXPECT_NEAR(tx.RxPoints[0][0], 5.0, 1e-12);
  EXPECT_NEAR(tx.RxPoints[0][1], -2.0, 1e-12);
  EXPECT_EQ(tx.RxPoints[0][2], 6.5);  // 2.5 m above the ground (entry 15, z down)
  EXPECT_EQ(tx.Wire[0][2], 4.0);      // the loop on the ground
  EXPECT_EQ(tx.RxPoints[0][3], 3.0);  // entry 20
  // Vertex (-10, -10) turns about (5, -3): (5 + 7, -3 - 15).
  EXPECT_NEAR(tx.Wire[0][0], 12.0, 1e-12);
  EXPECT_NEAR(tx.Wire[0][1], -18.0, 1e-12);
}

// A 40 m square loop at the centre of a grid of 2 m core cells: the z field at
// its centre, through the receiver row applied to the static field, against
// 2 sqrt(2) / (pi 40) A/m; the reversed loop gives the opposite field.
TEST_F(Grids, StaticFieldAtTheLoopCentre) {
  const std::vector<double> xy = grid_fixture::padded_nodes(-31, 31, 2, 8, 1.4);  // corners on cell centres
  const std::vector<double> z = grid_fixture::padded_nodes(-10, 10, 2, 8, 1.4);
  std::vector<std::array<double, 2>> reversed(kA.rbegin(), kA.rend());
  make({{{kA, {0, 0, 0}}, {reversed, {0, 0, 0}}}}, xy, xy, z);
  setup();
  auto& tx = Grids3DTEM[0].Tx;
  ASSERT_EQ(tx.size(), 2u);
  std::vector<double> h0(1), h1(1);
  MSMAT::SMATAMULTV_VECTOR(tx[0].InterpolationMatrix, tx[0].StaticH, h0);
  MSMAT::SMATAMULTV_VECTOR(tx[1].InterpolationMatrix, tx[1].StaticH, h1);
  const double exact = 2 * std::sqrt(2.0) / (kPi * 40);
  EXPECT_NEAR(h0[0] / exact, 1.0, 0.01);  // the discretisation of 2 m cells
  EXPECT_NEAR(h1[0] / h0[0], -1.0, 1e-12);
}

TEST_F(Grids, FaultsThatWouldGiveZeroResponses) {
  const auto message = [&](const std::vector<std::vector<Sounding>>& grids,
                           std::function<void()> change = {}) {
    make(grids);
    if (change) change();
    const std::string msg = setup_message();
    TearDown();
    SetUp();
    return msg;
  };
  const std::string sfx = " Error in subroutine mVoxelSetup3DGridStructures";
  EXPECT_EQ(message({{{kA}, {{}}}}), "Data set     3 of a 3D forward mesh has no transmitter wire." + sfx);
  EXPECT_EQ(message({{{kA, {0, 0, 0}, 1}}}, [] { M3::SurveyTheta = 30; }),
            "Data set     2: x and y receiver components need SurveyTheta 0 in a 3D forward mesh." + sfx);
  EXPECT_EQ(message({{{kA, {0, 0, 0}, 2}}}), "");  // x and y are fine in an unturned frame
  EXPECT_EQ(message({{}, {{kA}}}, [] { MCONIO::SETCONVALUE("Solver3DNStepsPrDecDeriv", std::int32_t{0}); }),
            "Empty time axis of transmitter   1 of grid   2. Check Solver3DNStepsPrDec, "
            "Solver3DNStepsPrDecDeriv and the gate times." +
                sfx);
  EXPECT_EQ(message({{{kA}}}, [] { MV::FVMesh[0].DataFiles[0].DataSetIndex = 0; }),
            "Data file     1 of a 3D forward mesh has no data set." + sfx);
  EXPECT_EQ(message({{{kA, {500, 0, 0}}}}), "Point is outside the forward mesh. No extrapolation!");
}

}  // namespace
