// Fast approximate transient forward: the two-point rules, the apparent
// conductivity of layered models, the reference choice, the scan of the data sets
// for the one TEM device with its heights and switch-off messages, and the fast
// response of a square loop against the ordinary transform.
#include "forward/tem/fast_approx_tem.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/tem/calctem.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "support/fatal_message.hpp"

namespace {

namespace O = OrgConValues;
using FASTAPPROXTEM::FAITable;
using MDATA::Dat;
using MEMINV::DataTable;

// ---- two-point rules and apparent conductivity --------------------------------------

TEST(FastApproxRules, TwoPointRules) {
  using FASTAPPROXTEM::LINEXTRAPLOGLOG;
  using FASTAPPROXTEM::LININTERPLOGLOG;
  // Opposite signs or a zero: linear in y against log x (x = sqrt(10) is halfway).
  EXPECT_NEAR(LININTERPLOGLOG(1, 10, -2, 4, std::sqrt(10.0)), 1.0, 1e-14);
  EXPECT_NEAR(LININTERPLOGLOG(1, 10, 0, 4, std::sqrt(10.0)), 2.0, 1e-14);
  // Two negatives: negative, on the log-log line of the magnitudes.
  EXPECT_NEAR(LININTERPLOGLOG(1, 10, -1, -100, std::sqrt(10.0)), -10.0, 1e-12);
  EXPECT_NEAR(LININTERPLOGLOG(1, 10, 2, 200, 100.0), 2e4, 1e-9);  // beyond x2, along the segment
  // The extrapolation from either end lies on the same line.
  for (double x : {0.01, 0.5, 10.0, 30.0, 1e3})
    for (auto [y1, y2] :
         {std::pair{3.0, 0.3}, std::pair{-3.0, -0.3}, std::pair{-1.0, 2.0}, std::pair{0.0, 5.0}})
      if (x <= 1.0 || x >= 10.0) {
        EXPECT_NEAR(LINEXTRAPLOGLOG(1, 10, y1, y2, x), LININTERPLOGLOG(1, 10, y1, y2, x),
                    1e-12 * std::abs(LININTERPLOGLOG(1, 10, y1, y2, x)) + 1e-12)
            << x << " " << y1;
      }
}

struct Settings : ::testing::Test {
  double cfai = 0;
  int nz = 0, ns = 0, napf = 0, napd = 0, nite = 0;
  double maxres = 0;
  std::vector<double> sig;
  void SetUp() override {
    cfai = O::cFAI, nz = O::nbTxZFAIcon, ns = O::nbSigRefFAI, napf = O::NApproxFor, napd = O::NApproxDeriv;
    maxres = O::MaxRes, sig = O::SigRefFAI, nite = NIte;
    O::cFAI = 0.75;
    O::nbTxZFAIcon = 100;
    O::nbSigRefFAI = 8;
    O::SigRefFAI = {10, 1, 0.1, 0.01, 0.001, 0.0005, 0.0002, 0.0001};
    O::MaxRes = 20000.0;
    O::NApproxFor = 2;
    O::NApproxDeriv = 4;
  }
  void TearDown() override {
    O::cFAI = cfai, O::nbTxZFAIcon = nz, O::nbSigRefFAI = ns, O::NApproxFor = napf, O::NApproxDeriv = napd;
    O::MaxRes = maxres, O::SigRefFAI = sig, NIte = nite;
    FAITable = FASTAPPROXTEM::TFAITABLE{};
  }
};

std::vector<double> log_times(double a, double b, int n) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) t.push_back(a * std::pow(b / a, i / double(n - 1)));
  return t;
}

// sa at table time T of a two-layer model from the fixed point of the front
// (weights at the time T Z / sa, Z = sqrt(smax/smin)), in double precision.
double two_layer_fixed_point(double s1, double s2, double d, double T) {
  const double Z = std::sqrt(std::max(s1, s2) / std::min(s1, s2));
  double sa = std::sqrt(s1 * s2);
  for (int it = 0; it < 200; ++it) {
    const double t = T * Z / sa;
    const double a = 1.95 * std::sqrt(Z * 3.141592653589793e-7 / (0.75 * t));
    const double W = 1.0 - std::erf(a * d);
    sa = 0.5 * sa + 0.5 * ((1 - W) * s1 + W * s2);
  }
  return sa;
}

