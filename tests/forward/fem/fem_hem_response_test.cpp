// FEM and HEM sounding responses: the half-space coil pair against its closed
// form, the evaluations that runs of data share (counted), the cache rules of
// frequency and separation changes, the state a response sets itself (free-space
// factor, geometry of a changed source, heights of the altitude model types),
// filters, refusals and threads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "forward/fem/fem_response.hpp"
#include "forward/fem/hem_response.hpp"
#include "forward/fem/source_state.hpp"
#include "forward/hankel_reference.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/instrument_filters.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr double kMu0 = 1.2566370614359173e-6;

// A datum: frequency, data-type id (FEM) or transform (HEM), filter index (FEM)
// or separation (HEM), SType, RxType.
struct Row {
  double f;
  int code;
  double col5_or_sep;
  int stype, rx;
};

class ResponseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MDATA::Dat = MDATA::TDAT{};
    MEMINV::MEMINVRELEASE();
    MEMINV::NMaxData = 200;
    MEMINV::MEMINVINITMEMORY();
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    previous_ = MMODEL::Mod;
    MMODEL::Mod = &mod_;
  }
  void TearDown() override {
    MMODEL::Mod = previous_;
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
  }

  // A model of type mtype with parameters p as model 1.
  void model(int mtype, const std::vector<double>& p) {
    MTMODID::TMODIDEXTENDED id;
    ASSERT_TRUE(MTMODID::MTMODIDINIT(id, mtype));
    ASSERT_TRUE(MTMODID::MTMODIDUPLOAD(id, p));
    mod_.ID = {id};
  }

  // A FEM (hem false) or HEM set of the rows, its positions and model type.
  int set(const std::vector<Row>& rows, bool hem, std::array<double, 6> pos = {0, 0, 0, 10, 0, 0},
          int mtype = 1) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::TDAT& dat = MDATA::Dat;
    const int n = dat.NDSAlloc;
    for (int k = 0; k < 6; ++k) dat.SetPar(10 + k, n) = pos[k];
    dat.SetModel(1, n) = 1;
    dat.SetModel(2, n) = mtype;
    MDATA::TDATASET& info = dat.DataSet[n - 1];
    info.NData = static_cast<int>(rows.size());
    info.IDataFirst = dat.NDataT + 1;
    for (const Row& r : rows) {
      const int i = ++dat.NDataT;
      MEMINV::DataTable(i, 1) = r.f;
      MEMINV::DataTable(i, 4) = hem ? r.col5_or_sep : r.code;
      MEMINV::DataTable(i, 5) = hem ? r.code : r.col5_or_sep;
      MEMINV::DataTable(i, 6) = r.stype;
      MEMINV::DataTable(i, 7) = r.rx;
    }
    info.IDataLast = dat.NDataT;
    return n;
  }

  MMODEL::TMOD mod_;
  MMODEL::TMOD* previous_ = nullptr;
};

// What an evaluation saw.
struct Call {
  double f;
  int stype, rx, new_model;
  bool new_geom;
  double txz, rxz, rxx, primary;
  cd sigma1;
};

struct Counter {
  explicit Counter(bool hem = false) : hem_(hem) {}
  std::vector<Call> calls;
  void operator()(TKERNELSTATE& S, TSOURCESTATE& F, double f, cd& F1, cd& F2, bool& geom) {
    calls.push_back(
        {f, F.SType, S.RxType, S.NewModel, geom, S.TxZ, S.RxZ, S.RxX, S.PrimaryFieldFactor, S.Sigma[1]});
    if (hem_) fem_detail::hem_field(S, F, f, F1, F2, geom);
    else fem_detail::fem_field(S, F, f, F1, F2, geom);
  }
  bool hem_;
};

std::vector<double> fem(int set, const std::vector<double>& model, Counter* count = nullptr) {
  std::vector<double> out(MDATA::Dat.DataSet[set - 1].NData, -99.0);
  if (count != nullptr) {
    fem_detail::calc_fem(KernelState(), SourceState(), out, model, static_cast<int>(model.size()), set,
                         *count);
  } else {
    int init = 0;
    CALCFEM(out, model, static_cast<int>(out.size()), static_cast<int>(model.size()), set, init);
  }
  return out;
}

std::vector<double> hem(int set, const std::vector<double>& model, Counter* count = nullptr) {
  std::vector<double> out(MDATA::Dat.DataSet[set - 1].NData, -99.0);
  if (count != nullptr) {
    fem_detail::calc_hem(KernelState(), SourceState(), out, model, set, *count);
  } else {
    int work = 0;
    CALCHEM(out, model, static_cast<int>(out.size()), static_cast<int>(model.size()), set, work);
  }
  return out;
}

