// The cumulated approximate analysis on hand-made transposed Jacobians.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "inversion/doi/pendepth.hpp"
#include "inversion/doi_fixture.hpp"

namespace {

using DoiCaa = Doi;
using Entries = std::vector<std::tuple<int, int, double>>;

// Models of K layers with the given parameters per layer, their layer
// parameters in consecutive rows; layer l's centre at 2 l - 1 m; ND data of
// value 1 and deviation 0.05, forward data 1.
TDOICAAINPUT caa_input(int K, std::vector<int> nps, int ND) {
  TDOICAAINPUT in;
  in.K = K;
  in.NM = static_cast<int>(nps.size());
  in.ND = ND;
  in.NP = nps;
  in.P = *std::max_element(nps.begin(), nps.end());
  in.Centres.assign({K, in.NM});
  int start = 1;
  for (int m = 1; m <= in.NM; ++m) {
    in.LayerStart.push_back(start);
    start += K * nps[static_cast<std::size_t>(m - 1)];
    for (int l = 1; l <= K; ++l) in.Centres(l, m) = 2.0 * l - 1.0;
  }
  in.Observed.assign(static_cast<std::size_t>(ND), 1.0);
  in.RelStd.assign(static_cast<std::size_t>(ND), 0.05);
  in.Forward.assign(static_cast<std::size_t>(ND), 1.0);
  return in;
}

int rows_of(const TDOICAAINPUT& in) { return in.LayerStart.back() - 1 + in.K * in.NP.back(); }

TEST_F(DoiCaa, TwoKindsAgainstTheCumulatedNormalMatrixInClosedForm) {
  const int K = 3, ND = 3;
  TDOICAAINPUT in = caa_input(K, {2}, ND);
  // g[p][l][i]: derivative of datum i by kind p of layer l.
  double g[2][3][3] = {{{0.5, 0, -0.2}, {0, 0.3, 0}, {0.1, 0.2, 0.3}},
                       {{0, 0.4, 0}, {-0.1, 0, 0.25}, {0, 0, 0.05}}};
  Entries e;
  for (int p = 0; p < 2; ++p)
    for (int l = 0; l < K; ++l)
      for (int i = 0; i < ND; ++i)
        if (g[p][l][i] != 0.0) e.emplace_back(K * p + l, i, g[p][l][i]);
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), ND, e);
  const TDOICAA r = doi_caa(G, in);

  const double w = std::log(1.05);  // both weights with LogData 0 and NIte 0
  for (int l = K; l >= 1; --l) {
    double cum[2][3] = {};
    for (int p = 0; p < 2; ++p)
      for (int i = 0; i < ND; ++i)
        for (int ll = l; ll <= K; ++ll) cum[p][i] += g[p][ll - 1][i];
    double C[2][2] = {};
    for (int p = 0; p < 2; ++p)
      for (int q = 0; q < 2; ++q)
        for (int i = 0; i < ND; ++i) C[p][q] += cum[p][i] * cum[q][i] / (w * w);
    const double a11 = C[0][0] + 0.01, a22 = C[1][1] + 0.01, det = a11 * a22 - C[0][1] * C[1][0];
    for (int p = 1; p <= 2; ++p) {
      double sens = 0.0;
      for (int i = 0; i < ND; ++i) sens += std::fabs(g[p - 1][l - 1][i]) / w;
      EXPECT_NEAR(r.SensLayer(l, p, 1), sens, 1e-12 * sens) << "layer " << l << ", kind " << p;
      for (int q = 1; q <= 2; ++q)
        EXPECT_NEAR(r.CumGTG(p, q, l, 1), C[p - 1][q - 1], 1e-10 * std::fabs(C[0][0]));
    }
    EXPECT_NEAR(r.StdFactor(l, 1, 1), std::exp(std::sqrt(a22 / det)), 1e-10);
    EXPECT_NEAR(r.StdFactor(l, 2, 1), std::exp(std::sqrt(a11 / det)), 1e-10);
  }
  // Cumulated from the half-space up and normalised by the top value.
  for (int p = 1; p <= 2; ++p) {
    EXPECT_DOUBLE_EQ(r.SensCum(1, p, 1), r.SensLayer(1, p, 1) + r.SensLayer(2, p, 1) + r.SensLayer(3, p, 1));
    EXPECT_EQ(r.SensRel(1, p, 1), 1.0);
    EXPECT_DOUBLE_EQ(r.SensRel(3, p, 1), r.SensLayer(3, p, 1) / r.SensCum(1, p, 1));
  }
  EXPECT_TRUE(r.Failures.empty());
}