TEST_F(Settings, ApparentConductivity) {
  const std::vector<double> T = log_times(1e-6, 0.1, 36);
  std::vector<double> sa(T.size());
  // Equal layers: the layer value at every table time.
  for (float s : {1e-4f, 0.05f, 3.0f}) {
    const std::vector<float> sigma{s, s, s};
    const std::vector<float> depth{10.0f, 30.0f};
    FASTAPPROXTEM::FAIAPPCOND(3, sigma, depth, T, static_cast<int>(T.size()), sa);
    for (std::size_t k = 0; k < T.size(); ++k) EXPECT_NEAR(sa[k] / s, 1.0, 1e-6) << s << " " << T[k];
  }
  // Two layers: (1 - W1) s1 + W1 s2 at the front's own time, against the fixed
  // point in double precision: the fine grid (10 per decade) read log-log where
  // sa turns by a factor of ten within two decades is good to about 0.5 %.
  for (auto [s1, s2] : {std::pair{0.01, 0.1}, std::pair{0.1, 0.01}}) {
    const std::vector<float> sigma{float(s1), float(s2)};
    const std::vector<float> depth{50.0f};
    FASTAPPROXTEM::FAIAPPCOND(2, sigma, depth, T, static_cast<int>(T.size()), sa);
    for (std::size_t k = 0; k < T.size(); ++k) {
      EXPECT_NEAR(sa[k] / two_layer_fixed_point(s1, s2, 50.0, T[k]), 1.0, 5e-3) << s1 << " " << T[k];
      EXPECT_GE(sa[k], std::min(s1, s2) * (1 - 1e-6));
      EXPECT_LE(sa[k], std::max(s1, s2) * (1 + 1e-6));
    }
    EXPECT_NEAR(sa.front() / s1, 1.0, 0.02);  // the top layer early, then towards the basement
    for (std::size_t k = 1; k < T.size(); ++k) EXPECT_GE((sa[k] - sa[k - 1]) * (s2 - s1), -1e-12 * s1);
  }
}

TEST_F(Settings, ApparentConductivityOfAConductiveTopOutsideTheScaledGrid) {
  // 50 over 5 S/m: the scaled times start near 9 T(1), so the first table
  // times lie before the grid and are read along its first segment.
  const std::vector<double> T = log_times(1e-6, 1e-3, 10);
  std::vector<double> sa(T.size());
  const std::vector<float> sigma{50.0f, 5.0f};
  const std::vector<float> depth{30.0f};
  FASTAPPROXTEM::FAIAPPCOND(2, sigma, depth, T, static_cast<int>(T.size()), sa);
  for (std::size_t k = 0; k < T.size(); ++k) {
    EXPECT_TRUE(std::isfinite(sa[k])) << T[k];
    EXPECT_NEAR(sa[k] / 50.0, 1.0, 0.05) << T[k];  // the top layer at these early times
  }
}

TEST(FastApproxRules, ReferenceChoiceWithTheDefaultList) {
  const std::vector<double> ref{10, 1, 0.1, 0.01, 0.001, 0.0005, 0.0002, 0.0001};
  struct Case {
    double smax, chosen;
  };
  for (const Case& c : {Case{0.05, 0.1}, Case{0.2, 1.0}, Case{20.0, 10.0}, Case{5e-5, 1e-4}, Case{0.1, 0.1}})
    EXPECT_EQ(ref[static_cast<std::size_t>(FASTAPPROXTEM::reference_for(c.smax, ref) - 1)], c.chosen)
        << c.smax;
}

// ---- the device scan and the tables --------------------------------------------------

class FastApprox : public Settings {
 protected:
  MMODEL::TMOD mod;
  MMODEL::TMOD* saved = nullptr;
  int rows = 0;