// Mutual coupling ratio Hz/Hz0 of a horizontal coplanar pair on a half-space.
cd hcp_ratio(double sigma, double r, double f) {
  const double w = 2.0 * kPi * f;
  const cd k = std::sqrt(cd(0.0, -w * kMu0 * sigma)), ikr = cd(0.0, 1.0) * k * r, kr2 = k * k * r * r;
  return -2.0 / kr2 * (9.0 - (9.0 + 9.0 * ikr - 4.0 * kr2 - ikr * kr2) * std::exp(-ikr));
}

TEST_F(ResponseTest, HalfSpaceCoilPairMatchesTheClosedForm) {
  model(1, {100.0});
  const int h = set({{1e3, 5, 10.0, 3, 3}, {1e3, 6, 10.0, 3, 3}, {1e4, 5, 10.0, 3, 3}, {1e4, 6, 10.0, 3, 3}},
                    true);
  const std::vector<double> out = hem(h, {100.0});
  for (int k = 0; k < 2; ++k) {
    const cd s = (hcp_ratio(0.01, 10.0, k == 0 ? 1e3 : 1e4) - 1.0) * 1e6;
    EXPECT_NEAR(out[2 * k], s.real(), 1e-3 * std::abs(s)) << k;
    EXPECT_NEAR(out[2 * k + 1], s.imag(), 1e-3 * std::abs(s)) << k;
  }
  const int f = set({{10.0, 7, 0, 3, 3}, {1e3, 7, 0, 3, 3}, {1e4, 7, 0, 3, 3}}, false);
  const std::vector<double> sa = fem(f, {100.0});
  EXPECT_NEAR(sa[0], 0.009933, 2e-5);
  EXPECT_NEAR(sa[1], 0.009331, 2e-5);
  EXPECT_NEAR(sa[2], 0.007902, 2e-5);
}

// Hx, Hx, Hy, Hy of one frequency (two transforms each) cost one evaluation and
// equal four separate ones.
TEST_F(ResponseTest, FemComponentAndPartnerShareOneEvaluation) {
  model(1, {30.0, 300.0, 20.0});
  std::vector<Row> rows;
  for (double f : {1e2, 1e3, 1e4})
    for (int rx : {1, 2})
      for (int code : {3, 4}) rows.push_back({f, code, 0, 3, rx});
  const int s = set(rows, false, {0, 0, 0, 30, 40, 0});
  Counter c;
  const std::vector<double> grouped = fem(s, {30.0, 300.0, 20.0}, &c);
  ASSERT_EQ(c.calls.size(), 3u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int one = set({rows[k]}, false, {0, 0, 0, 30, 40, 0});
    const double alone = fem(one, {30.0, 300.0, 20.0})[0];
    EXPECT_NEAR(grouped[k], alone, 1e-10 * std::abs(alone)) << k;
  }
  EXPECT_NE(grouped[0], grouped[2]);
}

TEST_F(ResponseTest, FrequencyChangesBelowATenthOfAPercentKeepTheCaches) {
  model(1, {100.0});
  const int s = set({{1000.0, 3, 0, 3, 3}, {1000.5, 3, 0, 3, 1}, {1002.0, 3, 0, 3, 3}}, false);
  Counter c;
  fem(s, {100.0}, &c);
  ASSERT_EQ(c.calls.size(), 3u);
  EXPECT_EQ(c.calls[0].new_model, 1);
  EXPECT_NE(c.calls[1].new_model, 1);
  EXPECT_EQ(c.calls[2].new_model, 1);

  const int h = set({{900.0, 5, 10.0, 3, 3},
                     {900.0, 6, 10.0, 3, 3},
                     {5000.0, 5, 10.0, 3, 3},
                     {900.0, 6, 10.0, 3, 3},
                     {900.0, 5, 10.005, 3, 1},
                     {900.0, 5, 10.02, 3, 3}},
                    true);
  Counter d(true);
  hem(h, {100.0}, &d);
  ASSERT_EQ(d.calls.size(), 5u);  // the pair costs one; the split pair two
  EXPECT_NE(d.calls[3].new_model, 1);
  EXPECT_EQ(d.calls[3].rxx, 10.005);
  EXPECT_EQ(d.calls[4].new_model, 1);
}

