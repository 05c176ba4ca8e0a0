// Cumulated approximate analysis of the DOI models: per model, layer and
// parameter kind the weighted sensitivity and the standard-deviation factor of
// the half-space below the layer top; then the relative and CAA depths.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "inversion/doi/pendepth.hpp"
#include "numerics/blas_lapack.hpp"

namespace {

// Regularisation added to the diagonal of each cumulated normal matrix.
constexpr double kRegularisation = 0.01;

// Work of one thread, kept over its models (grown, never shrunk).
struct TCAAWORK {
  std::vector<int> slot;     // ND: 1 + local index of a datum of the current model, 0 otherwise
  std::vector<int> data;     // the current model's data (0-based), ascending
  std::vector<double> cum;   // local datum x parameter kind: signed sums of the derivatives so far
  std::vector<double> C, A;  // np x np normal matrix and its regularised copy / factors / inverse
  std::vector<double> work;
  std::vector<int> ipiv;
  explicit TCAAWORK(int ND, int P)
      : slot(static_cast<std::size_t>(ND), 0),
        C(static_cast<std::size_t>(P) * P),
        A(static_cast<std::size_t>(P) * P),
        work(static_cast<std::size_t>(std::max(P, 1))),
        ipiv(static_cast<std::size_t>(std::max(P, 1))) {}
};

// Row r (0-based) of a finalised matrix: its positions.
struct TROW {
  int first, last;
};
TROW row(const MSMAT::TSPARSEMATCONTAINER& G, int r) {
  if (r < 0 || r >= G.nRows) return {0, 0};
  return {G.RowIdx[static_cast<std::size_t>(r)], G.RowIdx[static_cast<std::size_t>(r) + 1]};
}

// The np rows of A, one list-directed line each, to standard output.
void print_rows(const std::vector<double>& A, int np) {
  for (int r = 0; r < np; ++r) {
    std::string line;
    for (int c = 0; c < np; ++c) line += ffmt::list_item(A[static_cast<std::size_t>(c * np + r)]);
    units::write_line(units::kConsole, line);
  }
}

// Analysis of model m (1-based).
void analyse_model(int m, const MSMAT::TSPARSEMATCONTAINER& G, const TDOICAAINPUT& In,
                   std::span<const TDOIWEIGHT> W, TDOICAA& R, TCAAWORK& w, std::vector<TDOIFAILURE>& failed) {
  const int K = In.K, np = In.NP[static_cast<std::size_t>(m - 1)];
  const int start = In.LayerStart[static_cast<std::size_t>(m - 1)];
  if (np < 1) return;
  // Row (0-based) of parameter p of layer l.
  const auto param_row = [&](int l, int p) { return start + K * (p - 1) + l - 2; };

  // The model's data: every used datum with a stored derivative, ascending.
  w.data.clear();
  for (int l = 1; l <= K; ++l)
    for (int p = 1; p <= np; ++p) {
      const TROW r = row(G, param_row(l, p));
      for (int k = r.first; k < r.last; ++k) {
        const int i = G.ColIdx[static_cast<std::size_t>(k)];
        if (!W[static_cast<std::size_t>(i)].Used || w.slot[static_cast<std::size_t>(i)] != 0) continue;
        w.slot[static_cast<std::size_t>(i)] = 1;
        w.data.push_back(i);
      }
    }
  std::sort(w.data.begin(), w.data.end());
  const std::size_t nloc = w.data.size();
  for (std::size_t j = 0; j < nloc; ++j)
    w.slot[static_cast<std::size_t>(w.data[j])] = static_cast<int>(j) + 1;
  if (w.cum.size() < nloc * static_cast<std::size_t>(np)) w.cum.resize(nloc * static_cast<std::size_t>(np));
  std::fill_n(w.cum.begin(), nloc * static_cast<std::size_t>(np), 0.0);
  const auto cum = [&](std::size_t j, int p) -> double& {
    return w.cum[static_cast<std::size_t>(p - 1) * nloc + j];
  };

  const int n = np;
  for (int l = K; l >= 1; --l) {
    for (int p = 1; p <= np; ++p) {
      const TROW r = row(G, param_row(l, p));
      double sens = 0.0;
      for (int k = r.first; k < r.last; ++k) {
        const std::size_t i = static_cast<std::size_t>(G.ColIdx[static_cast<std::size_t>(k)]);
        if (!W[i].Used) continue;
        const double g = G.Values[static_cast<std::size_t>(k)];
        sens += std::fabs(g) * W[i].InvW;
        cum(static_cast<std::size_t>(w.slot[i] - 1), p) += g;
      }
      R.SensLayer(l, p, m) += sens;
    }
    for (int p = 1; p <= np; ++p)
      for (int q = p; q <= np; ++q) {
        double s = 0.0;
        for (std::size_t j = 0; j < nloc; ++j)
          s += cum(j, p) * cum(j, q) * W[static_cast<std::size_t>(w.data[j])].InvSigma2;
        w.C[static_cast<std::size_t>((q - 1) * np + p - 1)] = s;
        w.C[static_cast<std::size_t>((p - 1) * np + q - 1)] = s;
      }
    for (int p = 1; p <= np; ++p)
      for (int q = 1; q <= np; ++q) {
        const double c = w.C[static_cast<std::size_t>((q - 1) * np + p - 1)];
        R.CumGTG(p, q, l, m) = c;
        w.A[static_cast<std::size_t>((q - 1) * np + p - 1)] = c + (p == q ? kRegularisation : 0.0);
      }
    int info = 0;
    dgetrf_(&n, &n, w.A.data(), &n, w.ipiv.data(), &info);
    if (info != 0) {
      failed.push_back({m, l, false});
#pragma omp critical(doi_caa_console)
      {
        units::write_line(units::kConsole, ffmt::list_item("failed DGETRF!"));
        print_rows(w.A, np);
      }
    }
    dgetri_(&n, w.A.data(), &n, w.ipiv.data(), w.work.data(), &n, &info);
    if (info != 0) {
      failed.push_back({m, l, true});
#pragma omp critical(doi_caa_console)
      {
        print_rows(w.A, np);
        units::write_line(units::kConsole, ffmt::list_item("failed DGETRI!"));
      }
    }
    for (int p = 1; p <= np; ++p)
      R.StdFactor(l, p, m) = std::exp(std::sqrt(w.A[static_cast<std::size_t>((p - 1) * np + p - 1)]));
  }
  for (const int i : w.data) w.slot[static_cast<std::size_t>(i)] = 0;
}

// Cumulated and relative sensitivities and the four depths of model m.
void depth_estimates(int m, const TDOICAAINPUT& In, TDOICAA& R) {
  const int K = In.K, np = In.NP[static_cast<std::size_t>(m - 1)];
  const std::span<const double> z(&In.Centres(1, m), static_cast<std::size_t>(K));
  std::vector<double> v(static_cast<std::size_t>(K)), u(static_cast<std::size_t>(K));
  for (int p = 1; p <= np; ++p) {
    R.SensCum(K, p, m) = R.SensLayer(K, p, m);
    for (int l = K - 1; l >= 1; --l) R.SensCum(l, p, m) = R.SensCum(l + 1, p, m) + R.SensLayer(l, p, m);
    double S = R.SensCum(1, p, m);
    for (int l = 2; l <= K; ++l) S = std::max(S, R.SensCum(l, p, m));
    for (int l = 1; l <= K; ++l) {
      R.SensRel(l, p, m) = S > 0.0 ? R.SensCum(l, p, m) / S : 0.0;
      v[static_cast<std::size_t>(l - 1)] = R.SensRel(l, p, m);
      u[static_cast<std::size_t>(l - 1)] = R.StdFactor(l, p, m);
    }
    using namespace OrgConValues;
    if (v.back() == 0.0) {
      R.RelDepthHigh(p, m) = R.RelDepthLow(p, m) = 0.0;
    } else {
      R.RelDepthHigh(p, m) = doi_falling_crossing(v, z, DOIRelHigh);
      R.RelDepthLow(p, m) = doi_falling_crossing(v, z, DOIRelLow);
    }
    R.CAADepthHigh(p, m) = doi_rising_crossing(u, z, DOICAAHigh);
    R.CAADepthLow(p, m) = doi_rising_crossing(u, z, DOICAALow);
  }
}

}  // namespace

