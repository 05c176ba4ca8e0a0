// The constraint normal matrix B: worked layouts by hand, quadratic forms
// against the sum of the constraint terms, the elevation-referenced rule and
// its layer-overlap weights.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "inversion/memstd.hpp"
#include "inversion/regularisation_fixture.hpp"
#include "model/mtmodid.hpp"

namespace {

double sq(double x) { return x * x; }

using ConstraintMatrix = Regularisation;

// Sums over both triangles of the column-major B, so a pair term w (x_i - x_j)^2 comes out whole
// only if B holds both of its off-diagonal elements.
double quadratic_form(const std::vector<double>& B, const std::vector<double>& x) {
  const std::size_t n = x.size();
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) s += x[i] * B[i + j * n] * x[j];
  return s;
}

void expect_symmetric(const std::vector<double>& B, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < i; ++j) EXPECT_EQ(B[i + j * n], B[j + i * n]) << i << "," << j;
}

TEST_F(ConstraintMatrix, TwoThreeLayerSoundingsByHand) {
  const int n = make_set({{1, 3}, {1, 3}}, 2);  // rho 1-3, thk 4-5 | rho 6-8, thk 9-10
  // Because ln(1 + c) is 1, each constraint adds exactly 1 to two diagonal elements and -1 to two
  // off-diagonal ones, and the expected matrix can be counted by hand.
  const double c = std::exp(1.0) - 1.0;         // w = 1 / ln(1 + c)^2 = 1
  for (int p : {1, 2, 4, 6, 7, 9}) con(p, 0, c);
  con(3, 0, c);  // last resistivity to first thickness: not a pair of one kind
  con(5, 0, c);  // last thickness to the next model: not a pair either
  for (int p = 1; p <= 5; ++p) con(p, 1, c);
  con(6, 1, c);  // a lateral row of the last model: no partner
  const std::vector<double> model(n, 10.0);
  MEMSTD::MAKEB(model, n, 0);
  EXPECT_EQ(MEMSTD::B.Name, "Bv+Bh");
  EXPECT_EQ(MEMSTD::B.nRows, n);
  const std::vector<double> B = dense_B(n);
  std::vector<double> want(static_cast<std::size_t>(n) * n, 0.0);
  const auto pair = [&](int i, int j) {
    want[(i - 1) + (i - 1) * n] += 1;
    want[(j - 1) + (j - 1) * n] += 1;
    want[(i - 1) + (j - 1) * n] -= 1;
    want[(j - 1) + (i - 1) * n] -= 1;
  };
  for (int m : {0, 5}) {
    pair(m + 1, m + 2);
    pair(m + 2, m + 3);
    pair(m + 4, m + 5);
  }
  for (int p = 1; p <= 5; ++p) pair(p, p + 5);
  for (int k = 0; k < n * n; ++k) EXPECT_NEAR(B[k], want[k], 1e-12) << k;
  // Each pair adds as much to the diagonal as it takes off beside it, so a row sums to zero:
  // shifting all parameters by the same amount costs nothing.
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j) row += B[i + j * n];
    EXPECT_NEAR(row, 0.0, 1e-12);
  }
  // Parameter 2 takes part in three pairs: 1-2 and 2-3 vertically, and 2-7 laterally.
  EXPECT_NEAR(B[1 + 1 * n], 3.0, 1e-12);
}

TEST_F(ConstraintMatrix, WithoutConstraintsAZeroDiagonal) {
  const int n = make_set({{1, 3}, {1, 3}}, 0);
  MEMSTD::MAKEB(std::vector<double>(n, 1.0), n, 0);
  // The zeros on the diagonal are stored elements: there are n entries, and the lookup returns a
  // position for each, not the initial -1.
  EXPECT_EQ(MEMSTD::B.nnz, n);
  for (int i = 0; i < n; ++i) {
    int pos = -1;
    EXPECT_EQ(MSMAT::SMATGETVALUE_REAL(MEMSTD::B, i, i, pos), 0.0);
    EXPECT_GE(pos, 0);
  }
}

