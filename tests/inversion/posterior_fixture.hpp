// Model sets with a hand-made Jacobian, variances and constraints for the
// tests of the posterior analysis, with an independent dense reference: the
// normal matrix of any subset of the models assembled from the same lists and
// inverted by LAPACK.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include "inversion/jacobian_fixture.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/mreadmodels.hpp"
#include "numerics/blas_lapack.hpp"

struct Posterior : Jacobian {
  struct Constraint {
    int p;     // global parameter, 1-based
    int col;   // 0 vertical, o lateral to the model o places later
    double v;  // relative deviation
  };
  struct Row {
    std::vector<int> models;  // models whose parameters the row touches
  };

  std::vector<Constraint> cons;
  std::vector<Row> rows;  // one per row of G
  std::vector<double> Cd, Cm;
  int logmodel = 0;

  void TearDown() override {
    MSMAT::SMATDESTROY(spMCov);
    MSMAT::SMATDESTROY(spCons);
    MDATA::Type9Flag = 0;
    Jacobian::TearDown();
  }

  // Models of (type, NLay, number of data), one data set each.
  int models(std::vector<std::array<int, 3>> list, int nsmodel) {
    soundings(std::move(list), nsmodel);
    for (std::size_t k = 0; k < mod_.ParPrior.size(); ++k) mod_.ParPrior[k] = 1.0 + 0.25 * double(k);
    return mod_.NParT;
  }
  void constraint(int p, int col, double v) {
    con(p, col, v);
    cons.push_back({p, col, v});
  }
  // Depth prior on boundary position b.
  void depth_prior(int b) { mod_.StdDepth[std::size_t(b - 1)] = 0.1; }
  const MTMODID::TMODIDEXTENDED& id(int m) const { return mod_.ID[std::size_t(m - 1)]; }
  int thick(int m) const {
    return id(m).ParOffset + id(m).NPar - (id(m).NLay - 1);
  }  // first thickness (type 1)

  // Lays out the depth rows (priors, then lateral rows) as the Jacobian does,
  // creates G and fills it: row r of a model's data holds values at all of its
  // parameters; a depth row at the thicknesses above its boundary (of both
  // models for a lateral row). Cd and Cm get positive values (Cm -1 at the
  // parameters listed in no_prior).
  void build(std::vector<int> no_prior = {}) {
    rows.clear();
    const int ndata = MDATA::Dat.NDataT;
    for (int m = 1; m <= mod_.NModels; ++m)
      for (int i = 0;
           i <
           (id(m).LastSet >= id(m).FirstSet ? MDATA::Dat.DataSet[std::size_t(id(m).FirstSet - 1)].NData : 0);
           ++i)
        rows.push_back({{m}});
    struct Depth {
      int m, n, b;
    };
    std::vector<Depth> depth;
    for (int m = 1; m <= mod_.NModels; ++m) {
      MTMODID::TMODIDEXTENDED& d = mod_.ID[std::size_t(m - 1)];
      d.NDepthPrior = 0;
      for (int b = d.DepthOffset; b <= d.DepthOffset + d.NLay - 2; ++b)
        if (mod_.StdDepth[std::size_t(b - 1)] > 0.0) {
          if (d.NDepthPrior++ == 0) d.FirstDepthRow = ndata + int(depth.size()) + 1;
          depth.push_back({m, m, b});
        }
    }
    std::vector<MMODEL::TLATDEPTHCON> lat;
    for (int m = 1; m <= mod_.NModels; ++m) {
      MTMODID::TMODIDEXTENDED& d = mod_.ID[std::size_t(m - 1)];
      bool first = true;
      for (int b = d.DepthOffset; b <= d.DepthOffset + d.NLay - 2; ++b) {
        MMODEL::LATDEPTHCONS(mod_, m, b, lat);
        for (auto& c : lat) {
          if (first) d.FirstLatDepthRow = ndata + int(depth.size()) + 1;
          first = false;
          depth.push_back({m, m + c.K, b});
        }
      }
    }
    const int nrows = ndata + int(depth.size());
    MSMAT::SMATCREATE(MMAKEG::G, nrows, mod_.NParT, "G");
    int st = 0;
    auto value = [](int r, int c) { return std::sin(1.3 * r + 0.7 * c) + 0.2 * std::cos(0.3 * r * c); };
    for (int r = 0; r < ndata; ++r) {
      const MTMODID::TMODIDEXTENDED& d = id(rows[std::size_t(r)].models[0]);
      for (int c = d.ParOffset; c < d.ParOffset + d.NPar; ++c)
        MSMAT::SMATADD_REAL(MMAKEG::G, value(r, c), r, c - 1, st);
    }
    for (std::size_t k = 0; k < depth.size(); ++k) {
      const int r = ndata + int(k);
      const Depth& e = depth[k];
      rows.push_back(e.m == e.n ? Row{{e.m}} : Row{{e.m, e.n}});
      const int above = e.b - id(e.m).DepthOffset;  // thicknesses 0 .. above
      for (int t = 0; t <= above; ++t) {
        MSMAT::SMATADD_REAL(MMAKEG::G, value(r, t), r, thick(e.m) + t - 1, st);
        if (e.n != e.m) MSMAT::SMATADD_REAL(MMAKEG::G, -value(r, t + 5), r, thick(e.n) + t - 1, st);
      }
    }
    MSMAT::SMATFINALIZE(MMAKEG::G);
    Cd.resize(std::size_t(nrows));
    for (int r = 0; r < nrows; ++r) Cd[std::size_t(r)] = 0.05 + 0.01 * (r % 7);
    Cm.resize(std::size_t(mod_.NParT));
    for (int p = 1; p <= mod_.NParT; ++p)
      Cm[std::size_t(p - 1)] = std::find(no_prior.begin(), no_prior.end(), p) != no_prior.end()
                                   ? -1.0
                                   : 2.0 + 0.1 * p;
  }

