// The inversion driver on a toy forward d = a exp(-b t): one model of two
// parameters (a, b), one data set, no prior and no constraints.
#include "inversion/eminv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "inversion/jacobian_fixture.hpp"
#include "inversion/msaveoutput.hpp"
#include "model/meminv.hpp"

namespace {

namespace O = OrgConValues;

constexpr int kNData = 8;
constexpr double kTrueA = 40.0, kTrueB = 0.7;

double gate(int i) { return 0.25 * i; }  // abscissa of datum i (1-based)

// d_j = a exp(-b t_j) for the data of the model; a is the model's first
// parameter, b its second, t from column 1 of DataTable.
void exponential(std::span<double> Fwr, std::span<const double> x, int&, int, int, int, int, int, int&, bool,
                 bool, bool) {
  for (std::size_t j = 0; j < Fwr.size(); ++j)
    Fwr[j] = x[0] * std::exp(-x[1] * MEMINV::DataTable(static_cast<int>(j) + 1, 1));
}

struct EminvToy : Jacobian {
  void SetUp() override {
    Jacobian::SetUp();
    // Model type 5 of one layer: altitude (kind 3, unbounded) and resistivity.
    make_set({{5, 1}}, 0);
    mod_.ParPrior = {10.0, 2.0};
    dir_ = make_scratch_dir("eminv");
    mod_.ModelFile = (dir_ / "toy.mod").string();
    add_data_set(kNData);
    mod_.ID[0].FirstSet = mod_.ID[0].LastSet = 1;
    MDATA::Dat.SetModel(1, 1) = 1;
    MDATA::Dat.SetModel(2, 1) = 5;
    work_arrays(2 * kNData);
    // Observed data with a +-3 % pattern around the true curve.
    for (int i = 1; i <= kNData; ++i) {
      MEMINV::DataTable(i, 1) = gate(i);
      MEMINV::DataTable(i, 2) = kTrueA * std::exp(-kTrueB * gate(i)) * (1.0 + 0.03 * ((i % 3) - 1));
      MEMINV::DataTable(i, 3) = 0.05;
    }
    O::LogData = O::LogModel = 0;
    O::MaxRes = 1e6;
  }
  std::filesystem::path dir_;
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    O::Broyden = 0;
    O::NFullDeriv = 0;
    Jacobian::TearDown();
  }
};

TEST_F(EminvToy, BroydenUpdateInTheFirstIterationEndsTheRun) {
  NIte = 5;
  O::Broyden = 1;
  O::NFullDeriv = 0;
  O::RelNormChangeB = 0.01;
  EXPECT_EQ(fatal_message([] { EMINV(exponential); }),
            "You cannot use Broyden update in the first iteration. Check settings in Con-file.");
  // The first forward and the iteration-0 store happened before.
  ASSERT_EQ(MSAVEOUTPUT::MPar.last(), 0);
  EXPECT_DOUBLE_EQ(MSAVEOUTPUT::FData(1, 0), 10.0 * std::exp(-2.0 * gate(1)));
  const std::string log = log_text();
  EXPECT_NE(log.find("-> Iteration #  1\n"), std::string::npos) << log;
}

// The toy with datum 3 not a number for every model.
void nan_at_third(std::span<double> Fwr, std::span<const double> x, int& n, int npar, int m, int f, int l,
                  int p, int& init, bool high, bool approximate, bool last) {
  exponential(Fwr, x, n, npar, m, f, l, p, init, high, approximate, last);
  Fwr[2] = std::numeric_limits<double>::quiet_NaN();
}

TEST_F(EminvToy, NonFiniteFirstResponseEndsTheRunNamingTheDatum) {
  MDATA::Dat.DataSet[0].DataFile = "toy.tem";
  for (const int nite : {-1, 0, 5}) {
    SCOPED_TRACE(nite);
    NIte = nite;
    EXPECT_EQ(fatal_message([] { EMINV(nan_at_third); }),
              "Forward response is not finite: NaN at datum 3 of data set 1 (file: toy.tem), model 1" +
                  std::string(nite >= 0 ? ", iteration 0" : ""));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "toy00001.fwr"));
  }
}

}  // namespace

