// Responses of a 3D transient grid: the electric field at the first time from
// the static field of a transmitter, its stepping through time and the adjoint
// stepping, and the time derivative of the flux density at the receivers from
// the stored electric fields.
//
// Time stepping. The edge field e obeys S de/dt + K e = 0 after the switch-off,
// K = CurlT diag(MuInvFaces) Curl (curl-curl), S = diag(SigmaEdges). Step n of
// an axis t(1) < ... < t(N) (t(0) = 0, h(n) = t(n) - t(n-1)) solves
//   (K + a0(n) S) e(n) = S (a1(n) e(n-1) + ay(n) y(n)):
// - step 1: backward Euler, a0 = a1 = 1/h(1), ay = 0 (no y);
// - every later step: the two-stage L-stable second-order diagonally implicit
//   Runge-Kutta step, g = 1 - 1/sqrt 2, b = (1 - g)/g, both stages on one
//   matrix, inner stage (K + a0 S) y(n) = S a0 e(n-1), a0 = 1/(g h(n)),
//   a1 = a0 (1 - b), ay = a0 b.
// Second order like the variable-step backward difference (BDF2), which needs
// the same one matrix per step length, but far more accurate on the long
// steps of a linear axis (h up to 0.6 t at the start of a decade of 15 steps,
// where the BDF2 roots turn complex and the half-space data dip by 60 %), with
// no restriction on the step ratio (BDF2 is not zero-stable beyond 1 + sqrt 2,
// the tenfold step of every decade), at two solves a step.
// Sub-steps. The error of a step grows with its length over its start time,
// h/t: the first steps of every decade of a linear axis (h = 0.6 t at 15
// steps per decade) would dominate it. A user step n >= 2 with h > 0.3 t(n-1)
// is therefore taken as m equal internal steps, m the least power of two with
// h/m <= 0.3 t(n-1) (at most 16); step 1 stays one backward-Euler step.
// Equal sub-steps share one matrix and every decade of a linear axis is cut
// alike (at 15 steps per decade its first two steps are halved: one more
// matrix and two more steps per decade; at 5 its first three steps are cut
// into 8, 4 and 2: three more matrices and eleven more steps). The scheme
// below runs on this internal axis; the fields at the user times t(k) go to E,
// the inner stages and the states at the sub-step ends that are no user time
// to the internal columns.
// The matrix of step n is that of the "matrix step length" 1/a0(n): A =
// K + diag(SigmaEdges/tau + 1e-20). A new matrix (and factor or preconditioner)
// is made at the first step of every stepping and where tau moves by more than
// 1e-10 s from the tau of the current matrix; otherwise the current one is
// reused (a run of equal steps needs two: the start and the one of its step
// length). The adjoint stepping runs the transpose of the same linear
// recursion on the same internal axis with the same matrices (l adjoint to e,
// v to y; sources s only at the ends of user steps):
//   A(n) l(n) = s(n) + S (a1(n+1) l(n+1) + a0(n+1) v(n+1)),
//   A(n) v(n) = ay(n) S l(n)   (two-stage steps only; v = 0 elsewhere),
// so that sum_n <s(n), e(n)> = <a1(1) l(1) + a0(1) v(1), S e(0)>.
//
// Work vectors of these routines are module data (allocated on first use, grown
// when needed, kept for the run): one 3D solve at a time, except the adjoint
// steppings on prepared factors with a TADJOINTWORK per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sparse/msmat.hpp"
#include "sparse/msolver.hpp"
#include "tem3d/m3dtemvariables.hpp"

