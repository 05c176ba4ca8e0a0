// AMUX against a plain serial row loop, and SKYSOL against plain dense
// triangular solves with the same factor, in one run.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "numerics/mgaussdirectsol.hpp"
#include "numerics/sparse_formats.hpp"

namespace {

struct Csr {
  int n = 0;
  std::vector<double> a;
  std::vector<int> ja, ia;
};

// Banded-random pattern like a finite-difference operator: 'per_row' entries
// in a band of +-'band' columns, sorted within rows.
Csr make_csr(int n, int per_row, int band, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> off(-band, band);
  std::uniform_real_distribution<double> v(-1.0, 1.0);
  Csr m;
  m.n = n;
  m.ia.push_back(0);
  std::vector<int> cols;
  for (int i = 0; i < n; ++i) {
    cols.assign(1, i);
    for (int k = 1; k < per_row; ++k) cols.push_back(std::clamp(i + off(rng), 0, n - 1));
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int j : cols) {
      m.ja.push_back(j);
      m.a.push_back(j == i ? 2.0 * per_row : v(rng));
    }
    m.ia.push_back(int(m.a.size()));
  }
  return m;
}

const Csr& bench_matrix() {
  static const Csr m = make_csr(400000, 25, 2000, 1);
  return m;
}

void BM_Amux(benchmark::State& st) {
  const Csr& m = bench_matrix();
  omp_set_num_threads(int(st.range(0)));
  std::vector<double> x(m.n, 1.0), y(m.n);
  for (int i = 0; i < m.n; ++i) x[i] = 1.0 + 1e-6 * i;
  for (auto _ : st) {
    AMUX(m.n, x.data(), y.data(), m.a.data(), m.ja.data(), m.ia.data());
    benchmark::DoNotOptimize(y.data());
  }
  st.SetBytesProcessed(st.iterations() * std::int64_t(m.a.size()) * 12);
}
BENCHMARK(BM_Amux)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

void BM_AmuxReference(benchmark::State& st) {
  const Csr& m = bench_matrix();
  std::vector<double> x(m.n, 1.0), y(m.n);
  for (int i = 0; i < m.n; ++i) x[i] = 1.0 + 1e-6 * i;
  for (auto _ : st) {
    for (int i = 0; i < m.n; ++i) {
      double s = 0.0;
      for (int k = m.ia[i]; k < m.ia[i + 1]; ++k) s += m.a[k] * x[m.ja[k]];
      y[i] = s;
    }
    benchmark::DoNotOptimize(y.data());
  }
  st.SetBytesProcessed(st.iterations() * std::int64_t(m.a.size()) * 12);
}
BENCHMARK(BM_AmuxReference)->UseRealTime();

// Factorised skyline of a symmetric banded SPD matrix, and the same factor as
// a dense unit upper triangle for the reference.
struct Factor {
  int n = 0;
  std::vector<int> diag;
  std::vector<double> sky;
  std::vector<double> dense_u;  // column-major n x n, unit diagonal implied
  std::vector<double> d;
};

const Factor& bench_factor() {
  static const Factor f = [] {
    Factor r;
    const int n = 1500;
    r.n = n;
    Csr m = make_csr(n, 12, 60, 2);
    // Symmetrise: (A + A^T) / 2 with a dominant diagonal, as dense, back to CSR.
    std::vector<double> A(std::size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int k = m.ia[i]; k < m.ia[i + 1]; ++k) {
        A[i + std::size_t(m.ja[k]) * n] += 0.5 * m.a[k];
        A[m.ja[k] + std::size_t(i) * n] += 0.5 * m.a[k];
      }
    const int nz = int(std::count_if(A.begin(), A.end(), [](double v) { return v != 0.0; }));
    std::vector<double> a(nz);
    std::vector<int> ja(nz), ia(n + 1);
    int dense_err = 0;
    DNSCSR(n, n, nz, A.data(), n, a.data(), ja.data(), ia.data(), dense_err);
    r.diag.resize(n + 1);
    std::int64_t total = 0, ierr = 0;
    CSRSSK(n, 2, a.data(), ja.data(), ia.data(), nullptr, r.diag.data(), -1, total);
    r.sky.resize(total);
    CSRSSK(n, 2, a.data(), ja.data(), ia.data(), r.sky.data(), r.diag.data(), total, ierr);
    MGAUSSDIRECTSOL::SKYFAC(n, int(total), r.diag.data(), r.sky.data());
    r.dense_u.assign(std::size_t(n) * n, 0.0);
    r.d.resize(n);
    for (int j = 0; j < n; ++j) {
      const int start = j > 0 ? r.diag[j - 1] + 1 : 0;
      for (int p = start; p < r.diag[j]; ++p)
        r.dense_u[(j - (r.diag[j] - p)) + std::size_t(j) * n] = r.sky[p];
      r.d[j] = r.sky[r.diag[j]];
    }
    return r;
  }();
  return f;
}

void BM_Skysol(benchmark::State& st) {
  const Factor& f = bench_factor();
  std::vector<double> b(f.n, 1.0), x(f.n);
  for (auto _ : st) {
    MGAUSSDIRECTSOL::SKYSOL(f.n, int(f.sky.size()), f.diag.data(), f.sky.data(), b.data(), x.data());
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_Skysol);

// Plain reference: the same U^T D U solve over the full dense triangle.
void BM_SkysolDenseReference(benchmark::State& st) {
  const Factor& f = bench_factor();
  const int n = f.n;
  std::vector<double> b(n, 1.0), x(n);
  for (auto _ : st) {
    for (int j = 0; j < n; ++j) {
      double s = b[j];
      for (int i = 0; i < j; ++i) s -= f.dense_u[i + std::size_t(j) * n] * x[i];
      x[j] = s;
    }
    for (int j = 0; j < n; ++j)
      if (f.d[j] > 0.0) x[j] /= f.d[j];
    for (int j = n - 1; j >= 1; --j)
      for (int i = 0; i < j; ++i) x[i] -= f.dense_u[i + std::size_t(j) * n] * x[j];
    benchmark::DoNotOptimize(x.data());
  }
}
BENCHMARK(BM_SkysolDenseReference);

}  // namespace

BENCHMARK_MAIN();