namespace {

// Least-squares line through (t_i, ln d_i): the ln a and b the inversion must reach.
void line_fit(double& lna, double& b) {
  double st = 0, sy = 0, stt = 0, sty = 0;
  for (int i = 1; i <= kNData; ++i) {
    const double t = gate(i), y = std::log(MEMINV::DataTable(i, 2));
    st += t, sy += y, stt += t * t, sty += t * y;
  }
  const double n = kNData;
  const double slope = (n * sty - st * sy) / (n * stt - st * st);
  b = -slope;
  lna = (sy - slope * st) / n;
}

// Without prior and constraints the objective is the data misfit alone, whose
// minimum in (ln a, b) is the straight-line fit of ln d over t.
TEST_F(EminvToy, ToyForwardReachesTheLogLinearFit) {
  double lna = 0, b = 0;
  line_fit(lna, b);
  NIte = 30;
  O::CalcAnalysis = 0;
  O::DOI = 0;
  O::RelNormChangeD = 1e-7;
  O::RelSubsetNormChange = 1e-7;
  O::EndMinStep = 0;
  O::NIteAlt = 0;  // a is a transmitter altitude: free from the first iteration
  EMINV(exponential);
  const int last = MSAVEOUTPUT::MPar.last();
  ASSERT_GE(last, 2);
  EXPECT_NEAR(std::log(MSAVEOUTPUT::MPar(1, last)), lna, 1e-3);
  EXPECT_NEAR(MSAVEOUTPUT::MPar(2, last), b, 1e-3);
  // The stored totals never rise.
  for (int k = 1; k <= last; ++k)
    EXPECT_LE(MSAVEOUTPUT::Norms[static_cast<std::size_t>(k)]->Total,
              MSAVEOUTPUT::Norms[static_cast<std::size_t>(k - 1)]->Total);
}

// The toy with an approximate mode 5 % off the full response.
void exponential_or_approx(std::span<double> Fwr, std::span<const double> x, int& n, int npar, int m, int f,
                           int l, int p, int& init, bool high, bool approximate, bool last) {
  exponential(Fwr, x, n, npar, m, f, l, p, init, high, approximate, last);
  if (approximate)
    for (double& v : Fwr) v *= 1.05;
}

// The full response of the toy for stored model k.
double full_response(int i, int k) {
  return MSAVEOUTPUT::MPar(1, k) * std::exp(-MSAVEOUTPUT::MPar(2, k) * gate(i));
}

// Every stored iteration of a run with an approximate forward stage (ended
// after NApproxFor iterations, at a stop within it, or by the iteration bound)
// holds the full response of its model, and the stored data misfit of the
// start model is that of its full response.
TEST_F(EminvToy, ApproximateForwardStagesStoreTheFullResponse) {
  const auto run = [](int nite, int napproxfor) {
    NIte = nite;
    O::NApproxFor = napproxfor;
    O::CalcAnalysis = 0;
    O::DOI = 0;
    O::NIteAlt = 0;
    O::EndMinStep = 0;
    O::MaxStep = std::log(3.0);
    O::DampInit = 5000.0;
    EMINV(exponential_or_approx);
  };
  run(0, 0);
  const double start_misfit = MSAVEOUTPUT::Norms[0]->Data;
  struct Case {
    int nite, napproxfor;
  };
  for (const Case c : {Case{4, 2}, Case{30, 50}, Case{3, 10}, Case{1, 2}, Case{0, 2}}) {
    SCOPED_TRACE(std::to_string(c.nite) + " " + std::to_string(c.napproxfor));
    run(c.nite, c.napproxfor);
    const int last = MSAVEOUTPUT::MPar.last();
    for (int k = 0; k <= last; ++k)
      for (int i = 1; i <= kNData; ++i)
        EXPECT_NEAR(MSAVEOUTPUT::FData(i, k), full_response(i, k), 1e-9 * full_response(i, k))
            << k << " " << i;
    EXPECT_DOUBLE_EQ(MSAVEOUTPUT::Norms[0]->Data, start_misfit);
  }
  O::NApproxFor = 0;
}

}  // namespace

namespace {

// The toy without a response once b falls below 1.2 (on the way from the start
// at 2 to the truth at 0.7).
void undefined_below(std::span<double> Fwr, std::span<const double> x, int& n, int npar, int m, int f, int l,
                     int p, int& init, bool high, bool approximate, bool last) {
  exponential(Fwr, x, n, npar, m, f, l, p, init, high, approximate, last);
  if (x[1] < 1.2)
    for (double& v : Fwr) v = std::numeric_limits<double>::infinity();
}

// A trial whose response is not finite is a rejected step, logged once per
// trial: the run goes on from the models it could compute and keeps only them.
TEST_F(EminvToy, NonFiniteTrialIsARejectedStep) {
  MDATA::Dat.DataSet[0].DataFile = "toy.tem";
  NIte = 30;
  O::CalcAnalysis = 0;
  O::DOI = 0;
  O::NIteAlt = 0;
  EXPECT_EQ(fatal_message([] { EMINV(undefined_below); }), "");
  const std::string log = log_text();
  const std::string line =
      "   Trial model rejected, not finite: response +Infinity at datum 1 of data set 1 (file: toy.tem), "
      "model 1, iteration ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  const int last = MSAVEOUTPUT::MPar.last();
  ASSERT_GE(last, 1);
  for (int k = 0; k <= last; ++k) {
    EXPECT_GE(MSAVEOUTPUT::MPar(2, k), 1.2) << k;
    for (int i = 1; i <= kNData; ++i) EXPECT_TRUE(std::isfinite(MSAVEOUTPUT::FData(i, k))) << i << " " << k;
    if (k > 0) {
      EXPECT_LE(MSAVEOUTPUT::Norms[static_cast<std::size_t>(k)]->Total,
                MSAVEOUTPUT::Norms[static_cast<std::size_t>(k - 1)]->Total);
    }
  }
}

}  // namespace