namespace M3DTEMRESP {

// Discrete Ampere law at the switch-off: sigma E = curl H,
//   E(e) = (CurlT (mu0 H w))(e) / d(e),
// d = SigmaEdges (NEdges, S m^2), w = MuInvFaces (at least NFaces, m^3 m/H),
// H = StaticH (NFaces, A/m); E (NEdges, V/m) is overwritten. Not guarded: d
// must be positive (positive cell conductivities).
void M3DTEMINITIALEFIELDFROMH(M3DTEMVARIABLES::T3DTEMOPERATORS& ops, std::span<const double> d,
                              std::span<const double> w, std::span<const double> H, std::span<double> E);

// out(r, s) = (InterpolationMatrix (-Curl E(:, s + 1)))(r): component code(r)
// of dB/dt = -curl E (T/s for 1 A) at receiver r at time s of the transmitter
// itx (1-based) on Times, or on TimesDeriv with deriv. out is column-major with
// leading dimension ld (at least NRx; 0 takes NRx) and at least nSteps columns.
// An empty axis leaves out untouched.
void M3DTEMINTERPOLATETORECEIVERS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, std::span<double> out,
                                  bool deriv, int ld = 0);

// ---- time stepping (m3dtemresp_stepping.cpp) ----------------------------------

// Coefficients of step n (1-based) of the axis t (s): a0, a1, ay (1/s) of the
// scheme above.
struct TSTEPCOEFFICIENTS {
  double a0 = 0.0;  // factor of S e(n) (1/s)
  double a1 = 0.0;  // factor of S e(n-1) (1/s)
  double ay = 0.0;  // factor of S y(n), the inner stage of a two-stage step (1/s)
  bool two_stage() const { return ay != 0.0; }
};
TSTEPCOEFFICIENTS step_coefficients(std::span<const double> t, int n);

// Internal steps of user step n >= 2 of length h after the start t(n-1): 1
// for h <= 0.3 t(n-1), else the least power of two m with h/m <= 0.3 t(n-1),
// at most 16 (a step after a much shorter first one is not cut into
// thousands).
int substep_count(double h, double start);

// The internal axis of a user axis t (the sub-steps above) with the storage of
// its states. Internal columns (NEdges values each, in internal step order) hold
// the inner stage of every two-stage internal step and the end state of every
// internal step that ends inside a user step; the end of user step u is column
// u of the user store (E column u + 1 forward, adjoint column u backwards).
struct TSUBSTEPAXIS {
  std::vector<double> t;   // end time of every internal step, t(n) itself at user ends (s)
  std::vector<int> user;   // per internal step: the user step it ends (1-based), 0 inside one
  std::vector<int> stage;  // per internal step: the internal column of its inner stage, -1 none
  std::vector<int> state;  // per internal step: the internal column of its end state, -1 at user ends
  std::vector<int> last;   // per user step: the internal step (1-based) that ends it
  std::vector<int> cols;   // per user step: internal columns used by the internal steps through it
  int ncols = 0;           // internal columns of the whole axis

  int steps() const { return static_cast<int>(t.size()); }
  // End state of internal step j (1-based) in the user store (column u at
  // (u - 1) ne) or the internal store.
  template <class T>
  T* end_of(int j, T* user_store, T* internal, std::size_t ne) const {
    const int u = user[std::size_t(j - 1)];
    return u > 0 ? user_store + std::size_t(u - 1) * ne
                 : internal + std::size_t(state[std::size_t(j - 1)]) * ne;
  }
};
void substep_axis(std::span<const double> t, TSUBSTEPAXIS& ax);

// Matrix step length of every step of the axis t: tau[n-1] is the step length
// whose matrix solves step n (1/a0(n), or the kept one within 1e-10 s of it),
// build[n-1] whether a new matrix is made there (always at step 1). Both
// vectors are resized to t.size().
void matrix_step_lengths(std::span<const double> t, std::vector<double>& tau, std::vector<char>& build);

// The A-phi preconditioner system is reordered when more than one thread runs
// the next parallel region and Reorder > 0.
constexpr bool aphi_reorder_active(int max_threads, int reorder) { return max_threads > 1 && reorder > 0; }

// A = CurlT diag(MuInvFaces) Curl + diag(SigmaEdges/dt + 1e-20) (finalised),
// and the solver settings S prepared for it by SolverType: 11 and 16 nothing;
// otherwise SETSOLVERSETTINGS and the tolerances (RelTol, AbsTol), then for 10
// the reuse switch (later preparations only refactorise), for every other code
// the A-phi block settings and M3DTEMSETUPPRECONDITIONEREFIELDS. dt > 0 (s), not
// checked. Changes only NewOrdering and Perm of the problem.
void M3DTEMMAKEFORWARDMATEFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, double dt,
                                 MSMAT::TSPARSEMATCONTAINER& A, MSOLVER::TSOLVERSETTINGS& S);