  // spCons: the diagonal and every pair of models tied by a lateral constraint.
  void couple() {
    const int M = mod_.NModels;
    MSMAT::SMATCREATE(spCons, M, M, "spCons");
    int st = 0;
    std::set<std::pair<int, int>> pairs;
    for (int m = 1; m <= M; ++m) pairs.insert({m, m});
    for (auto& c : cons)
      if (c.col > 0) {
        const int m = model_of(c.p);
        if (m + c.col <= M) pairs.insert({m, m + c.col}), pairs.insert({m + c.col, m});
      }
    for (std::size_t r = 0; r < rows.size(); ++r)
      if (rows[r].models.size() == 2) {
        const int a = rows[r].models[0], b = rows[r].models[1];
        pairs.insert({a, b}), pairs.insert({b, a});
      }
    for (auto [a, b] : pairs) MSMAT::SMATADD_REAL(spCons, 1.0, a - 1, b - 1, st);
    MSMAT::SMATFINALIZE(spCons);
  }

  int model_of(int p) const {
    for (int m = 1; m <= mod_.NModels; ++m)
      if (p >= id(m).ParOffset && p < id(m).ParOffset + id(m).NPar) return m;
    return 0;
  }
  double weight(double v, int p) const {
    if (logmodel == 0) return 1.0 / std::pow(std::log(1.0 + v), 2);
    return 1.0 / std::pow(v * mod_.ParPrior[std::size_t(p - 1)], 2);
  }

  // Dense constraint matrix over all parameters from the constraint list, the
  // lateral ones only between models of `in` (all models when empty).
  std::vector<double> reference_B(const std::set<int>& in) const {
    const int n = mod_.NParT;
    std::vector<double> B(std::size_t(n) * n, 0.0);
    auto add = [&](int a, int b, double w) {
      B[std::size_t(a - 1) + std::size_t(a - 1) * n] += w;
      B[std::size_t(b - 1) + std::size_t(b - 1) * n] += w;
      B[std::size_t(a - 1) + std::size_t(b - 1) * n] -= w;
      B[std::size_t(b - 1) + std::size_t(a - 1) * n] -= w;
    };
    for (auto& c : cons) {
      if (!(c.v > 0.0 && c.v < 98.0)) continue;
      const int m = model_of(c.p);
      if (c.col == 0) {
        if (mod_.NSModel >= 1) add(c.p, c.p + 1, weight(c.v, c.p));
      } else if (in.empty() || (in.count(m) && in.count(m + c.col))) {
        if (m + c.col <= mod_.NModels)
          add(c.p, c.p + id(m + c.col).ParOffset - id(m).ParOffset, weight(c.v, c.p));
      }
    }
    return B;
  }