// The response sets the free-space factor, the geometry of every new source
// and the heights itself, whatever the thread's records held.
TEST_F(ResponseTest, FemSetsTheStateItReads) {
  model(5, {30.0, 100.0, 10.0, 20.0});
  const int s = set({{1e3, 3, 0, 3, 3}, {1e3, 4, 0, 6, 6}, {1e3, 3, 0, 3, 3}}, false, {0, 0, -2, 40, 0, -1},
                    5);
  KernelState().PrimaryFieldFactor = 1.0;
  Counter c;
  const std::vector<double> here = fem(s, {30.0, 100.0, 10.0, 20.0}, &c);
  ASSERT_EQ(c.calls.size(), 3u);
  for (const Call& k : c.calls) {
    EXPECT_TRUE(k.new_geom);
    EXPECT_EQ(k.primary, 0.0);
    EXPECT_EQ(k.txz, -30.0);
    EXPECT_EQ(k.rxz, -29.0);
  }
  std::vector<double> fresh;
  std::thread([&] { fresh = fem(s, {30.0, 100.0, 10.0, 20.0}); }).join();
  EXPECT_EQ(fresh, here);

  const int loop = set({{1e3, 3, 0, 7, 3}}, false, {0, 0, 0, 10, 0, 0});
  MDATA::Dat.SetPar(2, loop) = MDATA::Dat.SetPar(3, loop) = 50.0;
  model(1, {100.0});
  double quiet = 0.0;
  std::thread([&] { quiet = fem(loop, {100.0})[0]; }).join();
  KernelState().PrimaryFieldFactor = 1.0;
  EXPECT_EQ(fem(loop, {100.0})[0], quiet);
}

TEST_F(ResponseTest, HemHeightsOfTheAltitudeModel) {
  model(5, {30.0, 100.0});
  const int h = set({{900.0, 5, 7.9, 3, 3}}, true, {0, 0, -30, 0, 0, -30}, 5);
  Counter c(true);
  hem(h, {30.0, 100.0}, &c);
  ASSERT_EQ(c.calls.size(), 1u);
  EXPECT_EQ(c.calls[0].txz, -30.0);
  EXPECT_EQ(c.calls[0].rxz, -30.0);
  EXPECT_EQ(c.calls[0].rxx, 7.9);
}

// A frequency-dependent model gets its layers at the first frequency and at
// every frequency change; a resistivity model keeps 1/rho.
TEST_F(ResponseTest, HemLayersOfAFrequencyDependentModel) {
  MTMODID::TMODIDEXTENDED id;
  ASSERT_TRUE(MTMODID::MTMODIDINIT(id, 111));
  ASSERT_TRUE(id.FreqDependent);
  std::vector<double> pars = {100.0, 0.3, 1e-3, 0.5};
  pars.resize(static_cast<std::size_t>(id.NExtra + id.NParSec), 0.5);
  ASSERT_TRUE(MTMODID::MTMODIDUPLOAD(id, pars));
  mod_.ID = {id};
  const int h = set({{900.0, 5, 8.0, 3, 3}, {900.0, 6, 8.0, 3, 3}, {9000.0, 5, 8.0, 3, 3}}, true,
                    {0, 0, -30, 0, 0, -30}, 111);
  Counter c(true);
  hem(h, pars, &c);
  ASSERT_EQ(c.calls.size(), 2u);
  EXPECT_EQ(c.calls[0].sigma1, MTMODID::MTMODIDCSIGMA(mod_.ID[0], 1, 900.0));
  EXPECT_EQ(c.calls[1].sigma1, MTMODID::MTMODIDCSIGMA(mod_.ID[0], 1, 9000.0));
  EXPECT_NE(c.calls[0].sigma1, c.calls[1].sigma1);

  model(1, {50.0});
  const int plain = set({{900.0, 5, 8.0, 3, 3}, {9000.0, 5, 8.0, 3, 3}}, true, {0, 0, -30, 0, 0, -30});
  Counter d(true);
  hem(plain, {50.0}, &d);
  for (const Call& k : d.calls) EXPECT_EQ(k.sigma1, cd(0.02));
}

// A filter index names the filter of its run; 0 is no filter.
TEST_F(ResponseTest, FemFiltersByRun) {
  model(1, {100.0});
  const int s = set({{1e4, 3, 1, 3, 3}, {1e4, 4, 1, 3, 3}, {1e4, 3, 0, 3, 3}, {1e4, 4, 0, 3, 3}}, false);
  MDATA::TINSTRUMENTFILTERSET lp;
  lp.LowPassFreq = {2e4};
  lp.LowPassParam = {1.0};
  lp.LowPassType = {0};
  MDATA::Dat.FilterSet[s - 1].NFilters = 1;
  MDATA::Dat.FilterSet[s - 1].Filters = {lp};
  Counter c;
  const std::vector<double> out = fem(s, {100.0}, &c);
  EXPECT_EQ(c.calls.size(), 2u);  // the runs do not share an evaluation
  const cd filtered(out[0], out[1]), plain(out[2], out[3]);
  const cd H = 1.0 / (cd(0.0, 1e4 / 2e4) + 1.0);
  EXPECT_NEAR(std::abs(filtered / plain - H), 0.0, 1e-12);
}