// The A-phi preconditioner of A (assembled for dt and prepared in S, with its
// tolerances and block settings stored): the system
//   L = [A + Grad diag(w) GradT,  diag(SigmaEdges) Grad / dt;
//        GradT diag(SigmaEdges) / dt,  GradT diag(SigmaEdges) Grad / dt],
// w = AveNodeToCell^T (CellVolume / mu0) (edge unknowns first, then nodes),
// restriction R = [I; GradT], prolongation P = [I, Grad], built from the
// unnormalised A; with aphi_reorder_active all three are put in reverse
// Cuthill-McKee order (Perm computed by the first build that reorders, while
// NewOrdering is true, and applied by every later one). A is left as it came.
void M3DTEMSETUPPRECONDITIONEREFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, double dt,
                                      MSMAT::TSPARSEMATCONTAINER& A, MSOLVER::TSOLVERSETTINGS& S);

// Steps the field of every transmitter through its axis (Times, or TimesDeriv
// with DerivGrid): column 1 of E the initial field (M3DTEMINITIALEFIELDFROMH),
// column n + 1 the field at t(n); later columns keep what they held. EStage
// gets the internal columns of the sub-step axis (substep_axis). SolverType
// 10 steps all transmitters together on the first transmitter's axis, one factor
// serving a level: where the factors of all its step lengths fit
// (first_direct_factor) they are made side by side first
// (direct_factors_side_by_side) and kept for the stepping, otherwise one at a
// time where the step length changes (the same bits either way, and at any
// thread count); every other code steps the transmitters one after the other,
// each with its own matrices. The previous field is the start vector of the
// iterative solves. Fatal: an axis longer than E holds columns minus one
// (time_axis_message). With keep (emptied first), the direct solver's kept
// factors are handed over to it for a Jacobian of the same conductivities.
struct TSTEPFACTORS;
void M3DTEMSOLVEFORWARDEFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, bool DerivGrid = false,
                               TSTEPFACTORS* keep = nullptr);

// Adjoint stepping of transmitter itx (1-based): source holds nE nT values step
// by step (source of step n at (n-1) nE), adjoint (nE x nT, column-major) gets
// the adjoint field l of every step (recursion above), from the last step down;
// the trailing steps with zero sources stay zero and cost nothing. stage (nE
// per internal column of substep_axis) gets v and the l of the sub-step ends
// when it is not empty.
// The solves use DerivRelTol. The problem is only read (besides NewOrdering and
// Perm of the preconditioner). Not checked: the lengths of source, adjoint and
// a non-empty stage.
// With `shared`, the matrix and solver data of each matrix step length are
// taken from it, made there on first use and kept for the next stepping (all
// adjoint steppings of a Jacobian run on the same axis with the same
// matrices): one factorisation per step length for all of them.
struct TSTEPFACTORS {
  std::vector<double> Tau;                                     // matrix step lengths held (s)
  std::vector<std::unique_ptr<MSMAT::TSPARSEMATCONTAINER>> A;  // their matrices
  std::vector<std::unique_ptr<MSOLVER::TSOLVERSETTINGS>> S;    // their solver data (factors)
  std::vector<double> Sigma;  // SigmaEdges of the matrices, when a forward handed them over
  void clear();
  void take(TSTEPFACTORS& other);  // other's entries in place of these; other left empty
  ~TSTEPFACTORS() { clear(); }
};
void M3DTEMSOLVEBACKWARDSEFIELDS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                                 std::span<const double> source, std::span<double> adjoint,
                                 bool DerivGrid = false, std::span<double> stage = {},
                                 TSTEPFACTORS* shared = nullptr);

