// Dense normal-equation kernels. The stretches of the Jacobian turn the products
// into sums over the overlap of two index ranges: pairs of items whose stretches
// do not overlap cost one comparison and no multiplication.
#include "numerics/normal_equations.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/mparallel.hpp"
#include "driver/units.hpp"

namespace {

inline std::size_t idx(int i, int j, int ld) { return std::size_t(i) + std::size_t(j) * std::size_t(ld); }

// 0-based closed range [lo, hi] of a stretch; empty when lo > hi.
struct Range {
  int lo;
  int hi;
};

inline Range stretch(const int* NzRange, int item, int k, int b) {
  const int* r = NzRange + 2 * (std::size_t(item) + std::size_t(k) * std::size_t(b));
  if (r[0] == 0) return {1, 0};
  return {r[0] - 1, r[1] - 1};
}

constexpr int kTile = 8;  // rows of P worked together
typedef double v2d __attribute__((vector_size(16)));

// Eight running sums (one per row of a tile), as four pairs.
struct Acc8 {
  v2d s0, s1, s2, s3;
  void clear() { s0 = s1 = s2 = s3 = v2d{0.0, 0.0}; }
  double get(int r) const {
    const v2d& v = r < 2 ? s0 : r < 4 ? s1 : r < 6 ? s2 : s3;
    return v[r & 1];
  }
};

inline v2d load2(const double* p) {
  v2d v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// acc(r) += buf(k, r) * b[k] for k = k0 .. k1 (buf rows interleaved by 8).
inline void axpy_tile(Acc8& acc, const double* buf, const double* b, int k0, int k1) {
  v2d s0 = acc.s0, s1 = acc.s1, s2 = acc.s2, s3 = acc.s3;
  const double* bp = buf + std::size_t(k0) * kTile;
  for (int k = k0; k <= k1; ++k, bp += kTile) {
    const v2d x = {b[k], b[k]};
    s0 += load2(bp) * x;
    s1 += load2(bp + 2) * x;
    s2 += load2(bp + 4) * x;
    s3 += load2(bp + 6) * x;
  }
  acc.s0 = s0, acc.s1 = s1, acc.s2 = s2, acc.s3 = s3;
}

// The same for two columns at once over a common range (one pass over buf).
inline void axpy_tile2(Acc8& a, Acc8& c, const double* buf, const double* b1, const double* b2, int k0,
                       int k1) {
  v2d a0 = a.s0, a1 = a.s1, a2 = a.s2, a3 = a.s3;
  v2d c0 = c.s0, c1 = c.s1, c2 = c.s2, c3 = c.s3;
  const double* bp = buf + std::size_t(k0) * kTile;
  for (int k = k0; k <= k1; ++k, bp += kTile) {
    const v2d x = {b1[k], b1[k]};
    const v2d y = {b2[k], b2[k]};
    const v2d u0 = load2(bp), u1 = load2(bp + 2), u2 = load2(bp + 4), u3 = load2(bp + 6);
    a0 += u0 * x;
    a1 += u1 * x;
    a2 += u2 * x;
    a3 += u3 * x;
    c0 += u0 * y;
    c1 += u1 * y;
    c2 += u2 * y;
    c3 += u3 * y;
  }
  a.s0 = a0, a.s1 = a1, a.s2 = a2, a.s3 = a3;
  c.s0 = c0, c.s1 = c1, c.s2 = c2, c.s3 = c3;
}

// Dense path, one block: P(l, i) += A(l, ovl) . B(ovl, i) over the overlap ovl of
// the stretches of row l and column i. Rows are taken in fixed tiles of 8: the
// tile's stretches of A are gathered (zeros outside each row's own stretch) into
// buf, interleaved by row, and each column i runs over its stretch within the
// tile's union, two columns per pass where their ranges meet. Every sum runs in
// ascending k and zeros add nothing, so every P(l, i) receives the plain
// ascending sum over its own overlap, whatever the thread count. A column whose
// stretch of B holds a NaN or an infinity (nonfinite[i]) is summed row by row
// over each row's own overlap: the zeros of the other rows would turn it into
// NaN outside their stretches.
void dense_block(const double* A, const double* B, double* P, int n, int m, const std::vector<Range>& rows,
                 const std::vector<int>& active, const std::vector<Range>& cols,
                 const std::vector<char>& nonfinite, int tile, double* buf) {
  const int l0 = tile * kTile;
  const int nt = std::min(kTile, n - l0);
  int ulo = m, uhi = -1;
  for (int r = 0; r < nt; ++r) {
    const Range s = rows[l0 + r];
    if (s.lo > s.hi) continue;
    ulo = std::min(ulo, s.lo);
    uhi = std::max(uhi, s.hi);
  }
  if (uhi < ulo) return;
  for (int k = ulo; k <= uhi; ++k) {
    double* dst = buf + std::size_t(k - ulo) * kTile;
    const double* src = A + idx(l0, k, n);
    for (int r = 0; r < kTile; ++r) {
      const bool in = r < nt && k >= rows[l0 + r].lo && k <= rows[l0 + r].hi;
      dst[r] = in ? src[r] : 0.0;
    }
  }
  auto store = [&](int i, const Acc8& acc) {
    const Range c = cols[i];
    double* pcol = P + idx(l0, i, n);
    for (int r = 0; r < nt; ++r) {
      const Range s = rows[l0 + r];
      if (std::max(s.lo, c.lo) > std::min(s.hi, c.hi)) continue;  // no overlap
      pcol[r] += acc.get(r);
    }
  };
  // Columns of this tile with their ranges clipped to the union (buf offsets).
  int pending = -1, plo = 0, phi = -1;
  for (int i : active) {
    const Range c = cols[i];
    const int lo = std::max(ulo, c.lo) - ulo;
    const int hi = std::min(uhi, c.hi) - ulo;
    if (hi < lo) continue;
    if (nonfinite[std::size_t(i)]) {
      const double* bi = B + idx(0, i, m);
      double* pcol = P + idx(l0, i, n);
      for (int r = 0; r < nt; ++r) {
        const Range s = rows[l0 + r];
        const int k0 = std::max(s.lo, c.lo), k1 = std::min(s.hi, c.hi);
        if (k0 > k1) continue;
        double sum = 0.0;
        for (int k = k0; k <= k1; ++k) sum += buf[std::size_t(k - ulo) * kTile + r] * bi[k];
        pcol[r] += sum;
      }
      continue;
    }
    if (pending < 0) {
      pending = i, plo = lo, phi = hi;
      continue;
    }
    // Pair (pending, i): the head and tail outside the common range alone, the
    // common range together, each column in ascending k.
    Acc8 a, b;
    a.clear();
    b.clear();
    const double* b1 = B + idx(ulo, pending, m);
    const double* b2 = B + idx(ulo, i, m);
    const int s0 = std::max(plo, lo), e0 = std::min(phi, hi);
    if (s0 > e0) {
      axpy_tile(a, buf, b1, plo, phi);
      axpy_tile(b, buf, b2, lo, hi);
    } else {
      axpy_tile(a, buf, b1, plo, s0 - 1);
      axpy_tile(b, buf, b2, lo, s0 - 1);
      axpy_tile2(a, b, buf, b1, b2, s0, e0);
      axpy_tile(a, buf, b1, e0 + 1, phi);
      axpy_tile(b, buf, b2, e0 + 1, hi);
    }
    store(pending, a);
    store(i, b);
    pending = -1;
  }
  if (pending >= 0) {
    Acc8 a;
    a.clear();
    axpy_tile(a, buf, B + idx(ulo, pending, m), plo, phi);
    store(pending, a);
  }
}

// Compressed rows with 64-bit positions of the non-zero entries (NaN included)
// of a dense rows x cols block, columns ascending.
struct Csr64 {
  std::vector<std::int64_t> ia;
  std::vector<int> ja;
  std::vector<double> a;
};

// First pass: row pointers from the counts of entries per row.
Csr64 count_rows(const double* D, int rows, int cols, bool parallel) {
  Csr64 c;
  c.ia.assign(std::size_t(rows) + 1, 0);
#pragma omp parallel for schedule(static) if (parallel)
  for (int i = 0; i < rows; ++i) {
    std::int64_t cnt = 0;
    for (int j = 0; j < cols; ++j) cnt += D[idx(i, j, rows)] != 0.0;
    c.ia[std::size_t(i) + 1] = cnt;
  }
  for (int i = 0; i < rows; ++i) c.ia[std::size_t(i) + 1] += c.ia[std::size_t(i)];
  return c;
}

// Second pass: the entries, columns ascending.
void fill_rows(Csr64& c, const double* D, int rows, int cols, bool parallel) {
  c.ja.resize(std::size_t(c.ia[std::size_t(rows)]));
  c.a.resize(std::size_t(c.ia[std::size_t(rows)]));
#pragma omp parallel for schedule(static) if (parallel)
  for (int i = 0; i < rows; ++i) {
    std::int64_t p = c.ia[std::size_t(i)];
    for (int j = 0; j < cols; ++j) {
      const double v = D[idx(i, j, rows)];
      if (v != 0.0) {
        c.ja[std::size_t(p)] = j;
        c.a[std::size_t(p)] = v;
        ++p;
      }
    }
  }
}

void console(const char* text) { units::write_line(units::kConsole, ffmt::list_item(text)); }

}  // namespace

// Full product through compressed rows: row l of P = sum over the entries
// A(l, k) of A(l, k) B(k, :), accumulated in a dense row in the order of A's row
// and written straight into P (no compressed product is held, so no capacity
// can overflow).
void matgg_compressed_rows(const double* A, const double* B, double* P, int n, int m) {
  MPARALLEL::TTHREADMODEGUARD threads(2);
  console("counting nonzero elements");
  Csr64 ca = count_rows(A, n, m, threads.parallel());
  Csr64 cb = count_rows(B, m, n, threads.parallel());
  console("converting matrices");
  fill_rows(ca, A, n, m, threads.parallel());
  fill_rows(cb, B, m, n, threads.parallel());
  console("multiplying matrices");
#pragma omp parallel if (threads.parallel())
  {
    std::vector<double> row(std::size_t(n), 0.0);
#pragma omp for schedule(dynamic, 16)
    for (int l = 0; l < n; ++l) {
      std::fill(row.begin(), row.end(), 0.0);
      for (std::int64_t p = ca.ia[std::size_t(l)]; p < ca.ia[std::size_t(l) + 1]; ++p) {
        const double x = ca.a[std::size_t(p)];
        const int k = ca.ja[std::size_t(p)];
        for (std::int64_t q = cb.ia[std::size_t(k)]; q < cb.ia[std::size_t(k) + 1]; ++q)
          row[std::size_t(cb.ja[std::size_t(q)])] += x * cb.a[std::size_t(q)];
      }
      for (int i = 0; i < n; ++i) P[idx(l, i, n)] = row[std::size_t(i)];
    }
  }
  console("converting result");
}

void MATGTC_1SPARSE(const double* G, const double* C, double* out, int m, int n, const int* NzRange,
                    int nblocks) {
  std::fill(out, out + std::size_t(n > 0 ? n : 0) * std::size_t(m > 0 ? m : 0), 0.0);
  for (int b = 0; b < nblocks; ++b) {
    for (int u = 0; u < n; ++u) {
      const int* r = NzRange + 2 * (std::size_t(u) + std::size_t(n) * std::size_t(b));
      if (r[0] == 0 || r[1] == 0 || r[1] < r[0]) continue;
      const double* g = G + idx(0, u, m);
      for (int j = r[0] - 1; j <= r[1] - 1; ++j) out[idx(u, j, n)] = g[j] / C[j];
    }
  }
}

void MATGGSPARSE(const double* A, const double* B, double* P, int n, int m, const int* NzRange, int nblocks) {
  if (n > kMatGGDenseLimit) {
    matgg_compressed_rows(A, B, P, n, m);
    return;
  }
  if (n <= 0) return;
  MPARALLEL::TTHREADMODEGUARD threads(2);
  const int ntiles = (n + kTile - 1) / kTile;
  // Stretches and the items with a stretch, per block.
  std::vector<std::vector<Range>> ranges(std::size_t(nblocks > 0 ? nblocks : 0));
  std::vector<std::vector<int>> active(ranges.size());
  std::vector<std::vector<char>> nonfinite(ranges.size());  // B's stretch holds NaN or Inf
  for (int b = 0; b < nblocks; ++b) {
    ranges[b].resize(std::size_t(n));
    nonfinite[b].assign(std::size_t(n), 0);
    for (int j = 0; j < n; ++j) {
      const Range r = stretch(NzRange, j, n, b);
      ranges[b][std::size_t(j)] = r;
      if (NzRange[2 * (std::size_t(j) + std::size_t(n) * std::size_t(b))] != 0) active[b].push_back(j);
      const double* bj = B + idx(0, j, m);
      for (int k = std::max(r.lo, 0); k <= r.hi && k < m; ++k)
        if (!std::isfinite(bj[k])) {
          nonfinite[b][std::size_t(j)] = 1;
          break;
        }
    }
  }
  // P cleared by columns, then one tile of rows of P per task with the blocks in
  // their order, so every P(l, i) sums the blocks in order whatever thread owns
  // the tile.
#pragma omp parallel if (threads.parallel())
  {
#pragma omp for schedule(static)
    for (int j = 0; j < n; ++j) std::fill(P + idx(0, j, n), P + idx(0, j, n) + n, 0.0);
    std::vector<double> buf(std::size_t(m > 0 ? m : 1) * kTile);
#pragma omp for schedule(dynamic, 1)
    for (int t = 0; t < ntiles; ++t) {
      for (int b = 0; b < nblocks; ++b)
        dense_block(A, B, P, n, m, ranges[b], active[b], ranges[b], nonfinite[b], t, buf.data());
    }
  }
}

void MATGVSPARSE(const double* G, const double* v, double* y, int nrow, int ncol, const int* NzRange,
                 int nblocks) {
  (void)ncol;
  std::fill(y, y + (nrow > 0 ? nrow : 0), 0.0);
  for (int b = 0; b < nblocks; ++b) {
    for (int i = 0; i < nrow; ++i) {
      const int* r = NzRange + 2 * (std::size_t(i) + std::size_t(nrow) * std::size_t(b));
      if (r[0] == 0) continue;
      double s = 0.0;
      for (int k = r[0] - 1; k <= r[1] - 1; ++k) s += G[idx(i, k, nrow)] * v[k];
      y[i] += s;
    }
  }
}

void VEKNORMWEIGHT(const double* a, const double* b, const double* var, double& norm, double& maxdev,
                   double p, int n) {
  maxdev = -1.0;
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = a[i] - b[i];
    maxdev = std::fmax(maxdev, std::fabs(d));
    if (std::fabs(var[i]) > 1e-100) s += std::pow(d, p) / var[i];
  }
  norm = std::pow(s / double(n), 1.0 / p);
}

void MATGNORMAL(double* C, int n) {
  for (int i = 0; i < n; ++i) {
    const double x = std::sqrt(std::fabs(C[idx(i, i, n)]));
    for (int k = 0; k < n; ++k) C[idx(i, k, n)] /= x;
    for (int k = 0; k < n; ++k) C[idx(k, i, n)] /= x;
  }
}
