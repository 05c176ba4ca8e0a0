// The direct sparse solver layer on CHOLMOD (mtype 2) and UMFPACK (mtypes 6 and 11).
#include "sparse/direct_solver.hpp"

#include <suitesparse/cholmod.h>
#include <suitesparse/umfpack.h>

#include <algorithm>
#include <atomic>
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
    if (st == UMFPACK_OK) {
      s.factored = true;
      return kOk;
    }
    if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
    return st > 0 ? kZeroPivot : kInconsistent;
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
    s.wi.resize(std::size_t(n));
    s.w.resize(std::size_t(4) * n);  // complex solve without iterative refinement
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
    // UMFPACK_A: the matrix itself (UMFPACK_At would conjugate it). Without
    // iterative refinement the solve reads only the factor.
    for (int k = 0; k < nrhs; ++k) {
      const std::size_t off = std::size_t(2) * std::size_t(k) * n;
      const Long st = umfpack_zl_wsolve(UMFPACK_A, s.full_p.data(), s.full_i.data(), s.full_x.data(), nullptr,
                                        x + off, nullptr, b + off, nullptr, s.numeric, s.control, s.info,
                                        s.wi.data(), s.w.data());
      if (st == UMFPACK_ERROR_out_of_memory) return kNoMemory;
      if (st < 0) return kInconsistent;
      if (st == UMFPACK_WARNING_singular_matrix) return kZeroPivot;
    }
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