  void SetUp() override {
    Settings::SetUp();
    saved = MMODEL::Mod;
    MMODEL::Mod = &mod;
    Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 64;
    MEMINV::MEMINVINITMEMORY();
    CSFilterDensity() = 10;
    SourceState().TEMRespCache.Active = false;
    NIte = 0;
  }
  void TearDown() override {
    MMODEL::Mod = saved;
    Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    Settings::TearDown();
  }
  // A model of nlay layers (model type 1: resistivities, then thicknesses).
  void model(int nlay, const std::vector<double>& par) {
    mod.NModels = static_cast<int>(mod.ID.size()) + 1;
    mod.ID.emplace_back();
    auto& id = mod.ID.back();
    id.NLay = nlay;
    id.ModType = 1;
    id.NPar = 2 * nlay - 1;
    id.ParOffset = mod.NParT + 1;
    mod.NParT += id.NPar;
    mod.ParPrior.insert(mod.ParPrior.end(), par.begin(), par.end());
    mod.ParTypeT.resize(mod.ParPrior.size(), 1);
  }
  // A square-loop (or wire-loop) set: sides ax, ay, gate centres `times`.
  int add(int stype, double ax, double ay, const std::vector<double>& times, int rx = 3, double txz = 0.0,
          int dtype = MDATA::kDTypeTEM) {
    MDATA::ALLOCATETDAT(Dat);
    const int n = Dat.NDSAlloc;
    Dat.NDS = n;
    Dat.DataSet[n - 1].DType = dtype;
    Dat.SetModel(1, n) = 1;
    Dat.SetModel(2, n) = 1;
    Dat.SetPar(1, n) = stype;
    Dat.SetPar(2, n) = ax;
    Dat.SetPar(3, n) = ay;
    Dat.SetPar(4, n) = times.front();
    Dat.SetPar(5, n) = times.back();
    Dat.SetPar(12, n) = txz;
    Dat.SetPar(15, n) = txz;
    Dat.SetPar(20, n) = rx;
    Dat.SetPar(21, n) = 0;
    Dat.SetPar(22, n) = 1;
    Dat.SetPar(23, n) = 1;
    Dat.SetPar(24, n) = 1;
    Dat.WireLoop[n - 1].LoopArea = ax * ay;
    const int nd = static_cast<int>(times.size());
    while (MEMINV::NMaxData < rows + nd) MEMINV::MEMINVINCREASEMEMORY();
    Dat.DataSet[n - 1].NData = nd;
    Dat.DataSet[n - 1].IDataFirst = rows + 1;
    for (int j = 0; j < nd; ++j) {
      DataTable(rows + 1 + j, 1) = times[static_cast<std::size_t>(j)];
      DataTable(rows + 1 + j, 4) = 1;
      DataTable(rows + 1 + j, 5) = 0;
    }
    rows += nd;
    return n;
  }
  std::vector<double> calctem(int n, const std::vector<double>& par, bool fast) {
    std::vector<double> out(static_cast<std::size_t>(Dat.DataSet[n - 1].NData));
    MCALCFIELDSTEM::CALCTEM(out, par, static_cast<int>(out.size()), static_cast<int>(par.size()), n, fast,
                            false);
    return out;
  }
  // FASTAPPROXINIT with its standard output.
  std::string init() {
    testing::internal::CaptureStdout();
    FASTAPPROXTEM::FASTAPPROXINIT();
    return testing::internal::GetCapturedStdout();
  }
};

const std::vector<double> kGates = log_times(1e-5, 1e-2, 16);

TEST_F(FastApprox, HeightsFromTheSetsAndTheModelAltitudes) {
  O::nbSigRefFAI = 1;  // one reference keeps the transforms few
  // TxZ 0: one height just above the ground.
  model(2, {100, 10, 20});
  add(7, 40, 40, kGates);
  EXPECT_EQ(init(), "");
  EXPECT_EQ(FAITable.FAINTxZ, 1);
  EXPECT_EQ(FAITable.FAITxZGrid[0], -double(0.01f));
  EXPECT_EQ(O::NApproxFor, 2);

  // One airborne height, even above 150 m: one height and no warning.
  Dat = MDATA::TDAT{};
  rows = 0;
  add(7, 40, 40, kGates, 3, -200.0);
  EXPECT_EQ(init(), "");
  EXPECT_EQ(FAITable.FAINTxZ, 1);
  EXPECT_EQ(FAITable.FAITxZGrid[0], -200.0);

  // An altitude parameter with NIte >= 1: nbTxZFAIcon heights from -0.1 to
  // 1.2 times the highest altitude, clamped at 150 m with one warning.
  O::nbTxZFAIcon = 5;
  NIte = 10;
  Dat.SetPar(12, 1) = Dat.SetPar(15, 1) = -30.0;
  mod.ParTypeT[0] = 3;  // the first parameter is the transmitter altitude
  for (auto [altitude, top, warned] : {std::tuple{30.0, -36.0, false}, std::tuple{140.0, -150.0, true}}) {
    mod.ParPrior[0] = altitude;
    const std::string out = init();
    EXPECT_EQ(out, warned ? " Be careful, TxZ >150m may occur during inversion of the dataset\n" : "");
    ASSERT_EQ(FAITable.FAINTxZ, 5);
    EXPECT_EQ(FAITable.FAITxZGrid[0], -double(0.1f));
    EXPECT_NEAR(FAITable.FAITxZGrid[4], top, 1e-5);
  }
  // A receiver offset dz moves the lowest height to -0.1 - dz.
  Dat.SetPar(15, 1) = -30.0 + 2.0;
  mod.ParPrior[0] = 30.0;
  init();
  EXPECT_NEAR(FAITable.FAITxZGrid[0], -double(0.1f) - 2.0, 1e-12);
  // All altitudes near the ground: the grid would not rise, one height.
  mod.ParPrior[0] = 0.05;
  Dat.SetPar(12, 1) = Dat.SetPar(15, 1) = -0.05;
  init();
  EXPECT_EQ(FAITable.FAINTxZ, 1);
}

