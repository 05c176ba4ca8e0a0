// BiCGSTAB by reverse communication (van der Vorst, SIAM J. Sci. Stat. Comput.
// 13 (1992) 631-644), in the request protocol of the SPARSKIT iterative solvers.
#include "numerics/bcgstab.hpp"

#include <cmath>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "numerics/blas_lapack.hpp"
#include "numerics/ilut.hpp"
#include "numerics/sparse_formats.hpp"

namespace {

// Preconditioning flags of the solve running on this thread.
thread_local bool tl_left = false;
thread_local bool tl_right = false;

// Breakdown test: passes for a finite non-zero d whose reciprocal has its sign.
bool breakdown(double d, int* ipar) {
  // An infinite d has the reciprocal 0 and a NaN fails every comparison, so both fall through to
  // status -9; only an exact zero, of either sign, gives -3.
  if ((d > 0.0 && 1.0 / d > 0.0) || (d < 0.0 && 1.0 / d < 0.0)) return false;
  ipar[0] = (d == 0.0) ? -3 : -9;
  return true;
}

// A NaN element compares unequal to 0, so a vector holding one does not count as zero.
bool all_zero(int n, const double* x) {
  for (int i = 0; i < n; ++i) {
    if (x[i] != 0.0) return false;
  }
  return true;
}

double norm2(int n, const double* x) { return std::sqrt(DISTDOT(n, x, 1, x, 1)); }

// Stopping test after an iteration (all modes but 999). r: residual, delx: the
// iteration's update. True ends the solve.
bool stop_test(int n, int* ipar, double* fpar, const double* r, const double* delx) {
  if (ipar[10] == 1) return true;
  // The limit is tested before the norms are computed, so on status -1 fpar[4] and fpar[5] still
  // hold earlier values.
  if (ipar[5] > 0 && ipar[6] >= ipar[5]) {
    ipar[0] = -1;
    return true;
  }
  fpar[4] = norm2(n, r);
  fpar[10] += 2.0 * n;
  if (ipar[2] < 0) {
    fpar[5] = norm2(n, delx);
    fpar[10] += 2.0 * n;
    // The product count is 1 after the initial residual and grows by 2 per iteration: 3 at the
    // first test, 5 at the second. So only the first update sets the reference norm and, in mode
    // -1, the target; mode -2 has already taken its target from rhs.
    if (ipar[6] <= 4) {
      fpar[2] = fpar[5];
      if (ipar[2] == -1) fpar[3] = fpar[0] * fpar[5] + fpar[1];
    }
  } else {
    fpar[5] = fpar[4];
  }
  // A NaN norm fails this comparison and ends the solve too; TIDYCG then finds fpar[5] <= fpar[3]
  // false and reports -10.
  if (fpar[5] > fpar[3]) {
    ipar[10] = 0;
    return false;
  }
  ipar[10] = 1;
  return true;
}

}  // namespace

double DISTDOT(int n, const double* x, int incx, const double* y, int incy) {
  return ddot_(&n, x, &incx, y, &incy);
}

void TIDYCG(int n, int* ipar, double* fpar, double* sol, const double* delx) {
  // The closing preconditioner request overwrites ipar[0], so a status saved in ipar[11] takes
  // precedence. Otherwise a positive ipar[0] is just the last request number, and the outcome is
  // worked out from the flags, norms and counts.
  if (ipar[11] != 0) {
    ipar[0] = ipar[11];
  } else if (ipar[0] > 0) {
    if ((ipar[2] == 999 && ipar[10] == 1) || fpar[5] <= fpar[3]) {
      ipar[0] = 0;
    } else if (ipar[5] > 0 && ipar[6] >= ipar[5]) {
      ipar[0] = -1;
    } else {
      ipar[0] = -10;
    }
  }
  // Products spent on initial residuals are left out. A drop from 1 to 1e-6 with 7 products, 1 of
  // them initial, gives 6 / 6 = 1 digit per product.
  if (fpar[2] > 0.0 && fpar[5] > 0.0 && ipar[6] > ipar[12]) {
    fpar[6] = std::log10(fpar[2] / fpar[5]) / double(ipar[6] - ipar[12]);
  } else {
    fpar[6] = 0.0;
  }
  for (int i = 0; i < n; ++i) sol[i] += delx[i];
}