TEST_F(ConstraintMatrix, VerticalValuesOfNoConstraint) {
  struct Case {
    double c;
    bool stored;
    double w;
  };
  // A vertical value counts above 0 and below 98. For 97.999 the weight is 1 / ln(98.999)^2, about
  // 0.0474; at 0 the logarithm would be zero and the weight infinite. The 0.5 of the last case is
  // never stored.
  const Case cases[] = {{97.999, true, 0.0473596215},
                        {98.0, true, 0.0},
                        {0.0, true, 0.0},
                        {-1.0, true, 0.0},
                        {0.5, false, 0.0}};
  for (const Case& k : cases) {
    const int n = make_set({{1, 2}}, 1);  // rho 1-2, thk 3
    if (k.stored) con(1, 0, k.c);
    MEMSTD::MAKEB(std::vector<double>(n, 1.0), n, 0);
    const std::vector<double> B = dense_B(n);
    EXPECT_NEAR(B[0], k.w, 1e-10) << k.c;
    EXPECT_NEAR(B[0 + 1 * n], -k.w, 1e-10) << k.c;
  }
}

// Random constraint values on three models; x^T B x against the sum of the
// terms w (x_i - x_j)^2, with the focusing weights where they are on.
TEST_F(ConstraintMatrix, QuadraticFormIsTheSumOfTheConstraintTerms) {
  // The generator is seeded once and runs on through the loops, so every combination gets its own
  // values while the whole test stays repeatable.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(0.05, 2.0);
  for (int irls : {0, 1})
    for (bool focusing : {false, true})
      for (int logmodel : {0, 1}) {
        OrgConValues::IRLSType = irls;
        const int N = 4, n = make_set({{1, N}, {1, N}, {1, N}}, 3);  // 7 parameters each
        for (auto& id : mod_.ID) {
          if (focusing) {
            ASSERT_TRUE(MTMODID::MTMODIDFOCUSINIT(id, irls == 0 ? 3 : 0));
            id.FocusVert = id.FocusHoriz = true;
          }
        }
        std::vector<double> model(n), x(n);
        for (int p = 1; p <= n; ++p) {
          model[p - 1] = U(gen) * 50;
          x[p - 1] = U(gen) - 1.0;
          mod_.ParPrior[p - 1] = U(gen) * 50;
        }
        // A term joins parameters i and j, counted from 1, with constraint value c. The kind is 2
        // for a vertical and 3 for a lateral pair and is handed to the focusing functions.
        struct Term {
          int i, j, kind;
          double c;
        };
        std::vector<Term> terms;
        for (int m = 0; m < 3; ++m) {
          const int F = mod_.ID[m].ParOffset;
          for (int p = F; p < F + 2 * N - 1; ++p) {
            // With N = 4 these are the fourth and the seventh parameter of a model. Their vertical
            // value is stored all the same but must add no term, since the next parameter is of
            // another kind or another model.
            const bool last_of_kind = p == F + N - 1 || p == F + 2 * N - 2;
            if ((p + m) % 4 == 0) continue;  // some pairs without constraint
            const double c = U(gen);
            con(p, 0, c);
            if (!last_of_kind) terms.push_back({p, p + 1, 2, c});
            for (int d = 1; d <= 2; ++d) {
              if ((p + d) % 3 == 0) continue;
              const double cl = U(gen);
              con(p, d, cl);
              // A lateral value reaches d models ahead, each 7 parameters long: parameter 2 with d
              // = 2 meets parameter 16. Values pointing past the third model are stored as well
              // and must have no effect.
              if (m + d < 3) terms.push_back({p, p + d * (2 * N - 1), 3, cl});
            }
          }
        }
        MEMSTD::MAKEB(model, n, logmodel);
        const std::vector<double> B = dense_B(n);
        expect_symmetric(B, n);
        double want = 0.0;
        for (const Term& t : terms) {
          // In logarithmic space the weight depends on c alone; in linear space c is relative to
          // the first parameter of the pair, so c = 0.1 at a value of 50 gives 1 / 25.
          double w = logmodel == 0 ? 1.0 / sq(std::log(1.0 + t.c)) : 1.0 / sq(t.c * model[t.i - 1]);
          const auto& id = mod_.ID[(t.i - 1) / (2 * N - 1)];
          const double a = model[t.i - 1], b = model[t.j - 1];
          const double pa = mod_.ParPrior[t.i - 1], pb = mod_.ParPrior[t.j - 1];
          // The focusing factor multiplies the plain weight and receives its inverse, the
          // unfocused variance. IRLSType decides which of the two functions B must agree with.
          if (focusing)
            w *= irls == 0 ? MTMODID::MTMODIDFOCW(id, a, b, t.kind, 1.0 / w, logmodel, pa, pb)
                           : MTMODID::MTMODIDFOCWNEW(id, a, b, 1, t.kind, 1.0 / w, logmodel, pa, pb);
          want += w * sq(x[t.i - 1] - x[t.j - 1]);
        }
        EXPECT_NEAR(quadratic_form(B, x), want, 1e-12 * want)
            << "irls " << irls << " focusing " << focusing << " log " << logmodel;
      }
  // The loop ends with IRLSType 1, a global that other tests read.
  OrgConValues::IRLSType = 0;
}

