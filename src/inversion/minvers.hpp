// MINVERS: the damped Gauss-Newton step of the inversion, and the module state
// that the step and the posterior analysis share.
//
// One iteration solves the regularised normal equations
//
//   (G^T Cd^-1 G + Cm^-1 + B + D) s = G^T Cd^-1 (dobs - dfwd) + Cm^-1 (mprior - m) - B v
//
// for the model step s, with v = m - mprior when the model set regularises the
// update and v = m otherwise. G is the Jacobian MMAKEG::G (data rows, then the
// depth-constraint rows), Cd the variance of each row of G, Cm the a-priori
// variance of each parameter, B the constraint normal matrix MEMSTD::B and D a
// diagonal damping. The damping of a parameter of damping class t at level
// n != 0 is
//
//   D_ii = DampFactor^(n+1) MaxDElem(t) / DampInit,
//
// MaxDElem(t) the largest undamped diagonal element of the class (clipped to
// [1e-3, 1e5), 1e-4 when the class has none); level 0 is no damping. The
// damping search raises or lowers n one level per try until the largest step
// component stays below MaxStep (two-way on a fresh assembly, upward only on a
// retry after a rejected model).
//
// Vectors are 0-based: Cd[k], DObs[k], DFwd[k] belong to row k of G; Cm[i],
// M[i], MNew[i], MPrior[i], RhsSave[i], ParType[i] to parameter (column) i.
// Damping classes, levels and the numbers in the log keep their 1-based values.
// Everything here runs on the caller's thread; the products, sums and solvers
// it calls open their own parallel regions.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sparse/msmat.hpp"