// Each request is a return, and the next call jumps to the label numbered in ipar[9]. Locals do
// not survive this, so whatever is needed later is kept in ipar, fpar, w or the two thread-local
// flags, and the caller must not disturb it between calls.
void BCGSTAB(int n, const double* rhs, double* sol, int* ipar, double* fpar, double* w) {
  double* const w1 = w;          // initial guess, then the shadow residual r0~
  double* const w2 = w + n;      // residual r
  double* const w3 = w + 2 * n;  // s = r - alpha v
  double* const w4 = w + 3 * n;  // t = (M^-1) A s
  double* const w5 = w + 4 * n;  // v = (M^-1) A p
  double* const w6 = w + 5 * n;  // search direction p
  double* const w7 = w + 6 * n;  // request output; the iteration's update
  double* const w8 = w + 7 * n;  // accumulated update
  double* const w9 = w + 8 * n;  // mode 999: copy of w8 for the caller's test
  const int o1 = 0, o3 = 2 * n, o4 = 3 * n, o5 = 4 * n, o6 = 5 * n, o7 = 6 * n, o8 = 7 * n;
  bool& lp = tl_left;
  bool& rp = tl_right;
  double alpha = 0.0, omega = 0.0, d = 0.0, rho = 0.0, beta = 0.0;
  bool restart_defaults = false;

  if (ipar[0] > 0) {
    switch (ipar[9]) {
      case 1: goto r1;
      case 2: goto r2;
      case 3: goto r3;
      case 4: goto r4;
      case 5: goto r5;
      case 6: goto r6;
      case 7: goto r7;
      case 8: goto r8;
      case 9: goto r9;
      case 10: goto r10;
      // An unknown resume point starts a new solve, in which unusable tolerances are replaced by
      // defaults instead of being refused.
      default: restart_defaults = true; break;
    }
  } else if (ipar[0] < 0) {
    goto finish;
  }

  // Start of a solve.
  {
    const int minlen = (ipar[2] == 999) ? 9 * n : 8 * n;
    if (ipar[3] < minlen) {
      ipar[3] = minlen;
      ipar[0] = -2;
      return;
    }
    lp = ipar[1] == 1 || ipar[1] > 2;
    rp = ipar[1] >= 2;
    if (ipar[2] == 0) ipar[2] = 1;
    for (int k = 6; k <= 12; ++k) ipar[k] = 0;
    // Stated as conditions that must hold, so a NaN tolerance is rejected as well.
    const bool valid = fpar[0] >= 0.0 && fpar[0] < 1.0 && fpar[1] >= 0.0 &&
                       !(fpar[0] == 0.0 && fpar[1] == 0.0);
    if (!valid) {
      if (!restart_defaults) {
        ipar[0] = -4;
        return;
      }
      fpar[0] = 1e-6;
      fpar[1] = 1e-16;
    }
    for (int k = 2; k <= 9; ++k) fpar[k] = 0.0;
    if (fpar[10] < 0.0) fpar[10] = 0.0;
    for (int i = 0; i < 8 * n; ++i) w[i] = 0.0;
    // The first request multiplies A by the initial guess, from w1 into w2, so that r1 can form
    // rhs - A x0.
    for (int i = 0; i < n; ++i) w1[i] = sol[i];
    ipar[0] = 1;
    ipar[7] = o1;
    ipar[8] = n;
    ipar[9] = 1;
    return;
  }

r1:
  ipar[6] += 1;
  ipar[12] += 1;
  for (int i = 0; i < n; ++i) w1[i] = rhs[i] - w2[i];
  fpar[10] += n;
  if (lp) {
    ipar[0] = 3;  // offsets stay: w1 -> w2
    ipar[9] = 2;
    return;
  }
r2:
  if (lp) {
    for (int i = 0; i < n; ++i) {
      w1[i] = w2[i];
      w6[i] = w2[i];
    }
  } else {
    for (int i = 0; i < n; ++i) {
      w2[i] = w1[i];
      w6[i] = w1[i];
    }
  }
  // w1 and w2 are still equal here, so one product gives both the first rho and the squared
  // residual norm: for (3, 4), rho is 25 and the norm 5.
  fpar[6] = DISTDOT(n, w1, 1, w1, 1);
  fpar[10] += 2.0 * n;
  fpar[4] = std::sqrt(fpar[6]);
  fpar[2] = fpar[4];
  if (ipar[2] == 2 || ipar[2] == -2) {
    fpar[3] = fpar[0] * norm2(n, rhs) + fpar[1];
    fpar[10] += 2.0 * n;
  } else if (ipar[2] != 999) {
    fpar[3] = fpar[0] * fpar[2] + fpar[1];
  }
  // Negative modes test the size of an update, and none exists yet, so they cannot stop here.
  if (ipar[2] >= 0) {
    fpar[5] = fpar[4];
    if (ipar[2] != 999 && fpar[4] <= fpar[3]) goto finish;
  }

// Up to three requests turn p in w6 into v in w5. The buffers run w6, w5 without preconditioning,
// w6, w7, w5 with one side, and w6, w5, w7, w5 with both.
iteration:
  if (rp) {
    ipar[0] = 5;
    ipar[7] = o6;
    ipar[8] = lp ? o5 : o7;
    ipar[9] = 3;
    return;
  }
r3:
  ipar[0] = 1;
  // The previous output becomes the input, so ipar[8] must come back unchanged from the caller.
  ipar[7] = rp ? ipar[8] : o6;
  ipar[8] = lp ? o7 : o5;
  ipar[9] = 4;
  return;
r4:
  if (lp) {
    ipar[0] = 3;
    ipar[7] = ipar[8];
    ipar[8] = o5;
    ipar[9] = 5;
    return;
  }
r5:
  ipar[6] += 1;
  d = DISTDOT(n, w1, 1, w5, 1);
  fpar[10] += 2.0 * n;
  if (breakdown(d, ipar)) goto finish;
  alpha = fpar[6] / d;
  // Requests may return to the caller before alpha is used again; r8 reloads it from here.
  fpar[7] = alpha;
  for (int i = 0; i < n; ++i) w3[i] = w2[i] - alpha * w5[i];
  fpar[10] += 2.0 * n;
  if (rp) {
    ipar[0] = 5;
    ipar[7] = o3;
    ipar[8] = lp ? o4 : o7;
    ipar[9] = 6;
    return;
  }
r6:
  ipar[0] = 1;
  ipar[7] = rp ? ipar[8] : o3;
  ipar[8] = lp ? o7 : o4;
  ipar[9] = 7;
  return;
r7:
  if (lp) {
    ipar[0] = 3;
    ipar[7] = ipar[8];
    ipar[8] = o4;
    ipar[9] = 8;
    return;
  }
r8:
  ipar[6] += 1;
  alpha = fpar[7];
  d = DISTDOT(n, w4, 1, w4, 1);
  fpar[10] += 2.0 * n;
  if (d == 0.0 && all_zero(n, w3)) {
    // s = 0: the half step alpha p already solves the system (an exact
    // preconditioner does this), which is convergence, not a breakdown.
    omega = 0.0;
  } else {
    if (breakdown(d, ipar)) goto finish;
    omega = DISTDOT(n, w4, 1, w3, 1) / d;
    // A zero omega would make beta divide by zero. Stopping here leaves this iteration's half step
    // out of w8.
    if (breakdown(omega, ipar)) {
      fpar[10] += 2.0 * n;
      goto finish;
    }
  }
  fpar[8] = omega;
  for (int i = 0; i < n; ++i) {
    w7[i] = alpha * w6[i] + omega * w3[i];
    w2[i] = w3[i] - omega * w4[i];
    w8[i] += w7[i];
  }
  fpar[10] += 8.0 * n + 1.0;
  if (ipar[2] == 999) {
    for (int i = 0; i < n; ++i) w9[i] = w8[i];
    ipar[0] = 10;
    ipar[7] = o8;
    ipar[8] = o7;
    ipar[9] = 9;
    return;
  }
  if (stop_test(n, ipar, fpar, w2, w7)) goto finish;
r9:
  if (ipar[2] == 999 && ipar[10] == 1) goto finish;
  // The old rho must be read before fpar[6] is overwritten. With old rho 4, new rho 1, alpha 0.5
  // and omega 0.25, beta is 0.5 * 1 / (4 * 0.25) = 0.5.
  rho = fpar[6];
  fpar[6] = DISTDOT(n, w2, 1, w1, 1);
  omega = fpar[8];
  beta = fpar[7] * fpar[6] / (rho * omega);
  for (int i = 0; i < n; ++i) w6[i] = (w6[i] - omega * w5[i]) * beta + w2[i];
  fpar[10] += 6.0 * n + 3.0;
  // A zero rho would make the next alpha zero. w8 already includes this iteration, so its progress
  // is kept.
  if (breakdown(fpar[6], ipar)) goto finish;
  goto iteration;

// With right preconditioning w8 is accumulated before M^-1 is applied, so one last solve into w7
// turns it into an update of sol, on failure as well as on convergence.
finish:
  if (rp) {
    if (ipar[0] < 0) ipar[11] = ipar[0];
    ipar[0] = 5;
    ipar[7] = o8;
    ipar[8] = o7;
    ipar[9] = 10;
    return;
  }
r10:
  TIDYCG(n, ipar, fpar, sol, rp ? w7 : w8);
}