TEST_F(ConstraintMatrix, IPModelFactorDropsTheVerticalIPPairsOnly) {
  const int n = make_set({{121, 2}, {121, 2}}, 2);  // rho 1-2, M0 3-4, tau 5-6, C 7-8, thk 9
  ASSERT_TRUE(mod_.ID[0].Is2D);
  add_data_set(4, MDATA::kDTypeDCIP);
  MIPSTD::IPFactor = {1.0, 1.0, 1.0, 1e6};
  for (int p : {1, 3, 5, 7}) con(p, 0, 0.1);
  con(1, 1, 0.1);
  con(3, 1, 0.1);
  MEMSTD::MAKEB(std::vector<double>(n, 1.0), n, 0);
  const std::vector<double> B = dense_B(n);
  const auto at = [&](int i, int j) { return B[(i - 1) + (j - 1) * n]; };
  EXPECT_NEAR(at(1, 2), -1.0 / sq(std::log(1.1)), 1e-9);
  // The factor turns 0.1 into 1e5, past the 98 from which a vertical value means no constraint, so
  // the pair vanishes. The resistivity pair above, with factor 1, keeps its full weight.
  EXPECT_EQ(at(3, 4), 0.0);
  EXPECT_EQ(at(5, 6), 0.0);
  EXPECT_NEAR(at(1, 10), -1.0 / sq(std::log(1.1)), 1e-9);
  // The lateral value is scaled to 1e5 too but has no such upper limit: the weight falls to about
  // 0.0075 and the pair stays coupled.
  EXPECT_NEAR(at(3, 12), -1.0 / sq(std::log(1.0 + 1e5)), 1e-15);
  EXPECT_LT(at(3, 12), 0.0);
}

// ---- elevation-referenced lateral constraints ------------------------------

