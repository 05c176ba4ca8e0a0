// The direct sparse solver layer on CHOLMOD (mtype 2), an L D L^T of our own on
// CHOLMOD's ordering with UMFPACK behind it (mtype 6) and UMFPACK (mtype 11).
#include "sparse/direct_solver.hpp"

#include <suitesparse/cholmod.h>
#include <suitesparse/umfpack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "driver/mparallel.hpp"
#include "driver/out_of_memory.hpp"

namespace MDIRECTSOLVER {

namespace {

using Long = SuiteSparse_long;

constexpr int kOk = 0;
constexpr int kInconsistent = -1;
constexpr int kNoMemory = kStatusNoMemory;
constexpr int kZeroPivot = -4;

constexpr int kSpd = 2;
constexpr int kComplexSymmetric = 6;
constexpr int kUnsymmetric = 11;

std::atomic<long> g_live{0};

// A column-major n x nrhs right-hand side as a CHOLMOD dense matrix over the
// caller's values, which the solve only reads.
cholmod_dense dense_view(int n, int nrhs, const double* b) {
  cholmod_dense rhs{};
  rhs.nrow = std::size_t(n);
  rhs.ncol = std::size_t(nrhs);
  rhs.nzmax = rhs.nrow * rhs.ncol;
  rhs.d = rhs.nrow;
  rhs.x = const_cast<double*>(b);
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  return rhs;
}

// Everything one handle holds.
struct State {
  int n = 0;
  int mtype = 0;
  std::vector<Long> ia, ja;  // 64-bit copies of the analysed pattern
  bool sorted = true;        // columns ascending in every row
  bool factored = false;     // the numerical factor can solve

  // CHOLMOD (mtype 2): one workspace per handle.
  bool cholmod_started = false;
  cholmod_common common{};
  cholmod_factor* L = nullptr;
  cholmod_dense* X = nullptr;  // solve2 workspaces, kept between solves
  cholmod_dense* Y = nullptr;
  cholmod_dense* E = nullptr;

  // UMFPACK (mtypes 6 and 11).
  double control[UMFPACK_CONTROL]{};
  double info[UMFPACK_INFO]{};
  void* symbolic = nullptr;
  void* numeric = nullptr;
  std::vector<Long> wi;
  std::vector<double> w;

  // mtype 6: the upper triangle expanded to both triangles, in compressed
  // columns (the same as compressed rows for a symmetric matrix); full_from[k] is
  // the entry of the caller's upper triangle that entry k of the full pattern takes.
  std::vector<Long> full_p, full_i, full_from;
  std::vector<double> full_x;  // interleaved (re, im), refilled at each factorisation

  // mtype 6: the factor P R A Q = L U copied out of UMFPACK for the blocked solve
  // (the right-hand sides side by side, each factor entry read once per block):
  // the rows of L without its unit diagonal, the columns of U without its
  // diagonal, real and imaginary parts apart, their indices mapped to rows of b
  // (pivot k to row P[k]); the scale of every row of b, the row of x that row
  // P[k] goes to (Q[k]) and the reciprocal of U's diagonal per pivot.
  std::vector<Long> lp, lj, up, ui, row_of_pivot, col_of_pivot, out_pos;
  std::vector<double> lre, lim, ure, uim, dre, dim, rs, row_scale, inv_re, inv_im;
  std::vector<double> blk_re, blk_im;   // n x block width, row-major
  std::vector<unsigned char> blk_live;  // rows of the block not all zero

  // mtype 6, first choice: L D L^T without pivots on a fill-reducing order
  // (up-looking, row k of L at step k). perm[k] is the row of pivot k, pinv its
  // inverse, parent the elimination tree; L's columns (col_p, filled to col_n)
  // serve the factorisation, its rows (pointers row_p) are written into
  // lp/lj/lre/lim and D L^T into up/ui/ure/uim for the solve. UMFPACK is the
  // fallback when a pivot is too small (its analysis made then).
  std::vector<Long> perm, pinv, parent, row_p, col_p, col_n, col_i, flag, pattern;
  std::vector<double> col_re, col_im, y_re, y_im;

