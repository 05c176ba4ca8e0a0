// Iterative solve of dense systems: row-scaled compressed copy, ILUT, BiCGSTAB.
#include "numerics/memsparsesolver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "driver/fortran_format.hpp"
#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "numerics/bcgstab.hpp"
#include "numerics/ilut.hpp"
#include "numerics/sparse_formats.hpp"

namespace MEMSPARSESOLVER {

bool UseLU = true;
std::vector<double> a;
std::vector<int> ja;
std::vector<int> ia;
std::vector<double> CooVal;
std::vector<int> CooRow;
std::vector<int> CooCol;
int NNZLast = 0;
int NRLast = 0;
std::vector<int> ZeroDiag;
std::vector<double> alu;
std::vector<int> jlu;
std::vector<int> ju;
int lfil = 0;
double droptol = 1e-5;

namespace {

// Solver state of this thread: parameters, work array and warm start.
struct TSolverState {
  int ipar[16] = {};
  double fpar[16] = {};
  std::vector<double> wk;     // 8 NR: BiCGSTAB work array, ILUT real work array
  std::vector<double> guess;  // NR: start of the next solve
};
thread_local TSolverState tl_state;

constexpr double kZeroDiagonal = double(1e-25f);

inline double at(const double* A, int NR, int i, int j) {
  return A[std::size_t(j) * std::size_t(NR) + std::size_t(i)];
}

// True when every stored triplet position of the last preparation holds a
// non-zero entry of A; with equal order and count the pattern is then the same.
bool same_pattern(const double* A, int NR, std::int64_t nnz) {
  if (NRLast != NR || NNZLast != nnz || CooRow.size() != std::size_t(nnz)) return false;
  for (std::size_t k = 0; k < CooRow.size(); ++k) {
    if (at(A, NR, CooRow[k], CooCol[k]) == 0.0) return false;
  }
  return true;
}

}  // namespace

void ITEPREPARE(double* A, int NR, int& IErr) {
  IErr = 0;
  const std::size_t nr = NR > 0 ? std::size_t(NR) : 0;

  // Count the entries and fix zero diagonals, columns shared out over threads.
  std::int64_t offdiag = 0;
  ZeroDiag.clear();
  for (int i = 0; i < NR; ++i) {
    if (A[std::size_t(i) * nr + std::size_t(i)] == 0.0) ZeroDiag.push_back(i);
  }
  {
    MPARALLEL::TTHREADMODEGUARD threads(2);
#pragma omp parallel for schedule(static) reduction(+ : offdiag) if (threads.parallel())
    for (int j = 0; j < NR; ++j) {
      double* col = A + std::size_t(j) * nr;
      std::int64_t c = 0;
      for (int i = 0; i < NR; ++i) {
        if (i != j && col[i] != 0.0) ++c;
      }
      if (col[j] == 0.0) col[j] = kZeroDiagonal;
      offdiag += c;
    }
  }
  const std::int64_t nnz64 = std::int64_t(nr) + offdiag;
  const std::int64_t lfil64 = NR > 0 ? std::min<std::int64_t>(NR, (nnz64 + NR - 1) / NR + 10) : 0;
  const std::int64_t iwk64 = 2 * lfil64 * std::int64_t(nr) + 3;
  if (nnz64 > std::numeric_limits<int>::max() || iwk64 > std::numeric_limits<int>::max()) {
    units::write_line(units::kConsole,
                      ffmt::list_item(kSizeOverflow) + ffmt::list_item(" preconditioner error"));
    IErr = -1;
    return;
  }
  const int nnz = int(nnz64);

  a.assign(std::size_t(nnz), 0.0);
  ja.assign(std::size_t(nnz), 0);
  ia.assign(nr + 1, 0);
  TSolverState& st = tl_state;
  st.wk.assign(8 * nr, 0.0);
  st.guess.assign(nr, 0.0);
  st.ipar[1] = 1;       // left preconditioning
  st.ipar[2] = 2;       // residual against the norm of the right-hand side
  st.ipar[3] = 8 * NR;  // size of wk
  st.ipar[4] = 15;      // Krylov size (not read by BiCGSTAB)
  st.ipar[5] = 1000;    // at most 1000 matrix-vector products
  st.fpar[0] = 1e-9;
  st.fpar[1] = 1e-12;

  if (same_pattern(A, NR, nnz)) {
    for (std::size_t k = 0; k < CooVal.size(); ++k) {
      CooVal[k] = at(A, NR, CooRow[k], CooCol[k]) / at(A, NR, CooRow[k], CooRow[k]);
    }
  } else {
    CooVal.assign(std::size_t(nnz), 0.0);
    CooRow.assign(std::size_t(nnz), 0);
    CooCol.assign(std::size_t(nnz), 0);
    std::size_t k = 0;
    for (int i = 0; i < NR; ++i) {
      const double d = at(A, NR, i, i);
      for (int j = 0; j < NR; ++j) {
        const double v = at(A, NR, i, j);
        if (v != 0.0) {
          CooVal[k] = v / d;
          CooRow[k] = i;
          CooCol[k] = j;
          ++k;
        }
      }
    }
  }
  COOCSR(NR, nnz, CooVal.data(), CooRow.data(), CooCol.data(), a.data(), ja.data(), ia.data());
  NNZLast = nnz;
  NRLast = NR;

  droptol = 1e-5;
  lfil = int(lfil64);
  int iwk = int(iwk64);
  alu.assign(std::size_t(iwk), 0.0);
  jlu.assign(std::size_t(iwk), 0);
  ju.assign(nr + 1, 0);
  std::vector<int> jw(2 * nr);
  int ierr = 0;
  ILUT(NR, a.data(), ja.data(), ia.data(), lfil, droptol, alu.data(), jlu.data(), ju.data(), iwk,
       st.wk.data(), jw.data(), ierr);
  if (ierr != 0) {
    units::write_line(units::kConsole, ffmt::list_item(ierr) + ffmt::list_item(" preconditioner error"));
    IErr = -1;
  }
}

double RESIDUALRATIO(const double* A, int NR, const double* B, const double* X) {
  // r = B - A X, each row summed in twice the working precision: the products
  // split exactly by fma and the sums by two-sum, their rounding errors summed
  // apart (the doubled-precision dot product of Ogita, Rump and Oishi, 2005). A
  // large X whose products cancel (an inconsistent system) then keeps B's digits
  // in r instead of losing them to rounding. `mag` is the sum of the terms'
  // moduli, which bounds what is left of the rounding.
  const std::size_t nr = NR > 0 ? std::size_t(NR) : 0;
  std::vector<double> sum(B, B + nr), err(nr, 0.0), mag(nr, 0.0);
  auto subtract = [&](std::size_t i, double aij, double xj) {
    const double p = aij * xj;
    const double pe = std::fma(aij, xj, -p);  // aij xj = p + pe exactly
    const double t = sum[i] - p;
    const double z = t - sum[i];
    err[i] += ((sum[i] - (t - z)) - (p + z)) - pe;  // sum - p = t + this exactly
    sum[i] = t;
    mag[i] += std::fabs(p);
  };
  for (int j = 0; j < NR; ++j) {
    const double* col = A + std::size_t(j) * nr;
    const double xj = X[j];
    for (std::size_t i = 0; i < nr; ++i) subtract(i, col[i], xj);
  }
  for (int i : ZeroDiag) subtract(std::size_t(i), -kZeroDiagonal, X[i]);  // the caller's diagonal was 0
  double rn = 0.0, bn = 0.0, mn = 0.0;
  for (std::size_t i = 0; i < nr; ++i) {
    const double r = sum[i] + err[i];
    rn += r * r;
    bn += B[i] * B[i];
    mn += (mag[i] + std::fabs(B[i])) * (mag[i] + std::fabs(B[i]));
  }
  if (!std::isfinite(rn) || !std::isfinite(mn)) return std::numeric_limits<double>::infinity();
  // Bound of the rounding left in each row: u |r| + gamma_k^2 mag with k terms,
  // unit roundoff u and gamma_k = k u / (1 - k u); taken with a margin of 2.
  const double u = std::numeric_limits<double>::epsilon() / 2.0;
  const double k = double(nr) + 2.0;
  const double gamma = k * u / (1.0 - k * u);
  const double bound = 2.0 * (u * std::sqrt(rn) + gamma * gamma * std::sqrt(mn));
  const double upper = std::sqrt(rn) + bound;
  if (upper == 0.0) return 0.0;
  return upper / std::sqrt(bn);  // +inf for a zero B with a non-zero residual
}

void ITESOLVE(const double* A, int NR, double* B, int& IErr) {
  const std::size_t nr = NR > 0 ? std::size_t(NR) : 0;
  TSolverState& st = tl_state;
  std::vector<double> rhs(nr), sol(nr);
  for (int i = 0; i < NR; ++i) rhs[i] = B[i] / at(A, NR, i, i);

  RUNRC(NR, rhs.data(), sol.data(), st.ipar, st.fpar, st.wk.data(), st.guess.data(), a.data(), ja.data(),
        ia.data(), alu.data(), jlu.data(), ju.data(), BCGSTAB);

  // The solution counts only when it solves the caller's system: the residual
  // of the scaled rows says little when a tiny diagonal scaled one of them up.
  bool finite = true;
  for (int i = 0; i < NR; ++i) finite = finite && std::isfinite(sol[i]);
  const double ratio = finite ? RESIDUALRATIO(A, NR, B, sol.data()) : 0.0;
  IErr = 0;
  int code = 0;
  if (!finite) {
    code = st.ipar[0] != 0 ? st.ipar[0] : kNonFiniteResult;
  } else if (!(ratio <= kAcceptedResidual)) {
    code = st.ipar[0] != 0 ? st.ipar[0] : kResidualTooLarge;
  }
  if (code != 0) {
    IErr = -1;
    units::write_line(units::kConsole, ffmt::list_item("solver error code") + ffmt::list_item(code));
  }
  for (int i = 0; i < NR; ++i) {
    B[i] = sol[i];
    st.guess[i] = sol[i];
  }
}

}  // namespace MEMSPARSESOLVER