struct Elevation : Regularisation {
  // Two type-1 models of NLay layers (2 NLay - 1 parameters each) at the given
  // elevations, all thicknesses t.
  int two_models(int nlay, double z1, double z2, double t = 10.0) {
    const int n = make_set({{1, nlay}, {1, nlay}}, 2);
    mod_.XYZ[0].Z = z1;
    mod_.XYZ[1].Z = z2;
    for (int m = 0; m < 2; ++m)
      for (int k = 1; k < nlay; ++k) thick(m, k) = t;
    return n;
  }
  // Thickness k of model m, with k from 1 to NLay - 1, as an element of the prior model. In the
  // first of two 12-layer models k = 1 is index 12, that is parameter 13. The reference lasts only
  // until the next make_set.
  double& thick(int m, int k) {
    const auto& id = mod_.ID[m];
    return mod_.ParPrior[id.ParOffset + id.NLay + k - 2];
  }
  struct Overlap {
    std::vector<int> layers;
    std::vector<double> weights;
  };
  // Asks which layers of the second model overlap the given layer of the first. The weights R are
  // indexed by layer number and not by position in the list Q, hence R[Q[k] - 1]; unused places of
  // Q must be zero.
  Overlap overlap(int layer) {
    MEMSTD::TOVERLAPWEIGHTS R;
    MEMSTD::TOVERLAPLAYERS Q;
    int N = -1;
    const auto& id = mod_.ID[0];
    MEMSTD::CALC_WEIGHTS_SUB_HORIZONTAL_LC(id.ParOffset + layer - 1, 1, 1, id.NPar, id.ParOffset, mod_, 0,
                                           id.NLay, R, N, Q);
    Overlap o;
    for (int k = 0; k < N; ++k) {
      o.layers.push_back(Q[k]);
      o.weights.push_back(R[Q[k] - 1]);
    }
    for (int k = N; k < MEMSTD::kMaxOverlapLayers; ++k) EXPECT_EQ(Q[k], 0);
    return o;
  }
  void TearDown() override {
    OrgConValues::DepthRef = 0;
    Regularisation::TearDown();
  }
};

TEST_F(Elevation, OverlapWeights) {
  two_models(12, 100.0, 102.0);  // neighbour 2 m higher
  // Layer 1 spans 100 to 90 m, and the neighbour's first two layers span 102 to 92 and 92 to 82.
  // They cover 8 m and 2 m of the 10 m.
  for (int layer : {1, 3, 11}) {
    const Overlap o = overlap(layer);
    ASSERT_EQ(o.layers, (std::vector<int>{layer, layer + 1})) << layer;
    EXPECT_NEAR(o.weights[0], 0.8, 1e-12);
    EXPECT_NEAR(o.weights[1], 0.2, 1e-12);
  }
  // The half-space begins at -10 m, below the top of the neighbour's at -8 m, so it meets nothing
  // but that half-space.
  const Overlap hs = overlap(12);
  EXPECT_EQ(hs.layers, (std::vector<int>{12}));
  EXPECT_EQ(hs.weights[0], 1.0);

  // The half-space's interval continues the last two thicknesses: 12^2/10 =
  // 14.4 m; the neighbour's layer 11 covers its top 7.2 m, its half-space the rest.
  two_models(12, 0.0, 0.0);
  thick(0, 11) = 12.0;
  // The own half-space starts at 112 m depth and the neighbour's layer 11 ends at 119.2 m.
  thick(1, 11) = 19.2;
  const Overlap v = overlap(12);
  ASSERT_EQ(v.layers, (std::vector<int>{11, 12}));
  EXPECT_NEAR(v.weights[0], 0.5, 1e-12);
  EXPECT_NEAR(v.weights[1], 0.5, 1e-12);

  // A 20 m layer around a 10 m interval counts twice.
  two_models(12, 0.0, 0.0);
  thick(1, 2) = 5.0;
  // The neighbour's layer 3 now reaches from 15 to 35 m and encloses the interval from 20 to 30 m.
  // Its weight is its whole thickness over the interval, 20 / 10, so weights need not sum to 1.
  thick(1, 3) = 20.0;
  const Overlap span = overlap(3);
  ASSERT_EQ(span.layers, (std::vector<int>{3}));
  EXPECT_NEAR(span.weights[0], 2.0, 1e-12);

  // Equal geometry: the same layer with weight 1, its neighbours touching with 0.
  two_models(12, 0.0, 0.0);
  const Overlap same = overlap(5);
  ASSERT_EQ(same.layers, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(same.weights, (std::vector<double>{0.0, 1.0, 0.0}));
}

TEST_F(Elevation, ConstraintOfTheNeighboursLayersAtTheSameElevations) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> U(0.5, 2.0);
  for (bool focusing : {false, true}) {
    const int n = two_models(12, 100.0, 102.0);  // 23 parameters each; layer 3: 3 -> 26 (0.8), 27 (0.2)
    OrgConValues::DepthRef = 1;
    if (focusing) {
      ASSERT_TRUE(MTMODID::MTMODIDFOCUSINIT(mod_.ID[0], 3));
      mod_.ID[0].FocusHoriz = true;
    }
    con(3, 1, 0.5);
    std::vector<double> model(n), x(n);
    for (int p = 0; p < n; ++p) {
      model[p] = U(gen) * 10;
      x[p] = U(gen) - 1.25;
    }
    MEMSTD::MAKEB(model, n, 0);
    const std::vector<double> B = dense_B(n);
    expect_symmetric(B, n);
    // The plain weight for c = 0.5, about 6.08. The overlap weights 0.8 and 0.2 multiply into it
    // below.
    const double w = 1.0 / sq(std::log(1.5));
    // Focusing factor of the lateral pair (a, b), counted from 1. It depends on the two values, so
    // with focusing the constraint is made of pair terms, each with its own factor, and not of one
    // difference to a weighted mean.
    const auto f = [&](int a, int b) {
      return MTMODID::MTMODIDFOCW(mod_.ID[0], model[a - 1], model[b - 1], 3, 1.0 / w, 0, mod_.ParPrior[a - 1],
                                  mod_.ParPrior[b - 1]);
    };
    const auto X = [&](int i) { return x[i - 1]; };
    const double want = focusing
                            ? w * 0.8 * f(3, 26) * sq(X(3) - X(26)) + w * 0.2 * f(3, 27) * sq(X(3) - X(27)) +
                                  w * 0.8 * 0.2 * f(26, 27) * sq(X(26) - X(27))
                            : w * sq(X(3) - 0.8 * X(26) - 0.2 * X(27));
    EXPECT_NEAR(quadratic_form(B, x), want, 1e-12 * want) << focusing;
  }
}