TEST_F(FastApprox, ScanSwitchesOffOrStops) {
  O::nbSigRefFAI = 1;
  model(2, {100, 10, 20});
  const std::string off = " fast approximate modeling is deactivated\n";
  // Loop areas 20 % apart: a warning with NApproxFor 0, the fatal text with NApproxFor > 0; 5 %: nothing.
  add(7, 100, 100, kGates);
  add(7, 100, 120, kGates);
  O::NApproxFor = 0;
  EXPECT_EQ(
      init(),
      "Warning: It appears that several TEM Tx geometries have been found in the data set (at least with an "
      "area difference>10%). It is normally accurate enough for approximate derivatives.\n");
  O::NApproxFor = 2;
  testing::internal::CaptureStdout();
  const std::string fatal = test_support::fatal_message([] { FASTAPPROXTEM::FASTAPPROXINIT(); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fatal.size(), 289u);
  EXPECT_EQ(fatal.substr(0, 60), "It appears that several TEM Tx geometries have been found in");
  EXPECT_NE(fatal.find("derivativesbut not for approximate forward. For  this only one SINGLE TEM device"),
            std::string::npos);
  Dat.SetPar(3, 2) = 105;
  Dat.WireLoop[1].LoopArea = 100 * 105;
  EXPECT_EQ(init(), "");
  // Components 3 and 1: tables for 1..3.
  Dat.SetPar(20, 2) = 1;
  init();
  EXPECT_EQ(FAITable.RxLo, 1);
  EXPECT_EQ(FAITable.RxHi, 3);
  // A receiver combination (RxType 7) asks for components 1..3 as well.
  Dat.SetPar(20, 2) = 3;
  Dat.SetPar(20, 1) = 7;
  init();
  EXPECT_EQ(FAITable.RxLo, 1);
  EXPECT_EQ(FAITable.RxHi, 3);
  Dat.SetPar(20, 1) = 3;

  struct Case {
    const char* what;
    std::string text;
  };
  const std::string no_tem = "No TEM data found or there is at least combination of TEM and of other types," +
                             off;
  // A frequency-domain set after the TEM sets.
  add(7, 100, 100, kGates, 3, 0.0, 2);
  EXPECT_EQ(init(), no_tem);
  EXPECT_EQ(O::NApproxFor, 0);
  EXPECT_EQ(O::NApproxDeriv, 0);
  EXPECT_FALSE(FAITable.Built);
  // A wire loop of type 73 after square loops.
  O::NApproxFor = 2, O::NApproxDeriv = 4;
  Dat.DataSet[2].DType = MDATA::kDTypeTEM;
  Dat.SetPar(1, 3) = 73;
  EXPECT_EQ(init(), no_tem);
  // dB/dt data: an impulse waveform is refused, a waveform (3) accepted.
  Dat.SetPar(1, 3) = 7;
  Dat.SetPar(24, 3) = 3;
  Dat.WaveSet[2].Wtype = 1;
  O::NApproxFor = 2, O::NApproxDeriv = 4;
  EXPECT_EQ(init(),
            "Impulse response data is detected,  only db/dt data with waveform is supported in FAI," + off);
  Dat.WaveSet[2].Wtype = 3;
  O::NApproxFor = 2, O::NApproxDeriv = 4;
  EXPECT_EQ(init(), "");
  EXPECT_EQ(O::NApproxFor, 2);
  // B field data.
  Dat.SetPar(23, 3) = 2;
  EXPECT_EQ(init(), "B field data is detected,  only db/dt data is supported in FAI," + off);

  // Bad table settings.
  O::nbTxZFAIcon = 0;
  EXPECT_EQ(test_support::fatal_message([] { FASTAPPROXTEM::FASTAPPROXINIT(); }),
            "nbTxZFAIcon and nbSigRefFAI must be at least 1 for FAI");
}

TEST_F(FastApprox, WireLoopTablesAreThoseOfTheLoopAtItsOwnPoint) {
  O::nbSigRefFAI = 1;
  model(2, {100, 10, 20});
  const int n = add(72, 40, 40, kGates);
  auto loop_at = [&](double tx) {
    MDATA::TWIRELOOP& wl = Dat.WireLoop[static_cast<std::size_t>(n - 1)];
    wl.Wires.assign({4, 4});
    const double c[5][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}, {-20, -20}};
    for (int i = 1; i <= 4; ++i) {
      wl.Wires(1, i) = tx + c[i - 1][0], wl.Wires(2, i) = c[i - 1][1];
      wl.Wires(3, i) = tx + c[i][0], wl.Wires(4, i) = c[i][1];
    }
    Dat.SetPar(10, n) = Dat.SetPar(13, n) = tx;  // the receiver at the centre
    init();
    return FAITable.FAIResp;
  };
  const std::vector<double> here = loop_at(0.0);
  ASSERT_TRUE(FAITable.Built);
  EXPECT_EQ(loop_at(500.0), here);
}

