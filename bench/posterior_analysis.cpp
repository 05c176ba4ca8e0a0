// Posterior analysis of the damped step's production-size set: 1,000 soundings
// of 30 layers (59 parameters each), 30 data per sounding, every parameter tied
// to the same parameter of the next sounding, consecutive resistivities tied
// vertically, a weak prior everywhere:
//   the bit way with one ring (each sounding with its neighbours) at 1 and at
//   all threads, against dpotrf / dpotri of the same-sized dense bit matrices
//   (assembled beforehand);
//   the full way on the first 100, 200 and 400 soundings: the whole analysis,
//   its banded inverse alone (the selected inversion of the factor: the cost
//   grows linearly with the soundings) and, on the same normal matrix, the
//   former way of one checked solve per column on the whole profile (the cost
//   grows with their square);
//   the resolution matrix at 2,000 parameters against dgemm + dgetrf/dgetri.
//
//   bench_posterior_analysis --benchmark_min_time=0.05
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "inversion/memstd.hpp"
#include "inversion/minvers_analysis.hpp"
#include "inversion/mmakeg.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "model/mtmodid.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/mgaussdirectsol.hpp"
#include "numerics/sparse_formats.hpp"
#include "production_sensitivity.hpp"
#include "sparse/msmathelper.hpp"

extern "C" void openblas_set_num_threads(int num_threads);