TEST_F(ResponseTest, SourcesWithoutAFieldRoutine) {
  model(1, {100.0});
  const int s = set({{1e3, 3, 0, 1, 3}}, false);
  EXPECT_EQ(test_support::fatal_message([&] { fem(s, {100.0}); }),
            "Source type not implemented in subroutine CalcFEM Please report this problem");
  const int h = set({{1e3, 5, 10.0, 4, 3}}, true);
  EXPECT_EQ(test_support::fatal_message([&] { hem(h, {100.0}); }),
            "Source type must be 1, 2 or 3 in subroutine CalcHEM Please report this problem");
  EXPECT_TRUE(CHECKNEXTFREQ(5.0, 0.0));
  EXPECT_TRUE(CHECKNEXTFREQ(1000.5, 1000.0));
  EXPECT_FALSE(CHECKNEXTFREQ(1002.0, 1000.0));
}

// Helicopter coil pairs at 1 to 100 m over a half-space and three layers,
// separations 2 to 20 m, 100 Hz to 200 kHz: ppm within 1e-4 of the reference.
// The quadrature handed back its extrapolation table's 1e300 guard from 10 kHz
// up at 30 m (the partial sums of a kernel decaying like exp(-lambda 2h) stop
// changing).
TEST_F(ResponseTest, HemCoilPairsAtHeightMatchTheReference) {
  const std::vector<std::vector<href::Layer>> earths = {{{0.01, 0.0}},
                                                        {{0.01, 20.0}, {0.1, 40.0}, {0.001, 0.0}}};
  const std::vector<std::vector<double>> models = {{100.0}, {100.0, 10.0, 1000.0, 20.0, 40.0}};
  const double freqs[] = {100.0, 1e3, 1e4, 3.1623e4, 1e5, 2e5};
  for (std::size_t e = 0; e < earths.size(); ++e)
    for (double h : {1.0, 10.0, 30.0, 100.0})
      for (double sep : {2.0, 8.0, 20.0}) {
        TearDown();  // a fresh data table for each set
        SetUp();
        model(1, models[e]);
        std::vector<Row> rows;
        for (double f : freqs)
          for (int st : {3, 1}) {
            rows.push_back({f, 5, sep, st, st});
            rows.push_back({f, 6, sep, st, st});
          }
        const int s = set(rows, true, {0, 0, -h, 0, 0, -h});
        const std::vector<double> out = hem(s, models[e]);
        for (std::size_t k = 0; k < rows.size(); k += 2) {
          const cd want = href::coil_pair_ppm(earths[e], rows[k].f, h, h, sep, rows[k].stype == 3);
          const cd got(out[k], out[k + 1]);
          EXPECT_LT(std::abs(got - want), 1e-4 * std::abs(want))
              << earths[e].size() << " layers, h " << h << ", sep " << sep << ", " << rows[k].f << " Hz, "
              << (rows[k].stype == 3 ? "VMD" : "HMD") << ": " << got << " want " << want;
        }
      }
}

TEST_F(ResponseTest, ThreadsAgreeWithOneThread) {
  model(1, {30.0, 300.0, 20.0});
  std::vector<Row> rows;
  for (double f : {1e2, 1e3, 1e4})
    for (int rx : {1, 2, 3}) rows.push_back({f, 3, 0, 3, rx});
  const int s = set(rows, false, {0, 0, 0, 30, 40, 0});
  const int h = set({{900, 5, 8, 1, 1}, {900, 6, 8, 1, 1}, {5000, 5, 8, 2, 2}, {5000, 6, 8, 3, 3}}, true,
                    {0, 0, -30, 0, 0, -30});
  const std::vector<double> model_pars{30.0, 300.0, 20.0};
  const std::vector<double> f1 = fem(s, model_pars), h1 = hem(h, model_pars);
  std::vector<std::vector<double>> fs(6), hs(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < fs.size(); ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 5; ++rep) {
        fs[t] = fem(s, model_pars);
        hs[t] = hem(h, model_pars);
      }
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < fs.size(); ++t) {
    EXPECT_EQ(fs[t], f1);
    EXPECT_EQ(hs[t], h1);
  }
}

}  // namespace