TEST_F(FastApprox, TransformCountOfTheTables) {
  O::MaxRes = 100.0;  // a short time range keeps the 800 transforms cheap; the count is the same
  model(2, {100, 10, 20});
  add(7, 40, 40, kGates, 3, -30.0);
  mod.ParTypeT[0] = 3;  // an altitude parameter: 100 heights
  mod.ParPrior[0] = 30.0;
  NIte = 5;
  init();
  EXPECT_EQ(FAITable.FAINTxZ, 100);
  EXPECT_EQ(FAITable.NTransforms, 802);
  // Three components.
  Dat.SetPar(20, 1) = 7;
  O::nbTxZFAIcon = 10;
  init();
  EXPECT_EQ(FAITable.NTransforms, 1 + 3 * (1 + 10 * 8));
}

TEST_F(FastApprox, ResponseOfEqualLayersIsTheReferenceTableAtScaledTimes) {
  O::nbTxZFAIcon = 1;
  model(2, {20, 20, 30});  // 0.05 S/m in both layers
  const int n = add(7, 40, 40, kGates);
  init();
  ASSERT_TRUE(FAITable.Built);
  const std::vector<double> par{20, 20, 30};
  const std::vector<double> fast = calctem(n, par, true);
  const std::vector<double> full = calctem(n, par, false);
  double worst = 0;
  for (std::size_t j = 0; j < kGates.size(); ++j) {
    // The fast path's 0.05 S/m is the 0.1 S/m table read at twice the time; the
    // transform's own accuracy is about 1e-3, the log-log reading of a 14-per-decade table adds less.
    EXPECT_NEAR(fast[j] / full[j], 1.0, 0.01) << kGates[j];
    worst = std::max(worst, std::abs(fast[j] / full[j] - 1.0));
  }
  std::printf("equal layers of 0.05 S/m: largest fast/full deviation %.3g\n", worst);

  // Twice the loop area doubles the response (the tables stay those of 40 x 40 m).
  Dat.SetPar(2, n) = 80;
  Dat.SetPar(3, n) = 40;
  const std::vector<double> twice = calctem(n, par, true);
  for (std::size_t j = 0; j < kGates.size(); ++j) EXPECT_NEAR(twice[j] / fast[j], 2.0, 1e-12) << j;

  // One layer is refused.
  mod.ID[0].NLay = 1;
  EXPECT_EQ(test_support::fatal_message([&] { calctem(n, {20}, true); }),
            "1 layer models not allowed with FAI.");
}

TEST_F(FastApprox, ThreeLayerDeviationAndThreads) {
  O::nbTxZFAIcon = 1;
  model(3, {100, 10, 300, 20, 40});
  const int n = add(7, 40, 40, kGates);
  init();
  const std::vector<double> par{100, 10, 300, 20, 40};
  const std::vector<double> fast = calctem(n, par, true);
  const std::vector<double> full = calctem(n, par, false);
  double worst = 0;
  for (std::size_t j = 0; j < kGates.size(); ++j) worst = std::max(worst, std::abs(fast[j] / full[j] - 1.0));
  // A regression figure, not a bound: the approximation is a half-space one.
  std::printf("100/10/300 ohm-m: largest fast/full deviation %.3g\n", worst);
  EXPECT_LT(worst, 1.0);

  // Each thread reads the shared tables with its own work arrays: the same bits.
  std::vector<std::vector<double>> per(8);
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 8; ++i) {
    SourceState().TEMRespCache.Active = false;
    CSFilterDensity() = 10;
    per[static_cast<std::size_t>(i)] = calctem(n, par, true);
  }
  for (const auto& r : per) EXPECT_EQ(r, fast);
}

}  // namespace