  // Normal matrix of the models in `in` (all when empty) from the rows that
  // touch only those models and lie in the row ranges (all rows when empty).
  std::vector<double> reference_N(const std::set<int>& in,
                                  const std::vector<std::array<int, 2>>& blocks = {}) const {
    const int n = mod_.NParT;
    std::vector<double> G(std::size_t(MMAKEG::G.nRows) * n);
    MSMAT::TSPARSEMATCONTAINER copy = MMAKEG::G;
    MSMAT::SMATTODENSE(copy, G);
    std::vector<double> N = reference_B(in);
    for (int r = 0; r < MMAKEG::G.nRows; ++r) {
      bool use = true;
      for (int m : rows[std::size_t(r)].models) use = use && (in.empty() || in.count(m));
      if (!blocks.empty()) {
        bool inside = false;
        for (auto& b : blocks) inside = inside || (r + 1 >= b[0] && r + 1 <= b[1]);
        use = use && inside;
      }
      if (!use) continue;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          N[std::size_t(i) + std::size_t(j) * n] += G[std::size_t(r) + std::size_t(i) * MMAKEG::G.nRows] *
                                                    G[std::size_t(r) + std::size_t(j) * MMAKEG::G.nRows] /
                                                    Cd[std::size_t(r)];
    }
    for (int i = 0; i < n; ++i)
      if (Cm[std::size_t(i)] > 0.0) N[std::size_t(i) + std::size_t(i) * n] += 1.0 / Cm[std::size_t(i)];
    return N;
  }

  // The inverse of the principal sub-matrix of N on the parameters of `in`
  // (all when empty), by dgetrf/dgetri, scattered back to n x n (0 elsewhere).
  std::vector<double> reference_inverse(const std::vector<double>& N, const std::set<int>& in) const {
    const int n = mod_.NParT;
    std::vector<int> idx;
    for (int p = 1; p <= n; ++p)
      if (in.empty() || in.count(model_of(p))) idx.push_back(p - 1);
    const int k = int(idx.size());
    std::vector<double> S(std::size_t(k) * k);
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        S[std::size_t(i) + std::size_t(j) * k] = N[std::size_t(idx[i]) + std::size_t(idx[j]) * n];
    std::vector<int> piv(static_cast<std::size_t>(k));
    int info = 0, lwork = 64 * k;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgetrf_(&k, &k, S.data(), &k, piv.data(), &info);
    EXPECT_EQ(info, 0);
    dgetri_(&k, S.data(), &k, piv.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    std::vector<double> out(std::size_t(n) * n, 0.0);
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        out[std::size_t(idx[i]) + std::size_t(idx[j]) * n] = S[std::size_t(i) + std::size_t(j) * k];
    return out;
  }

  // MEMSTD::B from a dense matrix.
  void set_B(const std::vector<double>& B) {
    const int n = mod_.NParT;
    MSMAT::SMATTOSPARSE(MEMSTD::B, B.data(), n, n, n, false, "B");
  }
  std::vector<double> dense(MSMAT::TSPARSEMATCONTAINER& M) {
    std::vector<double> d(std::size_t(M.nRows) * M.nCols);
    MSMAT::SMATTODENSE(M, d);
    return d;
  }
  // spMCov entry at 1-based (r, c) and whether it is stored.
  bool cov_stored(int r, int c) {
    int pos = -1;
    MSMAT::SMATGETVALUE_REAL(spMCov, r - 1, c - 1, pos);
    return pos >= 0;
  }
};