TEST_F(DoiCaa, KindWithoutDerivativesHasTheRegularisationFactorAndNoRelativeDepth) {
  TDOICAAINPUT in = caa_input(4, {2}, 2);
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), 2, {{0, 0, 1.0}, {1, 1, 0.5}, {3, 0, 0.2}});  // kind 1 only
  const TDOICAA r = doi_caa(G, in);
  for (int l = 1; l <= 4; ++l) {
    EXPECT_EQ(r.StdFactor(l, 2, 1), 22026.465794806718) << "layer " << l;
    EXPECT_EQ(r.SensRel(l, 2, 1), 0.0);
  }
  EXPECT_EQ(r.RelDepthHigh(2, 1), 0.0);
  EXPECT_EQ(r.RelDepthLow(2, 1), 0.0);
  EXPECT_EQ(r.CAADepthHigh(2, 1), 1.0);  // both thresholds below the top factor: the top centre
  EXPECT_EQ(r.CAADepthLow(2, 1), 1.0);
  EXPECT_GT(r.RelDepthHigh(1, 1), 0.0);
}

TEST(DoiWeights, DataWeightsByDataSpaceAndIterationCount) {
  const double d = 2.0, s = 0.05, f = 3.0;  // relative misfit 0.5 above s
  const struct {
    int logdata, nite;
    double w, sigma;
  } cases[] = {
      {0, 0, std::log(1.05), std::log(1.05)},
      {0, 3, std::log(1.05), std::log(1.5)},
      {0, -999, std::log(1.05), std::log(1.5)},
      {0, -5, std::log(1.05), std::log(1.05)},
      {1, 0, 0.1, s * f},
      {1, 3, 0.1, 0.5 * d},
  };
  for (const auto& c : cases) {
    const TDOIWEIGHT t = doi_datum_weight(d, s, f, c.logdata, c.nite);
    EXPECT_TRUE(t.Used);
    EXPECT_DOUBLE_EQ(t.InvW, 1.0 / c.w) << c.logdata << " " << c.nite;
    EXPECT_DOUBLE_EQ(t.InvSigma2, 1.0 / (c.sigma * c.sigma)) << c.logdata << " " << c.nite;
  }
  // A zero deviation or datum would weigh infinitely: such data are left out.
  EXPECT_FALSE(doi_datum_weight(d, 0.0, f, 0, 0).Used);
  EXPECT_FALSE(doi_datum_weight(d, 0.0, f, 0, 3).Used);
  EXPECT_FALSE(doi_datum_weight(0.0, s, f, 0, 3).Used);
  EXPECT_FALSE(doi_datum_weight(0.0, s, f, 1, 0).Used);
}

TEST_F(DoiCaa, MisfitWeightingAndExcludedData) {
  TDOICAAINPUT in = caa_input(2, {1}, 2);
  in.Observed = {2.0, 4.0};
  in.Forward = {3.0, 4.0};  // datum 1 misfits by 0.5
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), 2, {{1, 0, 1.0}, {1, 1, 1.0}});
  in.NIte = 0;
  const double c0 = doi_caa(G, in).CumGTG(1, 1, 2, 1);
  EXPECT_DOUBLE_EQ(c0, 2.0 / (std::log(1.05) * std::log(1.05)));
  in.NIte = 3;
  EXPECT_DOUBLE_EQ(doi_caa(G, in).CumGTG(1, 1, 2, 1),
                   1.0 / (std::log(1.5) * std::log(1.5)) + 1.0 / (std::log(1.05) * std::log(1.05)));
  // Datum 2 without deviation enters neither sum; the result stays finite.
  in.RelStd[1] = 0.0;
  const TDOICAA r = doi_caa(G, in);
  EXPECT_DOUBLE_EQ(r.CumGTG(1, 1, 2, 1), 1.0 / (std::log(1.5) * std::log(1.5)));
  EXPECT_DOUBLE_EQ(r.SensLayer(2, 1, 1), 1.0 / std::log(1.05));
  EXPECT_TRUE(std::isfinite(r.StdFactor(1, 1, 1)));
  EXPECT_GT(r.CAADepthHigh(1, 1), 0.0);
}

// Five models whose sensitivity reaches deeper from model to model.
Entries section(const TDOICAAINPUT& in) {
  Entries e;
  for (int m = 1; m <= in.NM; ++m)
    for (int l = 1; l <= in.K; ++l)
      for (int i = 0; i < in.ND; ++i)
        e.emplace_back(in.LayerStart[static_cast<std::size_t>(m - 1)] - 1 + l - 1, i,
                       0.01 * std::exp(-static_cast<double>(l) / (m + i + 1)) * (1.0 + 0.1 * i));
  return e;
}

TEST_F(DoiCaa, EdgeCopyOfTwoDimensionalSections) {
  TDOICAAINPUT in = caa_input(8, {1, 1, 1, 1, 1}, 4);
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), 4, section(in));
  const TDOICAA plain = doi_caa(G, in);
  EXPECT_NE(plain.CAADepthHigh(1, 1), plain.CAADepthHigh(1, 2));
  EXPECT_NE(plain.CAADepthLow(1, 5), plain.CAADepthLow(1, 4));
  in.EdgeCopy = true;
  const TDOICAA r = doi_caa(G, in);
  EXPECT_EQ(r.CAADepthHigh(1, 1), plain.CAADepthHigh(1, 2));
  EXPECT_EQ(r.CAADepthLow(1, 1), plain.CAADepthLow(1, 2));
  EXPECT_EQ(r.CAADepthHigh(1, 5), plain.CAADepthHigh(1, 4));
  EXPECT_EQ(r.CAADepthLow(1, 5), plain.CAADepthLow(1, 4));
  EXPECT_EQ(r.RelDepthHigh(1, 1), plain.RelDepthHigh(1, 1));  // relative depths stay
  EXPECT_EQ(r.CAADepthHigh(1, 3), plain.CAADepthHigh(1, 3));

  // A single model has no neighbour: its depths stay its own.
  TDOICAAINPUT one = caa_input(8, {1}, 4);
  one.EdgeCopy = true;
  MSMAT::TSPARSEMATCONTAINER G1;
  hand_matrix(G1, rows_of(one), 4, section(one));
  EXPECT_EQ(doi_caa(G1, one).CAADepthHigh(1, 1), plain.CAADepthHigh(1, 1));
}