namespace {

using bench_production::kData;
using bench_production::kLayers;
using bench_production::sensitivity;
constexpr int kNPar = 2 * kLayers - 1;

struct Set {
  MMODEL::TMOD mod;
  MSMAT::TSPARSEMATCONTAINER G, B, spCons;  // the module matrices of this set
  MDATA::TDAT dat;
  std::vector<double> Cd, Cm;
  std::vector<std::vector<double>> bits;  // dense normal matrix of each bit (reference form)
};

double entry(int r, int c) { return std::sin(0.37 * r + 1.1 * c) + 0.3; }

// The set of the first `models` soundings, made the current set.
Set& soundings(int models) {
  static std::map<int, Set> sets;
  Set& s = sets[models];
  MMODEL::Mod = &s.mod;
  if (!s.mod.ID.empty()) {
    MMAKEG::G = s.G;
    MEMSTD::B = s.B;
    spCons = s.spCons;
    MDATA::Dat = s.dat;
    return s;
  }
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  MERROR::LogUnit = 99;  // not connected: the timing lines are not written
  MMODEL::TMOD& mod = s.mod;
  MMODEL::Mod = &mod;
  const int npar = models * kNPar, ndepth = models * (kLayers - 1);
  MTMODID::TMODIDEXTENDED proto;
  MTMODID::MTMODIDINIT(proto, 1);
  proto.NLay = kLayers;
  proto.NPar = kNPar;
  mod.ParPrior.assign(npar, 0.0);
  mod.StdDepth.assign(ndepth, -1.0);
  mod.DepthPrior.assign(ndepth, -1.0);
  mod.SModelSP.ZeroBased = true;
  MSMAT::SMATCREATE(mod.SModelSP, npar, 2, "SModelSP");
  MSMAT::SMATCREATE(mod.SDepthSP, ndepth, 2, "SDepthSP");
  MSMAT::SMATCREATE(MMAKEG::G, models * kData, npar, "G");
  MSMAT::SMATCREATE(spCons, models, models, "spCons");
  MDATA::Dat = MDATA::TDAT{};
  int st = 0;
  for (int m = 0; m < models; ++m) {
    MTMODID::TMODIDEXTENDED id = proto;
    id.ParOffset = m * kNPar + 1;
    id.DepthOffset = m * (kLayers - 1) + 1;
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::TDATASET& d = MDATA::Dat.DataSet[std::size_t(m)];
    d.NData = kData;
    d.IDataFirst = m * kData + 1;
    d.IDataLast = (m + 1) * kData;
    id.FirstSet = id.LastSet = m + 1;
    mod.ID.push_back(id);
    mod.XYZ.emplace_back();
    for (int k = 0; k < kNPar; ++k) {
      const int p = id.ParOffset + k;
      mod.ParPrior[std::size_t(p - 1)] = k < kLayers ? 100.0 : 5.0;
      if (k + 1 < kLayers) MSMAT::SMATADD_REAL(mod.SModelSP, 1.0, p - 1, 0, st);
      if (m + 1 < models) MSMAT::SMATADD_REAL(mod.SModelSP, 0.3, p - 1, 1, st);
      for (int r = 0; r < kData; ++r)
        MSMAT::SMATADD_REAL(MMAKEG::G, sensitivity(m, r, k), m * kData + r, p - 1, st);
    }
    for (int n = std::max(m - 1, 0); n <= std::min(m + 1, models - 1); ++n)
      MSMAT::SMATADD_REAL(spCons, 1.0, m, n, st);
  }
  MDATA::Dat.NDS = models;
  MDATA::Dat.NDataT = models * kData;
  mod.NModels = models;
  mod.NParT = npar;
  mod.NSModel = 2;
  MSMAT::SMATFINALIZE(mod.SModelSP);
  MSMAT::SMATFINALIZE(mod.SDepthSP);
  MSMAT::SMATFINALIZE(MMAKEG::G);
  MSMAT::SMATFINALIZE(spCons);
  MEMSTD::MAKEB(mod.ParPrior, npar, 0);
  s.Cd.assign(std::size_t(models) * kData, 0.03 * 0.03);
  s.Cm.assign(npar, 4.0);
  s.G = MMAKEG::G;
  s.B = MEMSTD::B;
  s.spCons = spCons;
  s.dat = MDATA::Dat;
  if (models != 1000) return s;

  // Reference bit matrices: the principal block of the full normal matrix on
  // each sounding and its neighbours (the same size as the bit's system).
  std::vector<double> col(npar);
  for (int m = 0; m < models; ++m) {
    const int lo = std::max(m - 1, 0) * kNPar, hi = (std::min(m + 1, models - 1) + 1) * kNPar;
    const int nb = hi - lo;
    std::vector<double> N(std::size_t(nb) * nb, 0.0);
    for (int i = lo; i < hi; ++i) {
      int pos = -1;
      for (int j = lo; j < hi; ++j) {
        double v = MSMAT::SMATGETVALUE_REAL(MEMSTD::B, i, j, pos);
        N[std::size_t(i - lo) + std::size_t(j - lo) * nb] = v;
      }
      N[std::size_t(i - lo) * (nb + 1)] += 0.25 + kData * 100.0;  // data and prior terms on the diagonal
    }
    s.bits.push_back(std::move(N));
  }
  return s;
}

// "All threads": the processors, at most 8 (the machine is shared).
int all_threads() { return std::min(8, omp_get_num_procs()); }

void set_threads(int n) {
  MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = n;
  omp_set_num_threads(n);
  openblas_set_num_threads(n);
}

void BM_BitWay(benchmark::State& state) {
  Set& s = soundings(1000);
  set_threads(state.range(0) == 0 ? all_threads() : 1);
  std::vector<double> dense(1);
  for (auto _ : state) {
    MINVERS::BitAnalysis = true;
    MINVERS::BitRings = 1;
    MINVERS::INVERT4COVSPARSE(s.Cd, s.Cm, dense, int(s.Cd.size()), s.mod.NParT, MERROR::LogUnit, 0);
    benchmark::DoNotOptimize(spMCov.nnz);
  }
  state.counters["threads"] = MPARALLEL::NCPU;
}

void BM_FullAnalysis(benchmark::State& state) {
  Set& s = soundings(int(state.range(0)));
  set_threads(all_threads());
  std::vector<double> dense(1);
  for (auto _ : state) {
    MINVERS::BitAnalysis = false;
    MINVERS::INVERT4COVSPARSE(s.Cd, s.Cm, dense, int(s.Cd.size()), s.mod.NParT, MERROR::LogUnit, 0);
    benchmark::DoNotOptimize(spMCov.nnz);
  }
  state.counters["threads"] = MPARALLEL::NCPU;
}

// The normal matrix of the full way on the first `models` soundings.
MSMAT::TSPARSEMATCONTAINER& normal_matrix(int models) {
  static std::map<int, MSMAT::TSPARSEMATCONTAINER> normal;
  MSMAT::TSPARSEMATCONTAINER& n = normal[models];
  if (n.nRows == 0) {
    Set& s = soundings(models);
    std::vector<double> dense(1);
    MINVERS::BitAnalysis = false;
    MINVERS::INVERT4COVSPARSE(s.Cd, s.Cm, dense, int(s.Cd.size()), s.mod.NParT, MERROR::LogUnit, 0);
    n = MINVERS::spNormal;
    MSMAT::SMATFINALIZE(n);
  }
  return n;
}

void BM_BandedInverse(benchmark::State& state) {
  const int models = int(state.range(0));
  MSMAT::TSPARSEMATCONTAINER& a = normal_matrix(models);
  set_threads(all_threads());
  MSMAT::TSPARSEMATCONTAINER inv;
  int status = 0;
  for (auto _ : state) {
    MSMAT::SMATINVERT(a, inv, status, kNPar, true);
    benchmark::DoNotOptimize(inv.nnz);
  }
  state.counters["threads"] = MPARALLEL::NCPU;
}

// Reference: the band by one solve of the unit vector on the whole profile and
// one product with the matrix per column, the columns shared by the threads.
void BM_BandedInverseByColumns(benchmark::State& state) {
  const int models = int(state.range(0));
  MSMAT::TSPARSEMATCONTAINER& a = normal_matrix(models);
  set_threads(all_threads());
  const int n = a.nRows;
  std::vector<int> ptr(std::size_t(n) + 1);
  for (auto _ : state) {
    std::int64_t length = 0, ierr = 0;
    double dummy = 0.0;
    CSRSSK(n, 2, a.Values.data(), a.ColIdx.data(), a.RowIdx.data(), &dummy, ptr.data(), -1, length);
    std::vector<double> sky(static_cast<std::size_t>(length));
    CSRSSK(n, 2, a.Values.data(), a.ColIdx.data(), a.RowIdx.data(), sky.data(), ptr.data(), length, ierr);
    MGAUSSDIRECTSOL::SKYFAC(n, int(length), ptr.data(), sky.data());
    const std::span<const int> diag(ptr.data(), std::size_t(n));
    MSMAT::TSPARSEMATCONTAINER inv;
    MSMAT::SMATCREATE(inv, n, n, "N^-1", false, false, n * (2 * kNPar + 1));
    double worst = 0.0;
#pragma omp parallel reduction(max : worst)
    {
      const std::size_t size = static_cast<std::size_t>(n);
      std::vector<double> x(size), y(size), z(size), values;
      std::vector<int> rows, cols;
#pragma omp for schedule(static)
      for (int j = 0; j < n; ++j) {
        std::fill(x.begin(), x.end(), 0.0);
        x[std::size_t(j)] = 1.0;
        MSMATHELPER::SMATHELPERDIRECTSOLVE(sky, diag, x, z);
        MSMAT::SMATAMULTV_VECTOR(a, x, y);
        for (int i = 0; i < n; ++i)
          worst = std::max(worst, std::abs(y[std::size_t(i)] - (i == j ? 1.0 : 0.0)));
        values.clear();
        rows.clear();
        cols.clear();
        for (int i = std::max(0, j - kNPar); i <= std::min(n - 1, j + kNPar); ++i)
          if (x[std::size_t(i)] != 0.0) {
            values.push_back(x[std::size_t(i)]);
            rows.push_back(i);
            cols.push_back(j);
          }
        int status = 0;
        MSMAT::SMATADDVALUES(inv, values, rows, cols, std::int64_t(values.size()), status);
      }
    }
    benchmark::DoNotOptimize(worst);
    benchmark::DoNotOptimize(inv.nnz);
  }
  state.counters["threads"] = MPARALLEL::NCPU;
}

// Reference: Cholesky inverse (dpotrf, dpotri) of every dense bit matrix on one thread.
void BM_BitsByCholesky(benchmark::State& state) {
  Set& s = soundings(1000);
  set_threads(1);
  std::vector<double> a;
  for (auto _ : state) {
    for (const std::vector<double>& N : s.bits) {
      a = N;
      const int n = int(std::lround(std::sqrt(double(N.size()))));
      int info = 0;
      dpotrf_("L", &n, a.data(), &n, &info, 1);
      dpotri_("L", &n, a.data(), &n, &info, 1);
      benchmark::DoNotOptimize(a.data());
    }
  }
}

// Resolution at 2,000 parameters: 100 soundings of 20 parameters, 40 data each.
struct Resolution {
  int rows = 4000, n = 2000;
  std::vector<double> G, Cd, Cm, B;
  std::vector<int> blocks;
  Resolution() : G(std::size_t(rows) * n, 0.0), Cd(rows, 0.01), Cm(n, 1.0), B(std::size_t(n) * n, 0.0) {
    for (int m = 0; m < 100; ++m)
      for (int k = 0; k < 20; ++k)
        for (int r = 0; r < 40; ++r)
          G[std::size_t(m * 40 + r) + std::size_t(m * 20 + k) * rows] = entry(m * 40 + r, k);
    for (int i = 0; i + 1 < n; ++i) {  // a chain of constraints of weight 5
      B[std::size_t(i) * (n + 1)] += 5.0;
      B[std::size_t(i + 1) * (n + 1)] += 5.0;
      B[std::size_t(i) + std::size_t(i + 1) * n] -= 5.0;
      B[std::size_t(i + 1) + std::size_t(i) * n] -= 5.0;
    }
    blocks = {1, rows, rows + 1, rows, rows + 1, rows};
  }
};

void BM_Resolution(benchmark::State& state) {
  static Resolution p;
  set_threads(all_threads());
  std::vector<double> R(std::size_t(p.n) * p.n);
  for (auto _ : state) {
    MINVERS::INVERT4MODRESSPARSE(p.G.data(), p.Cd.data(), p.Cm.data(), p.B.data(), R.data(), p.rows, p.n, 99,
                                 p.blocks.data(), 3);
    benchmark::DoNotOptimize(R.data());
  }
}

// Reference: K = G^T Cd^-1 G by dgemm, N^-1 by dgetrf/dgetri, R = N^-1 K by dgemm.
void BM_ResolutionLapack(benchmark::State& state) {
  static Resolution p;
  set_threads(all_threads());
  const int n = p.n, m = p.rows;
  std::vector<double> W(p.G.size()), K(std::size_t(n) * n), N(K.size()), R(K.size()),
      work(std::size_t(64) * n);
  std::vector<int> piv(n);
  for (auto _ : state) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        W[std::size_t(i) + std::size_t(j) * m] = p.G[std::size_t(i) + std::size_t(j) * m] / p.Cd[i];
    const double one = 1.0, zero = 0.0;
    dgemm_("T", "N", &n, &n, &m, &one, W.data(), &m, p.G.data(), &m, &zero, K.data(), &n, 1, 1);
    for (std::size_t e = 0; e < N.size(); ++e) N[e] = K[e] + p.B[e];
    for (int i = 0; i < n; ++i) N[std::size_t(i) * (n + 1)] += 1.0 / p.Cm[i];
    int info = 0, lwork = 64 * n;
    dgetrf_(&n, &n, N.data(), &n, piv.data(), &info);
    dgetri_(&n, N.data(), &n, piv.data(), work.data(), &lwork, &info);
    dgemm_("N", "N", &n, &n, &n, &one, N.data(), &n, K.data(), &n, &zero, R.data(), &n, 1, 1);
    benchmark::DoNotOptimize(R.data());
  }
}

BENCHMARK(BM_BitWay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullAnalysis)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandedInverse)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandedInverseByColumns)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_BitsByCholesky)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Resolution)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ResolutionLapack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
