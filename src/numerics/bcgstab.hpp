// BiCGSTAB (van der Vorst 1992) by reverse communication, its driver for a
// compressed-row matrix with ILUT factors, and the dot product it uses.
//
// Index convention: 0-based. ipar[k] and fpar[k] below are the entries numbered
// k+1 in the solver protocol's usual 1-based description; positions inside the
// work array (ipar[7], ipar[8]) are 0-based offsets: column j (1-based, as in
// w(:,j)) of the work array starts at offset (j-1)*n.
//
// ipar (16 ints, owned by the caller, kept between the calls of one solve):
//   [0]  control: caller sets 0 to start; > 0 request (below); <= 0 final status
//   [1]  preconditioning: 0 none, 1 left, 2 right, >= 3 both (RUNRC: not allowed)
//   [2]  stopping test: 0 (taken as 1), 1, 2, -1, -2 or 999 (caller decides)
//   [3]  length of w; on status -2 the minimum length (8n, 9n in mode 999)
//   [4]  not read
//   [5]  maximum number of matrix-vector products (<= 0: no limit)
//   [6]  matrix-vector products so far
//   [7]  offset in w of the input vector of the current request
//   [8]  offset in w of the output vector of the current request
//   [9]  resume point 1..10
//   [10] last convergence test: 1 passed, 0 not (set by the caller in mode 999)
//   [11] negative status saved across the last right-preconditioner request
//   [12] number of initial-residual computations
// fpar (16 doubles):
//   [0] relative tolerance (0 <= rtol < 1)   [1] absolute tolerance (>= 0)
//   [2] initial residual norm                [3] target norm of the test
//   [4] current residual norm                [5] current tested norm
//   [6] rho during the iteration; the convergence rate (digits per product)
//       after the closing step
//   [7] alpha   [8] omega   [9] cleared   [10] flop count, accumulated
// Requests (ipar[0] > 0): 1 y = A x, 2 y = A^T x, 3 left preconditioner solve,
// 4 its transpose, 5 right preconditioner solve, 6 its transpose, 10 caller-side
// convergence test; x at w + ipar[7], y at w + ipar[8]. BCGSTAB issues 1, 3, 5, 10.
// Final status (ipar[0] <= 0):
//    0 converged                      -1 product limit ipar[5] reached
//   -2 work array too short           -3 breakdown: a tested quantity is 0
//                                        (not when s = r - alpha v is exactly 0:
//                                        that half step is taken as the solution)
//   -4 invalid tolerances             -5 both left and right preconditioning
//                                        requested (RUNRC; solve not run)
//   -9 a tested quantity is infinite or NaN
//  -10 the iteration ended without meeting the test (e.g. NaN residual norm)
// The two preconditioning flags of a running solve are thread-local: one solve at
// a time per thread.
#pragma once

// One step of the protocol: starts (ipar[0] = 0), resumes (> 0) or finishes (< 0,
// an abort by the caller) a solve of A x = rhs. sol: initial guess on start, the
// solution at the end (written only by the closing step). w: ipar[3] doubles,
// at least 8n (9n in mode 999).
void BCGSTAB(int n, const double* rhs, double* sol, int* ipar, double* fpar, double* w);

// Signature of a reverse-communication solver such as BCGSTAB.
using RcSolver = void (*)(int n, const double* rhs, double* sol, int* ipar, double* fpar, double* w);

// Runs a whole solve of A x = rhs with the matrix (a, ja, ia) in 0-based
// compressed rows and the ILUT factors (au, jau, ju) as preconditioner:
// sol = guess, then the solver is driven to its final status, which is left in
// ipar[0]. Writes "Iterative solver was not given enough work space." and the
// minimum length on status -2. ipar[1] > 2 writes "I can not do both left and
// right preconditioning.", sets status -5 and does not touch sol.
void RUNRC(int n, const double* rhs, double* sol, int* ipar, double* fpar, double* wk, const double* guess,
           const double* a, const int* ja, const int* ia, const double* au, const int* jau, const int* ju,
           RcSolver solver);

// Closing step of a solve: settles the final status in ipar[0], the convergence
// rate in fpar[6], and adds the update delx to sol.
void TIDYCG(int n, int* ipar, double* fpar, double* sol, const double* delx);

// Dot product through the BLAS DDOT (same arguments).
double DISTDOT(int n, const double* x, int incx, const double* y, int incy);