TDOIWEIGHT doi_datum_weight(double d, double s, double f, int LogData, int NIte) {
  const double w = LogData == 0 ? std::log(1.0 + s) : std::fabs(s * d);
  double sigma = 0.0;
  if (NIte > 0 || NIte == -999) {
    const double r = std::fabs((f - d) / d);
    const double e = std::max(s, r);
    sigma = LogData == 0 ? std::log(1.0 + e) : e * d;
  } else {
    sigma = LogData == 0 ? std::log(1.0 + s) : s * f;
  }
  TDOIWEIGHT t;
  t.Used = s != 0.0 && d != 0.0 && std::isfinite(w) && w != 0.0 && std::isfinite(sigma) && sigma != 0.0;
  if (t.Used) {
    t.InvW = 1.0 / w;
    t.InvSigma2 = 1.0 / (sigma * sigma);
  }
  return t;
}

TDOICAA doi_caa(const MSMAT::TSPARSEMATCONTAINER& GT, const TDOICAAINPUT& In) {
  const int K = In.K, P = std::max(In.P, 1), NM = In.NM;
  TDOICAA R;
  for (auto* a : {&R.SensLayer, &R.SensCum, &R.SensRel, &R.StdFactor}) a->assign({K, P, NM});
  R.CumGTG.assign({P, P, K, NM});
  for (auto* a : {&R.CAADepthHigh, &R.CAADepthLow, &R.RelDepthHigh, &R.RelDepthLow}) a->assign({P, NM});

  std::vector<TDOIWEIGHT> W(static_cast<std::size_t>(In.ND));
  for (int i = 0; i < In.ND; ++i)
    W[static_cast<std::size_t>(i)] = doi_datum_weight(
        In.Observed[static_cast<std::size_t>(i)], In.RelStd[static_cast<std::size_t>(i)],
        In.Forward[static_cast<std::size_t>(i)], In.LogData, In.NIte);
  std::vector<std::vector<TDOIFAILURE>> failed(static_cast<std::size_t>(NM));

  // Thread count set for the region and, as the run expects, not restored.
  const bool parallel = MPARALLEL::STARTOPENMP(1);
#pragma omp parallel if (parallel)
  {
    TCAAWORK w(In.ND, P);
#pragma omp for schedule(static)
    for (int m = 1; m <= NM; ++m) analyse_model(m, GT, In, W, R, w, failed[static_cast<std::size_t>(m - 1)]);
  }

  for (int m = 1; m <= NM; ++m) depth_estimates(m, In, R);
  if (In.EdgeCopy && NM >= 2) {
    for (int p = 1; p <= P; ++p) {
      R.CAADepthHigh(p, 1) = R.CAADepthHigh(p, 2);
      R.CAADepthLow(p, 1) = R.CAADepthLow(p, 2);
    }
    for (int p = 1; p <= P; ++p) {
      R.CAADepthHigh(p, NM) = R.CAADepthHigh(p, NM - 1);
      R.CAADepthLow(p, NM) = R.CAADepthLow(p, NM - 1);
    }
  }
  for (const auto& f : failed) R.Failures.insert(R.Failures.end(), f.begin(), f.end());
  return R;
}