void RUNRC(int n, const double* rhs, double* sol, int* ipar, double* fpar, double* wk, const double* guess,
           const double* a, const int* ja, const int* ia, const double* au, const int* jau, const int* ju,
           RcSolver solver) {
  if (ipar[1] > 2) {
    units::write_line(units::kConsole, ffmt::list_item("I can not do both left and right preconditioning."));
    ipar[0] = -5;
    return;
  }
  std::vector<double> scratch(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) sol[i] = guess[i];
  ipar[0] = 0;
  for (;;) {
    solver(n, rhs, sol, ipar, fpar, wk);
    const int request = ipar[0];
    if (request >= 1 && request <= 6) {
      const double* x = wk + ipar[7];
      double* y = wk + ipar[8];
      if (request == 1) {
        AMUX(n, x, y, a, ja, ia);
      } else if (request == 2) {
        ATMUX(n, x, y, a, ja, ia);
      } else if (request == 3 || request == 5) {
        LUSOL(n, x, y, au, jau, ju);
      } else {
        LUTSOL(n, x, y, au, jau, ju);
      }
    } else if (request == 10) {
      // Caller-side test on the accumulated update (exact for a zero guess
      // without right preconditioning): element-wise relative residual, absolute
      // where rhs is 0. A NaN element does not fail the test.
      const double* u = wk + 8 * n;
      AMUX(n, u, scratch.data(), a, ja, ia);
      bool passed = true;
      for (int i = 0; i < n; ++i) {
        double e = std::fabs(scratch[i] - rhs[i]);
        double tol = fpar[1];
        if (rhs[i] != 0.0) {
          e /= std::fabs(rhs[i]);
          tol = fpar[0];
        }
        // For rhs 200 and a product of 200.01, e is 5e-5 and is compared with fpar[0].
        if (e > tol) {
          passed = false;
          break;
        }
      }
      if (!passed) {
        ipar[10] = 0;
        // ipar[0] is still 10 and ipar[9] is untouched, so BCGSTAB resumes at r9 and builds the
        // next direction.
        continue;
      }
      ipar[10] = 1;
      TIDYCG(n, ipar, fpar, sol, u);
      for (int i = 0; i < n; ++i) sol[i] = u[i];
      return;
    } else {
      break;
    }
  }
  if (ipar[0] == -2) {
    units::write_line(units::kConsole, ffmt::list_item("Iterative solver was not given enough work space."));
    units::write_line(units::kConsole, ffmt::list_item("The work space should at least have ") +
                                           ffmt::list_item(ipar[3]) + ffmt::list_item(" elements."));
  }
}