TEST_F(Elevation, DirectRuleWhereTheElevationRuleDoesNotApply) {
  // The direct constraint w (x_3 - x_{3+W})^2 of a resistivity, as B holds it.
  const auto direct = [&](int nlay) {
    const int n = two_models(nlay, 0.0, 0.0);
    OrgConValues::DepthRef = 0;
    con(3, 1, 0.5);
    con(nlay + 2, 1, 0.5);  // a thickness: always direct
    MEMSTD::MAKEB(std::vector<double>(n, 1.0), n, 0);
    return dense_B(n);
  };
  const auto referenced = [&](int nlay, double z2) {
    const int n = two_models(nlay, 0.0, z2);
    OrgConValues::DepthRef = 1;
    con(3, 1, 0.5);
    con(nlay + 2, 1, 0.5);
    MEMSTD::MAKEB(std::vector<double>(n, 1.0), n, 0);
    return dense_B(n);
  };
  const std::vector<double> d12 = direct(12), d10 = direct(10);
  // Equal elevations give the overlap weights 0, 1 and 0, so the elevation rule reduces to the
  // direct one within rounding. The 10-layer models differ by 2 m and still give exactly the
  // direct matrix, which shows that the elevation rule is not used for them.
  const std::vector<double> same = referenced(12, 0.0), ten = referenced(10, 2.0);
  for (std::size_t k = 0; k < d12.size(); ++k) EXPECT_NEAR(same[k], d12[k], 1e-12) << k;
  EXPECT_EQ(ten, d10);
  // DepthRef 0 with the neighbour 2 m higher: still the direct rule.
  two_models(12, 0.0, 2.0);
  // Set after the models are made 2 m apart: with DepthRef 0 the elevation difference must leave
  // no trace in B, so the comparison is exact.
  OrgConValues::DepthRef = 0;
  con(3, 1, 0.5);
  con(14, 1, 0.5);
  MEMSTD::MAKEB(std::vector<double>(23 * 2, 1.0), 46, 0);
  EXPECT_EQ(dense_B(46), d12);
}

}  // namespace