namespace MINVERS {

// ---- module state ------------------------------------------------------------

// The regularised normal matrix G^T Cd^-1 G + diag(1/Cm) + B of the last
// assembly (NPar x NPar, finalised, sorted, every diagonal position stored).
// Undamped and unscaled whenever INVERT5SPARSE is not running; it lives from one
// assembly to the next, and the inversion driver destroys it before the
// posterior analysis, which rebuilds it undamped for its own use.
extern MSMAT::TSPARSEMATCONTAINER spNormal;

// Set by the analysis driver before each covariance computation: the coupled
// covariance takes the bit way (true) or the full sparse inverse (false), and a
// bit holds BitRings rings of neighbouring models (0, 1 or 2).
extern bool BitAnalysis;
extern int BitRings;

// Per damping class t (entry t-1), kept for the whole run. Sized by NParTypes of
// the first call and grown (values kept) when a later call has more classes.
extern std::vector<double> TypeDamp;            // current damping value of the class (unit of spNormal)
extern std::vector<double> MaxDElem;            // largest undamped diagonal element (unit of spNormal)
extern std::vector<double> MaxDElemConstrOnly;  // largest diagonal of its constraint-only parameters
extern std::vector<int> NConstrOnly;            // number of its constraint-only parameters (-)

// ---- the damped step -------------------------------------------------------------

// Outcome of one linear solve of the damping search.
struct TSTEPSOLVE {
  int Status = 0;          // solver status word: iterations, 1 direct, 9999 dense fall-back; <= 0 failed
  bool Converged = false;  // the solver reached its tolerance (direct: succeeded)
};

// One linear solve A x = b of the damping search: b the right-hand side (may be
// scaled and restored by the solver), x the start vector in and the solution
// out; A is the (damped) normal matrix and must hold its own values again on
// return. SolverType is the setting, which the solve may change for good.
using TSTEPSOLVER = std::function<TSTEPSOLVE(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b,
                                             std::span<double> x, int& SolverType)>;

// The solve INVERT5SPARSE uses: the solver type adjusted (type 11 under the voxel
// block split with the automatic choice, and when data set 1 is HEM data of a
// model with the 2D-HEM flag), MSOLVER prepared with block granularity
// NParFirstModel and LUTFactor 3 in linear data space (LogData 1), solved,
// unscaled and released. The direct solver (type 10) cuts its matrix to the
// upper triangle, so it is prepared on a copy and A stays whole.
TSTEPSOLVE SOLVENORMALSYSTEM(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                             int& SolverType, int NParFirstModel);

// The model step of one Gauss-Newton iteration: MNew = M + s.
//
//   Cd[0 .. N-1]      variance of every row of G (unit of the data transform squared)
//   Cm[0 .. NPar-1]   a-priori variance of every parameter; 0 or less: no prior;
//                     values in (0, 1e-10] enter as 1e-10
//   DObs, DFwd        observed data (with the depth-constraint values) and the
//                     forward response of M, N values in the inversion's data transform
//   M, MPrior         current and a-priori model, NPar values in the parameter transform
//   MNew              out: M + step (NPar values); also the right-hand side during the call
//   RhsSave           caller-owned, NPar values kept between calls: on return the
//                     right-hand side g of the last assembly (read by an InvMode 1 call)
//   DampInit, DampFactor, MaxStep   settings (MaxStep in the parameter transform);
//                     DampInit and DampFactor must be above 0 (else the run ends)
//   NDamp             in/out damping level, owned by the caller across iterations;
//                     set to FirstTwoWayDamp on the first iteration; a level below 0
//                     starts at 0
//   NMaxDamp          highest level tried; a success above it is taken as it is
//   NoDampConstrOnly  1: parameters with neither data sensitivity nor a prior (their
//                     diagonal equals that of B) get no damping and stay out of the
//                     step test; 0: parameters without any entry in G never move
//                     (in a voxel run they do: edge nodes follow their constraints)
//   ParType[0 .. NPar-1], NParTypes   damping class of every parameter (1 .. NParTypes):
//                     the parameter-type code under PartypeDamping 1, else 1 everywhere
//   SolverType        in/out: the setting itself (may become 11 for good)
//   Ite               iteration number (1 the first)
//   NParFirstModel    parameter count of the first model (Mod->ID[0].NPar): the
//                     solver's block granularity
//   InvMode           in/out: 0 assemble afresh and search both ways, 1 reuse the
//                     assembly of the previous call and search upward from NDamp + 1;
//                     0 on return; any other value ends the run
//   N, NPar           rows and columns of G
//   LogUnit           unit of the log lines
//   RegOnModelUpdate  constraints act on the model update (Mod->FocusOnUpdate)
//
// Reads MMAKEG::G (untouched) and MEMSTD::B; rebuilds spNormal (InvMode 0) and
// leaves it undamped; sets UseDenseAlgebra and MSOLVER::UseVoxelBlockSplit;
// adds the pre-damping time and every solve to RunTimes.LinearSolves.
// Call order: after G, B, Cd and Cm of the iteration are ready, InvMode 0; after
// a rejected model, InvMode 1 with RhsSave, spNormal, G and B unchanged.
// Solve: the linear solve of every try; empty (the program's case) means
// SOLVENORMALSYSTEM with NParFirstModel; tests pass scripted solves.
void INVERT5SPARSE(std::span<const double> Cd, std::span<const double> Cm, std::span<const double> DObs,
                   std::span<const double> DFwd, std::span<const double> M, std::span<double> MNew,
                   std::span<const double> MPrior, std::span<double> RhsSave, double DampInit,
                   double DampFactor, double MaxStep, int& NDamp, int FirstTwoWayDamp, int NMaxDamp,
                   int NoDampConstrOnly, std::span<const int> ParType, int NParTypes, int& SolverType,
                   int Ite, int NParFirstModel, int& InvMode, int N, int NPar, int LogUnit,
                   bool RegOnModelUpdate, const TSTEPSOLVER& Solve = {});

// The one-line message that follows every solve in the log, for the solver
// status word (an unconverged solve is passed as minus its absolute status) and
// the wall time of the solve (s), worded by UseDenseAlgebra.
void LOGMESSAGE(std::string& Message, int Status, double Seconds);

// ---- log lines of the damping search ---------------------------------------------
namespace detail {

// "   -Pre-damping time", the seconds as F9.4, "  s".
std::string pre_damping_line(double Seconds);
// The line before a try: "   -Damp #", the level as I3, ","; then at level 0 a
// zero, with one class its damping (both ES10.3 behind one blank), with several
// classes " <ES10.3> (Partype<I3>)" for every class whose MaxDElem is above 1e-4.
std::string damp_line(int NDamp, std::span<const double> TypeDamp, std::span<const double> MaxDElem);
// After a failed solve: the new level and the new damping of class 1.
std::string singular_line(int NDamp, double TypeDamp1);

}  // namespace detail

}  // namespace MINVERS