// A depth at the DOI model's last centre is a lower bound: its line says so
// behind the pairs, naming the kinds where it holds several; the lines of a
// model without data say that they are not computed.
TEST_F(DoiCaa, DepthLinesMarkLowerBoundsAndModelsWithoutData) {
  const int K = 4;  // last centre 7 m
  TDOICAAINPUT in = caa_input(K, {3, 1, 2}, 1);
  in.NoData = {false, false, true};
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), 1, {{0, 0, 1.0}});
  TDOICAA r = doi_caa(G, in);
  for (auto* a : {&r.CAADepthHigh, &r.CAADepthLow, &r.RelDepthHigh, &r.RelDepthLow})
    std::fill(a->data(), a->data() + a->size(), 3.0);
  r.CAADepthLow(2, 1) = r.CAADepthHigh(3, 1) = 7.0;  // model 1, kinds 2 and 3
  r.RelDepthLow(1, 2) = 7.0;                         // model 2, its one kind
  r.CAADepthLow(1, 3) = 7.0;                         // model 3, without data
  const std::vector<std::vector<std::string>> names = {
      {"Rho0_#", "  Ch_#", "Tau0_#"}, {" Res_#"}, {"Rho0_#", "  Ch_#"}};
  const std::vector<std::string> lines = doi_multiparameter_block(in, r, names);
  const std::string bound = "  ! lower bound: the grid's last depth", none = "  ! no data: not computed";
  const struct { std::string caa, rel; } want[] = {{bound + " (Ch, Tau0)", ""}, {"", bound}, {none, none}};
  for (int m = 1; m <= 3; ++m) {
    SCOPED_TRACE(m);
    const std::size_t b = 9 + static_cast<std::size_t>(m - 1) * (K + 7);
    const std::size_t pairs = 21u + 29u * static_cast<std::size_t>(in.NP[static_cast<std::size_t>(m - 1)]) -
                              9u;
    ASSERT_GE(lines.size(), b + K + 7);
    EXPECT_EQ(lines[b + K + 4].substr(pairs), want[m - 1].caa);
    EXPECT_EQ(lines[b + K + 6].substr(pairs), want[m - 1].rel);
  }
}

TEST_F(DoiCaa, FailedFactorisationsAreListedPerModelAndLayer) {
  // Two kinds with the same huge derivative: C + 0.01 I is singular in floating point.
  TDOICAAINPUT in = caa_input(2, {1, 2}, 1);
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), 1, {{0, 0, 1.0}, {2, 0, 1e10}, {4, 0, 1e10}});
  const TDOICAA r = doi_caa(G, in);
  ASSERT_EQ(r.Failures.size(), 2u);
  EXPECT_EQ(doi_failure_line(r.Failures[0]), "-> WARNING: failed DGETRF in DOI of model       2, layer    1");
  EXPECT_EQ(doi_failure_line(r.Failures[1]), "-> WARNING: failed DGETRI in DOI of model       2, layer    1");
}

TEST_F(DoiCaa, SameResultsAtOneAndAllThreads) {
  TDOICAAINPUT in = caa_input(12, std::vector<int>(37, 3), 9);
  in.NIte = 2;
  for (int i = 0; i < in.ND; ++i) in.Forward[static_cast<std::size_t>(i)] = 1.0 + 0.07 * i;
  Entries e;
  for (int c = 0; c < rows_of(in); ++c)
    for (int i = 0; i < in.ND; ++i)
      if ((c + i) % 3 != 0) e.emplace_back(c, i, std::sin(1.0 + c + 7.0 * i));
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, rows_of(in), in.ND, e);
  test_support::set_threads(1);
  const TDOICAA one = doi_caa(G, in);
  test_support::set_threads(std::max(2, omp_get_num_procs()));
  const TDOICAA all = doi_caa(G, in);
  const auto same = [](const auto& a, const auto& b) {
    return std::equal(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
  };
  EXPECT_TRUE(same(one.SensLayer, all.SensLayer));
  EXPECT_TRUE(same(one.StdFactor, all.StdFactor));
  EXPECT_TRUE(same(one.CumGTG, all.CumGTG));
  EXPECT_TRUE(same(one.CAADepthLow, all.CAADepthLow));
  EXPECT_TRUE(same(one.RelDepthHigh, all.RelDepthHigh));
}

}  // namespace