// The matrices and solver data of every matrix step length of transmitter itx's
// axis into factors (those it holds already kept), made in the order in which
// the adjoint stepping meets them, with DerivRelTol.
void M3DTEMPREPARESTEPFACTORS(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                              TSTEPFACTORS& factors);

// The work of one thread's adjoint steppings side by side on one prepared set of
// factors: one per thread, its arrays grown on the first stepping and kept
// (later steppings of the same shape allocate nothing).
struct TADJOINTWORK {
  TSUBSTEPAXIS Axis;           // internal axis of the stepping
  std::vector<double> Tau;     // matrix step length of every internal step (s)
  std::vector<char> Build;     // (matrix_step_lengths' flags, unused here)
  std::vector<double> Rhs;     // right-hand side of one solve (nE)
  MSOLVER::TSOLVESTATE Solve;  // the solver's work and outcome
};

// The adjoint stepping above on factors prepared by M3DTEMPREPARESTEPFACTORS
// for the same axis, with the solver's work in `work`: problem and factors
// are only read, so threads may run steppings side by side, each with its own
// work, source, adjoint and stage (nE per internal column, not empty). Solver
// types MSOLVER::solves_side_by_side and direct factors of
// MSOLVER::factor_solves_side_by_side only. Fatal: a step length that factors
// does not hold.
void M3DTEMSOLVEBACKWARDSEFIELDS(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                                 std::span<const double> source, std::span<double> adjoint, bool DerivGrid,
                                 std::span<double> stage, const TSTEPFACTORS& factors, TADJOINTWORK& work);

// Whether the matrices of the distinct step lengths of transmitter itx's axis
// fit a quarter of the machine's memory, their direct factors estimated at 40
// times the matrix entries, an A-Phi preconditioner at 3 times (the Jacobian
// keeps them only then).
bool step_factors_fit(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid);

// The direct solver's factors of the Jacobian's adjoint steppings.
// first_direct_factor makes into factors (empty) the matrix and factor of the
// first step length the steppings meet, on one thread with the BLAS library on
// one (the arithmetic of one thread at any thread count), and returns whether
// the matrices and factors of all distinct step lengths of the axis fit, by
// that factor's size: a quarter of the machine's memory and half the room left
// under the tightest memory bound. direct_factor_slots adds (on one thread) the
// other step lengths, each record holding a copy of the first one's analysis,
// and returns the index of the first added; make_direct_factor(j) then builds
// and factorises slot j, which threads may do side by side for distinct slots
// (each on one thread, with the same arithmetic as at one thread). Fatal: the
// copy's allocation failing.
bool first_direct_factor(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                         TSTEPFACTORS& factors);
std::size_t direct_factor_slots(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                                TSTEPFACTORS& factors);
void make_direct_factor(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, TSTEPFACTORS& factors, std::size_t j);
// Whether factors holds every distinct step length of transmitter itx's axis.
bool holds_step_lengths(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                        const TSTEPFACTORS& factors);
// direct_factor_slots, then make_direct_factor of every added slot on the
// threads of a full region (each factor on one thread, the BLAS library on one);
// a failure inside the region is rethrown after it.
void direct_factors_side_by_side(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                                 TSTEPFACTORS& factors);

// "3D TEM time axis of " n " steps does not fit the field store of transmitter "
// t " (" m " columns)".
std::string time_axis_message(int nsteps, int itx, std::int64_t ncols);

// Matrices assembled and linear solves run by the stepping since the start of
// the run (tests of the reuse).
std::int64_t system_builds();
std::int64_t system_solves();

// ---- receiver data (m3dtemresp_output.cpp) -------------------------------------

// RxResp of every receiver of every transmitter: the receiver samples
// (M3DTEMINTERPOLATETORECEIVERS) turned into the data of their data sets by
// M3DTEMAPPLYSYSTEMSETUP (rx handed on).
void M3DTEMCALCTHEOOUTPUT(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, bool DerivGrid = false, int rx = 0);