  State() { ++g_live; }
  ~State() {
    release_factor();
    if (cholmod_started) cholmod_l_finish(&common);
    --g_live;
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void release_factor() {
    if (cholmod_started) {
      cholmod_l_free_factor(&L, &common);
      cholmod_l_free_dense(&X, &common);
      cholmod_l_free_dense(&Y, &common);
      cholmod_l_free_dense(&E, &common);
    }
    if (mtype == kComplexSymmetric) {
      if (numeric) umfpack_zl_free_numeric(&numeric);
      if (symbolic) umfpack_zl_free_symbolic(&symbolic);
    }
    if (numeric) umfpack_dl_free_numeric(&numeric);
    if (symbolic) umfpack_dl_free_symbolic(&symbolic);
    perm.clear();
    factored = false;
    n = 0;
    mtype = 0;
  }

  void start_cholmod() {
    if (cholmod_started) return;
    cholmod_l_start(&common);
    cholmod_started = true;
    common.print = 0;  // no output of the library
    common.supernodal = CHOLMOD_SUPERNODAL;
    common.final_ll = false;
  }

  // The matrix as CHOLMOD's compressed-column lower triangle (values in place).
  cholmod_sparse sparse_view(const double* a) {
    cholmod_sparse s{};
    s.nrow = s.ncol = std::size_t(n);
    s.nzmax = std::size_t(ia[n]);
    s.p = ia.data();
    s.i = ja.data();
    s.x = const_cast<double*>(a);  // read only: CHOLMOD does not write its input
    s.stype = -1;
    s.itype = CHOLMOD_LONG;
    s.xtype = CHOLMOD_REAL;
    s.dtype = CHOLMOD_DOUBLE;
    s.sorted = sorted;
    s.packed = true;
    return s;
  }

  int cholmod_code() const {
    switch (common.status) {
      case CHOLMOD_OK: return kOk;
      case CHOLMOD_NOT_POSDEF: return kZeroPivot;
      case CHOLMOD_OUT_OF_MEMORY:
      case CHOLMOD_TOO_LARGE: return kNoMemory;
      default: return common.status > 0 ? kOk : kInconsistent;
    }
  }
};

State* state_of(void** pt) { return static_cast<State*>(pt[0]); }

// Checks ia/ja of an n-row matrix: 0-based, non-decreasing pointers, columns in
// range. Sets sorted to whether every row is ascending without repeats.
bool pattern_ok(int n, const int* ia, const int* ja, bool& sorted) {
  if (ia == nullptr || ia[0] != 0) return false;
  sorted = true;
  for (int i = 0; i < n; ++i) {
    if (ia[i + 1] < ia[i]) return false;
    if (ia[i + 1] > ia[i] && ja == nullptr) return false;
    for (int k = ia[i]; k < ia[i + 1]; ++k) {
      if (ja[k] < 0 || ja[k] >= n) return false;
      if (k > ia[i] && ja[k] <= ja[k - 1]) sorted = false;
    }
  }
  return true;
}

bool same_pattern(const State& s, int n, int mtype, const int* ia, const int* ja) {
  if (s.n != n || s.mtype != mtype || !(s.L || s.symbolic || !s.perm.empty())) return false;
  for (int i = 0; i <= n; ++i)
    if (s.ia[i] != ia[i]) return false;
  const Long nnz = s.ia[n];
  for (Long k = 0; k < nnz; ++k)
    if (s.ja[k] != ja[k]) return false;
  return true;
}

// Builds the full pattern of an upper triangle (rows of s.ia/s.ja) and the map
// from its entries to the upper ones. Entries below the diagonal are ignored.
void expand_upper(State& s) {
  const Long n = s.n;
  std::vector<Long> count(std::size_t(n) + 1, 0);
  for (Long r = 0; r < n; ++r)
    for (Long k = s.ia[r]; k < s.ia[r + 1]; ++k) {
      const Long c = s.ja[k];
      if (c < r) continue;
      ++count[std::size_t(r)];
      if (c != r) ++count[std::size_t(c)];
    }
  s.full_p.assign(std::size_t(n) + 1, 0);
  for (Long r = 0; r < n; ++r)
    s.full_p[std::size_t(r) + 1] = s.full_p[std::size_t(r)] + count[std::size_t(r)];
  s.full_i.resize(std::size_t(s.full_p[std::size_t(n)]));
  s.full_from.resize(s.full_i.size());
  std::vector<Long> next(s.full_p.begin(), s.full_p.end() - 1);
  // Row r of the upper triangle is column r of the lower one; walking the rows in
  // order fills every column with ascending row indices when the rows ascend.
  for (Long r = 0; r < n; ++r)
    for (Long k = s.ia[r]; k < s.ia[r + 1]; ++k) {
      const Long c = s.ja[k];
      if (c < r) continue;
      Long& slot = next[std::size_t(c)];  // entry (r, c) in column c
      s.full_i[std::size_t(slot)] = r;
      s.full_from[std::size_t(slot)] = k;
      ++slot;
      if (c != r) {  // its mirror (c, r) in column r
        Long& mirror = next[std::size_t(r)];
        s.full_i[std::size_t(mirror)] = c;
        s.full_from[std::size_t(mirror)] = k;
        ++mirror;
      }
    }
  s.full_x.resize(2 * s.full_i.size());
}

// Copies UMFPACK's complex factor into s for solve_complex_blocked.
int copy_complex_factor(State& s) {
  Long lnz = 0, unz = 0, nrow = 0, ncol = 0, nz_udiag = 0;
  if (umfpack_zl_get_lunz(&lnz, &unz, &nrow, &ncol, &nz_udiag, s.numeric) != UMFPACK_OK) return kInconsistent;
  const std::size_t n = std::size_t(s.n);
  s.lp.resize(n + 1);
  s.lj.resize(std::size_t(lnz));
  s.lre.resize(std::size_t(lnz));
  s.lim.resize(std::size_t(lnz));
  s.up.resize(n + 1);
  s.ui.resize(std::size_t(unz));
  s.ure.resize(std::size_t(unz));
  s.uim.resize(std::size_t(unz));
  s.row_of_pivot.resize(n);
  s.col_of_pivot.resize(n);
  s.dre.resize(n);
  s.dim.resize(n);
  s.rs.resize(n);
  Long do_recip = 0;
  const Long st = umfpack_zl_get_numeric(s.lp.data(), s.lj.data(), s.lre.data(), s.lim.data(), s.up.data(),
                                         s.ui.data(), s.ure.data(), s.uim.data(), s.row_of_pivot.data(),
                                         s.col_of_pivot.data(), s.dre.data(), s.dim.data(), &do_recip,
                                         s.rs.data(), s.numeric);
  if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
  if (st != UMFPACK_OK) return kInconsistent;
  // Drop the diagonals from L's rows and U's columns, in place.
  const auto strip = [n](std::vector<Long>& ptr, std::vector<Long>& idx, std::vector<double>& re,
                         std::vector<double>& im) {
    Long out = 0, start = ptr[0];
    for (std::size_t k = 0; k < n; ++k) {
      const Long end = ptr[k + 1];
      for (Long p = start; p < end; ++p) {
        if (idx[std::size_t(p)] == Long(k)) continue;
        idx[std::size_t(out)] = idx[std::size_t(p)];
        re[std::size_t(out)] = re[std::size_t(p)];
        im[std::size_t(out)] = im[std::size_t(p)];
        ++out;
      }
      start = end;
      ptr[k + 1] = out;
    }
  };
  strip(s.up, s.ui, s.ure, s.uim);
  s.row_scale.resize(n);
  s.out_pos.resize(n);
  s.inv_re.resize(n);
  s.inv_im.resize(n);
  const Long* const slot = s.row_of_pivot.data();
  for (std::size_t k = 0; k < n; ++k) {
    const double r = s.rs[k];
    s.row_scale[k] = do_recip ? r : 1.0 / r;
    s.out_pos[std::size_t(slot[k])] = s.col_of_pivot[k];
    const std::complex<double> inv = 1.0 / std::complex<double>(s.dre[k], s.dim[k]);
    if (!std::isfinite(inv.real()) || !std::isfinite(inv.imag())) return kZeroPivot;
    s.inv_re[k] = inv.real();
    s.inv_im[k] = inv.imag();
  }
  strip(s.lp, s.lj, s.lre, s.lim);
  // The solve keeps pivot k's values in row P[k] of its block (b's own row), so
  // b and x are read and written in their order; the factor's indices follow.
  for (Long& j : s.lj) j = slot[j];
  for (Long& i : s.ui) i = slot[i];
  return kOk;
}

// L U y = P R b, x = Q y for the nrhs interleaved right-hand sides of b, in
// blocks of up to kBlock side by side. Rows of a block that are still all zero
// are passed over (right-hand sides with few entries, as unit currents, leave
// most of the forward solve zero).
void solve_complex_blocked(State& s, int nrhs, const double* b, double* x) {
  constexpr int kBlock = 40;
  constexpr std::size_t kTile = 64;
  const std::size_t n = std::size_t(s.n);
  const int blocks = (nrhs + kBlock - 1) / kBlock;
  const int width = (nrhs + blocks - 1) / blocks;
  s.blk_re.resize(n * std::size_t(width));
  s.blk_im.resize(n * std::size_t(width));
  s.blk_live.resize(n);
  unsigned char* const live = s.blk_live.data();
  double* const xr = s.blk_re.data();
  double* const xi = s.blk_im.data();
  const Long* const lp = s.lp.data();
  const Long* const lj = s.lj.data();
  const double* const lre = s.lre.data();
  const double* const lim = s.lim.data();
  const Long* const up = s.up.data();
  const Long* const ui = s.ui.data();
  const double* const ure = s.ure.data();
  const double* const uim = s.uim.data();
  const Long* const slot = s.row_of_pivot.data();
  for (int first = 0; first < nrhs; first += width) {
    const int w = std::min(width, nrhs - first);
    const std::size_t ws = std::size_t(w);
    // b in and x out in tiles of rows, one right-hand side after the other.
    std::fill_n(live, n, 0);
    for (std::size_t i0 = 0; i0 < n; i0 += kTile) {
      const std::size_t i1 = std::min(n, i0 + kTile);
      for (std::size_t r = 0; r < ws; ++r) {
        const double* in = b + 2 * (std::size_t(first) + r) * n;
        for (std::size_t i = i0; i < i1; ++i) {
          xr[i * ws + r] = in[2 * i] * s.row_scale[i];
          xi[i * ws + r] = in[2 * i + 1] * s.row_scale[i];
          if (in[2 * i] != 0.0 || in[2 * i + 1] != 0.0) live[i] = 1;
        }
      }
    }
    // Forward: row k of L against the rows before it.
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t sk = std::size_t(slot[k]);
      double* tr = xr + sk * ws;
      double* ti = xi + sk * ws;
      for (Long p = lp[k]; p < lp[k + 1]; ++p) {
        const std::size_t j = std::size_t(lj[p]);
        if (!live[j]) continue;
        live[sk] = 1;
        const double cr = lre[p], ci = lim[p];
        const double* yr = xr + j * ws;
        const double* yi = xi + j * ws;
#pragma omp simd
        for (std::size_t r = 0; r < ws; ++r) {
          tr[r] -= cr * yr[r] - ci * yi[r];
          ti[r] -= cr * yi[r] + ci * yr[r];
        }
      }
    }
    // Backward: row k divided by its pivot, then column k of U out of the rows above.
    for (std::size_t k = n; k-- > 0;) {
      const std::size_t sk = std::size_t(slot[k]);
      if (!live[sk]) continue;
      double* yr = xr + sk * ws;
      double* yi = xi + sk * ws;
      const double dr = s.inv_re[k], di = s.inv_im[k];
#pragma omp simd
      for (std::size_t r = 0; r < ws; ++r) {
        const double vr = yr[r], vi = yi[r];
        yr[r] = dr * vr - di * vi;
        yi[r] = dr * vi + di * vr;
      }
      for (Long p = up[k]; p < up[k + 1]; ++p) {
        const std::size_t i = std::size_t(ui[p]);
        live[i] = 1;
        const double cr = ure[p], ci = uim[p];
        double* tr = xr + i * ws;
        double* ti = xi + i * ws;
#pragma omp simd
        for (std::size_t r = 0; r < ws; ++r) {
          tr[r] -= cr * yr[r] - ci * yi[r];
          ti[r] -= cr * yi[r] + ci * yr[r];
        }
      }
    }
    for (std::size_t i0 = 0; i0 < n; i0 += kTile) {
      const std::size_t i1 = std::min(n, i0 + kTile);
      for (std::size_t r = 0; r < ws; ++r) {
        double* out = x + 2 * (std::size_t(first) + r) * n;
        for (std::size_t i = i0; i < i1; ++i) {
          double* v = out + 2 * std::size_t(s.out_pos[i]);
          v[0] = xr[i * ws + r];
          v[1] = xi[i * ws + r];
        }
      }
    }
  }
}

// The elimination tree and the row and column counts of L for the order
// s.perm of the full pattern (full_p, full_i): row pointers into row_p,
// column pointers into col_p.
void ldl_symbolic(State& s) {
  const std::size_t n = std::size_t(s.n);
  s.pinv.resize(n);
  for (std::size_t k = 0; k < n; ++k) s.pinv[std::size_t(s.perm[k])] = Long(k);
  s.parent.assign(n, -1);
  s.flag.assign(n, -1);
  std::vector<Long> colcount(n, 0);
  s.row_p.assign(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    s.flag[k] = Long(k);
    Long rowcount = 0;
    const std::size_t kk = std::size_t(s.perm[k]);
    for (Long p = s.full_p[kk]; p < s.full_p[kk + 1]; ++p) {
      Long i = s.pinv[std::size_t(s.full_i[std::size_t(p)])];
      if (i >= Long(k)) continue;
      for (; s.flag[std::size_t(i)] != Long(k); i = s.parent[std::size_t(i)]) {
        if (s.parent[std::size_t(i)] == -1) s.parent[std::size_t(i)] = Long(k);
        ++colcount[std::size_t(i)];
        ++rowcount;
        s.flag[std::size_t(i)] = Long(k);
      }
    }
    s.row_p[k + 1] = s.row_p[k] + rowcount;
  }
  s.col_p.assign(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) s.col_p[k + 1] = s.col_p[k] + colcount[k];
  const std::size_t lnz = std::size_t(s.row_p[n]);
  s.col_i.resize(lnz);
  s.col_re.resize(lnz);
  s.col_im.resize(lnz);
  s.col_n.resize(n);
  s.pattern.resize(n);
  s.y_re.assign(n, 0.0);
  s.y_im.assign(n, 0.0);
  s.flag.assign(n, -1);
}

// Up-looking L D L^T of the values in full_x (interleaved) on the kept
// analysis. False when a pivot is not above 1e-10 of the size of its row of A
// (the caller falls back to UMFPACK, which pivots).
bool ldl_numeric(State& s) {
  const std::size_t n = std::size_t(s.n);
  const double* const ax = s.full_x.data();
  double* const yr = s.y_re.data();
  double* const yi = s.y_im.data();
  Long* const flag = s.flag.data();
  Long* const pattern = s.pattern.data();
  const std::size_t lnz = std::size_t(s.row_p[n]);
  s.lj.resize(lnz);
  s.lre.resize(lnz);
  s.lim.resize(lnz);
  s.ui.resize(lnz);
  s.ure.resize(lnz);
  s.uim.resize(lnz);
  s.inv_re.resize(n);
  s.inv_im.resize(n);
  std::fill(flag, flag + n, -1);
  for (std::size_t k = 0; k < n; ++k) {
    s.col_n[k] = s.col_p[k];
    const std::size_t kk = std::size_t(s.perm[k]);
    flag[k] = Long(k);
    std::size_t top = n;
    double size = 0.0;
    for (Long p = s.full_p[kk]; p < s.full_p[kk + 1]; ++p) {
      const std::size_t q = std::size_t(p);
      size += std::abs(ax[2 * q]) + std::abs(ax[2 * q + 1]);
      Long i = s.pinv[std::size_t(s.full_i[q])];
      if (i > Long(k)) continue;
      yr[i] += ax[2 * q];
      yi[i] += ax[2 * q + 1];
      std::size_t len = 0;
      for (; flag[std::size_t(i)] != Long(k); i = s.parent[std::size_t(i)]) {
        pattern[len++] = i;
        flag[std::size_t(i)] = Long(k);
      }
      while (len > 0) pattern[--top] = pattern[--len];
    }
    double dr = yr[k], di = yi[k];
    yr[k] = yi[k] = 0.0;
    Long out = s.row_p[k];
    for (; top < n; ++top) {
      const std::size_t i = std::size_t(pattern[top]);
      const double vr = yr[i], vi = yi[i];  // U(i, k) = D(i) L(k, i)
      yr[i] = yi[i] = 0.0;
      const Long end = s.col_n[i];
      for (Long p = s.col_p[i]; p < end; ++p) {
        const std::size_t r = std::size_t(s.col_i[std::size_t(p)]);
        const double cr = s.col_re[std::size_t(p)], ci = s.col_im[std::size_t(p)];
        yr[r] -= cr * vr - ci * vi;
        yi[r] -= cr * vi + ci * vr;
      }
      const double lr = vr * s.inv_re[i] - vi * s.inv_im[i], li = vr * s.inv_im[i] + vi * s.inv_re[i];
      dr -= lr * vr - li * vi;
      di -= lr * vi + li * vr;
      s.col_i[std::size_t(end)] = Long(k);
      s.col_re[std::size_t(end)] = lr;
      s.col_im[std::size_t(end)] = li;
      s.col_n[i] = end + 1;
      const std::size_t o = std::size_t(out++);
      s.lj[o] = Long(i);
      s.lre[o] = lr;
      s.lim[o] = li;
      s.ure[o] = vr;
      s.uim[o] = vi;
    }
    const std::complex<double> inv = 1.0 / std::complex<double>(dr, di);
    if (!(std::abs(dr) + std::abs(di) > 1e-10 * size) || !std::isfinite(inv.real()) ||
        !std::isfinite(inv.imag())) {
      std::fill(yr, yr + n, 0.0);
      std::fill(yi, yi + n, 0.0);
      return false;
    }
    s.inv_re[k] = inv.real();
    s.inv_im[k] = inv.imag();
  }
  // The solve's view: indices to rows of b, P = Q, no row scaling.
  const Long* const slot = s.perm.data();
  for (std::size_t p = 0; p < s.lj.size(); ++p) s.ui[p] = s.lj[p] = slot[s.lj[p]];
  s.lp = s.row_p;
  s.up = s.row_p;
  s.row_of_pivot = s.perm;
  s.row_scale.assign(n, 1.0);
  s.out_pos.resize(n);
  for (std::size_t i = 0; i < n; ++i) s.out_pos[i] = Long(i);
  return true;
}

int factorize_numeric(State& s, const double* a) {
  s.factored = false;
  if (s.mtype == kComplexSymmetric) {
    for (std::size_t k = 0; k < s.full_from.size(); ++k) {
      const std::size_t from = std::size_t(s.full_from[k]);
      s.full_x[2 * k] = a[2 * from];
      s.full_x[2 * k + 1] = a[2 * from + 1];
    }
    if (ldl_numeric(s)) {
      s.factored = true;
      return kOk;
    }
    if (s.symbolic == nullptr) {
      umfpack_zl_defaults(s.control);
      s.control[UMFPACK_PRL] = 0;
      s.control[UMFPACK_STRATEGY] = UMFPACK_STRATEGY_SYMMETRIC;
      s.control[UMFPACK_IRSTEP] = 0;
      const Long st = umfpack_zl_symbolic(s.n, s.n, s.full_p.data(), s.full_i.data(), s.full_x.data(),
                                          nullptr, &s.symbolic, s.control, s.info);
      if (st != UMFPACK_OK) return st == UMFPACK_ERROR_out_of_memory ? kNoMemory : kInconsistent;
    }
    if (s.numeric) umfpack_zl_free_numeric(&s.numeric);
    const Long st = umfpack_zl_numeric(s.full_p.data(), s.full_i.data(), s.full_x.data(), nullptr, s.symbolic,
                                       &s.numeric, s.control, s.info);
    if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
    if (st != UMFPACK_OK) return st > 0 ? kZeroPivot : kInconsistent;
    const int code = copy_complex_factor(s);
    umfpack_zl_free_numeric(&s.numeric);  // the copy is what solves
    s.factored = code == kOk;
    return code;
  }
  if (s.mtype == kSpd) {
    cholmod_sparse view = s.sparse_view(a);
    cholmod_l_factorize(&view, s.L, &s.common);
    const int code = s.cholmod_code();
    s.factored = code == kOk;
    return code;
  }
  if (s.numeric) umfpack_dl_free_numeric(&s.numeric);
  const Long st = umfpack_dl_numeric(s.ia.data(), s.ja.data(), a, s.symbolic, &s.numeric, s.control, s.info);
  if (st == UMFPACK_OK) {
    s.factored = true;
    return kOk;
  }
  if (st == UMFPACK_WARNING_singular_matrix) return kZeroPivot;
  if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
  return st > 0 ? kZeroPivot : kInconsistent;  // other warnings: a zero or tiny pivot
}

// Phase 12 into s (which holds nothing on entry).
int analyse_and_factorize(State& s, int mtype, int n, const double* a, const int* ia, const int* ja,
                          bool sorted) {
  if (mtype != kSpd && !sorted) return kInconsistent;  // UMFPACK needs ascending rows
  const Long nnz = ia[n];
  s.ia.assign(ia, ia + n + 1);
  s.ja.assign(ja, ja + nnz);
  s.n = n;
  s.mtype = mtype;
  s.sorted = sorted;
  if (mtype == kSpd) {
    s.start_cholmod();
    cholmod_sparse view = s.sparse_view(a);
    s.L = cholmod_l_analyze(&view, &s.common);
    if (s.L == nullptr) {
      const int code = s.cholmod_code();
      return code == kOk ? kInconsistent : code;
    }
  } else if (mtype == kComplexSymmetric) {
    expand_upper(s);
    s.start_cholmod();
    cholmod_sparse view = s.sparse_view(nullptr);  // the pattern of the lower triangle
    view.xtype = CHOLMOD_PATTERN;
    s.perm.resize(std::size_t(n));
    if (!cholmod_l_amd(&view, nullptr, 0, s.perm.data(), &s.common)) {
      const int code = s.cholmod_code();
      return code == kOk ? kInconsistent : code;
    }
    ldl_symbolic(s);
  } else {
    umfpack_dl_defaults(s.control);
    s.control[UMFPACK_PRL] = 0;
    const Long st = umfpack_dl_symbolic(n, n, s.ia.data(), s.ja.data(), a, &s.symbolic, s.control, s.info);
    if (st != UMFPACK_OK) return st == UMFPACK_ERROR_out_of_memory ? kNoMemory : kInconsistent;
    s.wi.resize(std::size_t(n));
    s.w.resize(std::size_t(5) * n);
  }
  return factorize_numeric(s, a);
}

int solve(State& s, int n, int nrhs, const double* a, const double* b, double* x) {
  if (!s.factored || n != s.n || nrhs < 1 || b == nullptr || x == nullptr) return kInconsistent;
  if (s.mtype == kSpd) {
    cholmod_dense rhs = dense_view(n, nrhs, b);
    if (!cholmod_l_solve2(CHOLMOD_A, s.L, &rhs, nullptr, &s.X, nullptr, &s.Y, &s.E, &s.common))
      return s.cholmod_code() == kOk ? kInconsistent : s.cholmod_code();
    std::copy_n(static_cast<const double*>(s.X->x), std::size_t(n) * nrhs, x);
    return kOk;
  }
  if (s.mtype == kComplexSymmetric) {
    solve_complex_blocked(s, nrhs, b, x);  // reads only the copied factor
    return kOk;
  }
  if (a == nullptr) return kInconsistent;  // iterative refinement reads A
  for (int k = 0; k < nrhs; ++k) {
    const std::size_t off = std::size_t(k) * n;
    const Long st = umfpack_dl_wsolve(UMFPACK_At, s.ia.data(), s.ja.data(), a, x + off, b + off, s.numeric,
                                      s.control, s.info, s.wi.data(), s.w.data());
    if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
    if (st < 0) return kInconsistent;
    if (st == UMFPACK_WARNING_singular_matrix) return kZeroPivot;
  }
  return kOk;
}

int run(void** pt, int maxfct, int mnum, int mtype, int phase, int n, const double* a, const int* ia,
        const int* ja, int nrhs, double* b, double* x) {
  if (pt == nullptr) return kInconsistent;
  if (phase == -1) {
    delete state_of(pt);
    pt[0] = nullptr;
    return kOk;
  }
  if (maxfct != 1 || mnum != 1 || n < 1) return kInconsistent;
  if (phase == 33) {
    State* s = state_of(pt);
    return s ? solve(*s, n, nrhs, a, b, x) : kInconsistent;
  }
  if (phase != 12 && phase != 22) return kInconsistent;
  if (mtype != kSpd && mtype != kComplexSymmetric && mtype != kUnsymmetric) return kInconsistent;
  bool sorted = true;
  if (a == nullptr || !pattern_ok(n, ia, ja, sorted)) return kInconsistent;
  if (pt[0] == nullptr) pt[0] = new State;
  State& s = *state_of(pt);
  if (phase == 22 && same_pattern(s, n, mtype, ia, ja)) return factorize_numeric(s, a);
  s.release_factor();
  return analyse_and_factorize(s, mtype, n, a, ia, ja, sorted);
}

}  // namespace

void PARDISO(void** pt, const int& maxfct, const int& mnum, const int& mtype, const int& phase, const int& n,
             const double* a, const int* ia, const int* ja, const int* /*perm*/, const int& nrhs,
             int* /*iparm*/, const int& /*msglvl*/, double* b, double* x, int& error) {
  // CHOLMOD's own regions and both solvers' BLAS within the caller's threads.
  const MPARALLEL::TLIBRARYTHREADS threads;
  // A failed allocation becomes the status, in a parallel region too.
  const out_of_memory::CatchesBadAlloc catches;
  try {
    error = run(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, nrhs, b, x);
  } catch (const std::bad_alloc&) { error = kNoMemory; } catch (const std::length_error&) {
    error = kNoMemory;
  }
}

long live_states() { return g_live.load(); }

double factor_bytes(void* const* pt) {
  const State* s = pt ? static_cast<const State*>(pt[0]) : nullptr;
  if (s == nullptr || s->mtype != kSpd || s->L == nullptr) return 0.0;
  const cholmod_factor& L = *s->L;
  const double index = sizeof(Long);
  if (L.is_super)
    return 8.0 * double(L.xsize) + index * (double(L.ssize) + 3.0 * double(L.nsuper) + 2.0 * L.n);
  return 8.0 * double(L.nzmax) + index * (double(L.nzmax) + 6.0 * L.n);
}

bool copy_analysis(void* const* from, void** to, int& error) {
  error = kOk;
  const State* s = from ? static_cast<const State*>(from[0]) : nullptr;
  if (s == nullptr || s->mtype != kSpd || s->L == nullptr || to == nullptr || to[0] != nullptr) return false;
  const MPARALLEL::TLIBRARYTHREADS threads;
  const out_of_memory::CatchesBadAlloc catches;
  try {
    auto t = std::make_unique<State>();
    t->n = s->n;
    t->mtype = s->mtype;
    t->ia = s->ia;
    t->ja = s->ja;
    t->sorted = s->sorted;
    t->start_cholmod();
    t->L = cholmod_l_copy_factor(s->L, &t->common);
    if (t->L == nullptr) {
      error = t->cholmod_code() == kOk ? kNoMemory : t->cholmod_code();
      return false;
    }
    to[0] = t.release();
    return true;
  } catch (const std::bad_alloc&) { error = kNoMemory; } catch (const std::length_error&) {
    error = kNoMemory;
  }
  return false;
}

// The CHOLMOD workspace of solves with another handle's factor.
struct TSOLVEWORK::Impl {
  cholmod_common common{};
  cholmod_dense* X = nullptr;
  cholmod_dense* Y = nullptr;
  cholmod_dense* E = nullptr;
  Impl() {
    cholmod_l_start(&common);
    common.print = 0;
  }
  ~Impl() {
    cholmod_l_free_dense(&X, &common);
    cholmod_l_free_dense(&Y, &common);
    cholmod_l_free_dense(&E, &common);
    cholmod_l_finish(&common);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

TSOLVEWORK::TSOLVEWORK() : impl(nullptr) {}
TSOLVEWORK::~TSOLVEWORK() { delete impl; }

void solve_with(void* const* pt, TSOLVEWORK& work, int n, int nrhs, const double* b, double* x, int& error) {
  const MPARALLEL::TLIBRARYTHREADS threads;
  const out_of_memory::CatchesBadAlloc catches;
  try {
    const State* s = pt ? static_cast<const State*>(pt[0]) : nullptr;
    if (s == nullptr || s->mtype != kSpd || !s->factored || n != s->n || nrhs < 1 || b == nullptr ||
        x == nullptr) {
      error = kInconsistent;
      return;
    }
    if (work.impl == nullptr) work.impl = new TSOLVEWORK::Impl;
    TSOLVEWORK::Impl& w = *work.impl;
    cholmod_dense rhs = dense_view(n, nrhs, b);
    // The factor is only read by the solve; CHOLMOD takes it as non-const.
    if (!cholmod_l_solve2(CHOLMOD_A, s->L, &rhs, nullptr, &w.X, nullptr, &w.Y, &w.E, &w.common)) {
      const int code = w.common.status == CHOLMOD_OUT_OF_MEMORY ? kNoMemory : kInconsistent;
      error = code;
      return;
    }
    std::copy_n(static_cast<const double*>(w.X->x), std::size_t(n) * nrhs, x);
    error = kOk;
  } catch (const std::bad_alloc&) { error = kNoMemory; } catch (const std::length_error&) {
    error = kNoMemory;
  }
}

}  // namespace MDIRECTSOLVER
