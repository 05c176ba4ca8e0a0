// The direct sparse solver layer on CHOLMOD (mtype 2) and UMFPACK (mtypes 6 and 11).
#include "sparse/direct_solver.hpp"

#include <suitesparse/cholmod.h>
#include <suitesparse/umfpack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "driver/mparallel.hpp"

namespace MDIRECTSOLVER {

namespace {

using Long = SuiteSparse_long;

constexpr int kOk = 0;
constexpr int kInconsistent = -1;
constexpr int kNoMemory = -2;
constexpr int kZeroPivot = -4;

constexpr int kSpd = 2;
constexpr int kComplexSymmetric = 6;
constexpr int kUnsymmetric = 11;

std::atomic<long> g_live{0};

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
  if (s.n != n || s.mtype != mtype || !(s.L || s.symbolic)) return false;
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

// Copies UMFPACK's complex factor into s for solve_complex_blocked. With
// symmetric pivots (P = Q, as the symmetric strategy chooses for these
// matrices) L follows from U: P R A P^T = L U with A = A^T gives
// L(k, j) = r_k U(j, k) / (r_j U(j, j)), r the row scales of the pivots, so only
// U is copied out (the copy of L, rows built by a transposition, costs as much
// as the solves). Otherwise L is copied as well.
int copy_complex_factor(State& s) {
  Long lnz = 0, unz = 0, nrow = 0, ncol = 0, nz_udiag = 0;
  if (umfpack_zl_get_lunz(&lnz, &unz, &nrow, &ncol, &nz_udiag, s.numeric) != UMFPACK_OK) return kInconsistent;
  const std::size_t n = std::size_t(s.n);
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
  Long st = umfpack_zl_get_numeric(nullptr, nullptr, nullptr, nullptr, s.up.data(), s.ui.data(), s.ure.data(),
                                   s.uim.data(), s.row_of_pivot.data(), s.col_of_pivot.data(), s.dre.data(),
                                   s.dim.data(), &do_recip, s.rs.data(), s.numeric);
  if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
  if (st != UMFPACK_OK) return kInconsistent;
  const bool symmetric_pivots = s.row_of_pivot == s.col_of_pivot;
  if (!symmetric_pivots) {
    s.lp.resize(n + 1);
    s.lj.resize(std::size_t(lnz));
    s.lre.resize(std::size_t(lnz));
    s.lim.resize(std::size_t(lnz));
    st = umfpack_zl_get_numeric(s.lp.data(), s.lj.data(), s.lre.data(), s.lim.data(), nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                s.numeric);
    if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
    if (st != UMFPACK_OK) return kInconsistent;
  }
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
  if (symmetric_pivots) {
    s.lp = s.up;
    s.lj.assign(s.ui.begin(), s.ui.end());
    s.lre.resize(s.ure.size());
    s.lim.resize(s.uim.size());
    for (std::size_t k = 0; k < n; ++k) {
      const double rk = s.row_scale[std::size_t(slot[k])];
      for (Long p = s.up[k]; p < s.up[k + 1]; ++p) {
        const std::size_t j = std::size_t(s.ui[std::size_t(p)]);
        const std::complex<double> l = std::complex<double>(s.ure[std::size_t(p)], s.uim[std::size_t(p)]) *
                                       std::complex<double>(s.inv_re[j], s.inv_im[j]) *
                                       (rk / s.row_scale[std::size_t(slot[j])]);
        s.lre[std::size_t(p)] = l.real();
        s.lim[std::size_t(p)] = l.imag();
      }
    }
  } else {
    strip(s.lp, s.lj, s.lre, s.lim);
  }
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

int factorize_numeric(State& s, const double* a) {
  s.factored = false;
  if (s.mtype == kComplexSymmetric) {
    for (std::size_t k = 0; k < s.full_from.size(); ++k) {
      const std::size_t from = std::size_t(s.full_from[k]);
      s.full_x[2 * k] = a[2 * from];
      s.full_x[2 * k + 1] = a[2 * from + 1];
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
    umfpack_zl_defaults(s.control);
    s.control[UMFPACK_PRL] = 0;
    s.control[UMFPACK_STRATEGY] = UMFPACK_STRATEGY_SYMMETRIC;
    s.control[UMFPACK_IRSTEP] = 0;
    const Long st = umfpack_zl_symbolic(n, n, s.full_p.data(), s.full_i.data(), s.full_x.data(), nullptr,
                                        &s.symbolic, s.control, s.info);
    if (st != UMFPACK_OK) return st == UMFPACK_ERROR_out_of_memory ? kNoMemory : kInconsistent;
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
    cholmod_dense rhs{};
    rhs.nrow = std::size_t(n);
    rhs.ncol = std::size_t(nrhs);
    rhs.nzmax = rhs.nrow * rhs.ncol;
    rhs.d = rhs.nrow;
    rhs.x = const_cast<double*>(b);  // read only
    rhs.xtype = CHOLMOD_REAL;
    rhs.dtype = CHOLMOD_DOUBLE;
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
  try {
    error = run(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, nrhs, b, x);
  } catch (const std::bad_alloc&) { error = kNoMemory; } catch (const std::length_error&) {
    error = kNoMemory;
  }
}

long live_states() { return g_live.load(); }

}  // namespace MDIRECTSOLVER