// RxResp of the receivers of transmitter itx (only receiver rx when it lies in
// 1..NRx) from samples (NRx x nT, column-major: dB/dt of receiver r at the end of
// step k, T/s for 1 A), at the sample times tau(1) = t(1)/2 (the
// backward-Euler first step lags by about half its length), tau(k) = t(k)
// (second-order steps). On the forward grid every waveform but a system
// response (system_response_road) takes the road of the layered transient:
// MCALCFIELDSTEM::GATESFROMSTEPOFF of the series samples/mu0 (dhz/dt),
// resampled at kStepOffPerDecade points per decade (log_uniform_series), with
// the set's waveform ramps, low-pass filters, gates and data transform. A
// system response on the forward grid: the samples from the first time at or
// after 10 t(1), with a point at t = 0 in front, convolved with the data set's
// system response, plus their time integral times the system response. The
// derivative grid: -samples at the gate centres (linear in time) or averaged
// over finite gates. Those two end in the layered unit (divided by mu0) and
// the set's data transform (MCALCFIELDSTEM::CONVERTREALDATA). Fatal: an RxResp
// whose length is not its data set's datum count (rx_length_message); the
// refusals of GATESFROMSTEPOFF (waveform code 2, high-pass filters).
void M3DTEMAPPLYSYSTEMSETUP(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, std::span<const double> samples,
                            bool DerivGrid = false, int rx = 0);

// The series (t, y) (t increasing, > 0) at n points per decade from t(1) to
// t(end) (both ends included, at most ratio 10^(1/n) between neighbours) into
// (T, Y): between two samples of one sign the power law through them, else
// the straight line. The waveform road's response spline and its ramp and
// filter convolutions oscillate on the steps of the linear stepping axis (a
// ratio of 1.06 before each decade, 1.6 after it); power-law pieces are the
// ones the road integrates, so the integrated field is unchanged.
inline constexpr int kStepOffPerDecade = 40;
void log_uniform_series(std::span<const double> t, std::span<const double> y, int n, std::vector<double>& T,
                        std::vector<double>& Y);

// Whether data set `set` takes the system-response road on the forward grid:
// waveform type 5, or 6 without the front gate (as the layered forward).
bool system_response_road(int set);

// The RxResp vectors of all transmitters (itx 0) or of transmitter itx, one after
// the other, into d (resized only when its length differs); nothing when there
// are none.
void M3DTEMGETDATAVECTOR(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::vector<double>& d, int itx = 0);

// For every entry of the packing of all transmitters its global datum index
// (1-based); resized and left alone as M3DTEMGETDATAVECTOR.
void M3DTEMGETDATAINDEXVECTOR(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::vector<int>& idx);

// Every receiver's RxResp into fwr (global data, fwr[i - 1] datum i) at its data
// set's datum range; other entries untouched. Fatal: rx_length_message.
void M3DTEMCOPYDATATOTHDATA(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::span<double> fwr);

// "3D TEM receiver of data set " s " holds " m " values for " n " data".
std::string rx_length_message(int set, std::int64_t values, std::int64_t data);

// ---- model (m3dtemresp_model.cpp) -------------------------------------------------

// SigmaEdges = AveEdgeToCell^T (CellVolume sigma) and MuInvFaces =
// AveFaceToCell^T (CellVolume / mu0) of the cell conductivities sigma (S/m).
void M3DTEMUPDATEMODEL(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::span<const double> sigma);

// The forward solution of one grid at the cell conductivities sigma: the model
// update, the stepping of every transmitter, the receiver data (keep: as
// M3DTEMSOLVEFORWARDEFIELDS).
void M3DTEMSOLVEFWRPROBLEM(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::span<const double> sigma,
                           bool DerivGrid = false, TSTEPFACTORS* keep = nullptr);

// ---- sensitivities (m3dtemresp_sensitivities.cpp) -------------------------------
//
// The samples s = R e(n) (R = -InterpolationMatrix Curl) of a stepping depend on
// the cell conductivities through the residuals of its solves, F = A(tau) x -
// S (sum of coefficients times earlier states); with SigmaEdges = B^T sigma, B =
// CellVolume AveEdgeToCell, dF/dsigma_k = B(k, :) (.) D, D = x/tau - (the
// right-hand-side combination), without the terms of e(0) (S e(0) does not
// depend on the conductivities). So ds/dsigma = -B sum_solves D (.) l with the
// adjoint fields l of a source R^T at the sample's step; the data follow from
// the samples by differences through the system response (exact on the
// derivative grid, where the data are linear in the samples; central in the
// Jacobian, whose forward-grid road is not).

// A dense column-major matrix (element (i, j) at i + j nRows, 0-based).
struct TDENSEMATRIX {
  int nRows = 0;
  int nCols = 0;
  std::vector<double> V;
  double& operator()(int i, int j) { return V[std::size_t(i) + std::size_t(j) * std::size_t(nRows)]; }
  double operator()(int i, int j) const { return V[std::size_t(i) + std::size_t(j) * std::size_t(nRows)]; }
};

// J (nD x nM) of the grid's data (the packing of M3DTEMGETDATAVECTOR) with
// respect to the cell conductivities sigma (S/m, nM cells), from the stored
// fields E of the same conductivities on the axis of DerivGrid: the model update
// and M3DTEMCALCJACOBIMATRIXFORTX for every transmitter. J is kept when it has
// this shape, otherwise reallocated; RxResp ends as the data of the samples.
// forward: the direct factors kept by a forward (M3DTEMSOLVEFWRPROBLEM's keep),
// taken instead of new ones where they are of the same SigmaEdges and hold every
// step length of a transmitter (released otherwise).
void M3DTEMCALCJACOBIMATRIX(TDENSEMATRIX& J, M3DTEMVARIABLES::T3DTEMPROBLEM& problem,
                            std::span<const double> sigma, bool DerivGrid = false,
                            TSTEPFACTORS* forward = nullptr);

// Writes the rows of transmitter itx (1-based) into J (nD x nM; other rows
// untouched): central differences of its data in each sample (log line
// " finite differencing the FWR response"), one adjoint stepping per sample
// (log line "Making backward solve in G calculation for " q " out of " n, I4
// each), J = -Ds (B Z)^T. A sample of 0 is stepped by 1e-3 (single) times the
// largest |sample| of its receiver, or by that constant when all are 0.
void M3DTEMCALCJACOBIMATRIXFORTX(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                                 TDENSEMATRIX& J, TSTEPFACTORS* forward = nullptr);

// gradient (nC values) = dPhi/dsigma of Phi = sum ((d - o)/(o s))^2 over the
// grid's data, o and s the observed values and relative deviations
// (MEMINV::DataTable columns 2 and 3): the model update and the sum of
// M3DTEMCALCDJDMFORTX over the transmitters, from the stored fields E.
void M3DTEMCALCDJDM(std::span<double> gradient, M3DTEMVARIABLES::T3DTEMPROBLEM& problem,
                    std::span<const double> sigma, bool DerivGrid = false);

// The gradient of the data of transmitter itx alone (overwrites gradient): the
// sample gradient by one-sided differences through the system response (step
// 1e-6 single times the sample, zero samples as in the Jacobian), one adjoint
// stepping with the source -R^T g; RxResp ends as the data of the samples.
void M3DTEMCALCDJDMFORTX(std::span<double> gradient, M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                         bool DerivGrid = false);

// residual = (d - o)/(o s)^2 of the data of transmitter itx (0: all), in the
// packing of M3DTEMGETDATAVECTOR; a datum with o or s of 0 (an infinite weight)
// gets 0. Reallocated only when its length differs; no data: untouched.
void M3DTEMCALCNORMALIZEDDATARESIDUAL(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::vector<double>& residual,
                                      int itx = 0);

// The step of the one-sided difference in sample j of the nt samples x (stride
// ld): eps x(j), or eps times the largest |x| when x(j) is 0, or eps when all
// are 0.
double sample_step(const double* x, int nt, std::size_t ld, int j, double eps);

// Capacity of the face work vector of M3DTEMINTERPOLATETORECEIVERS (tests of
// its growth).
std::size_t receiver_work_capacity();

}  // namespace M3DTEMRESP
