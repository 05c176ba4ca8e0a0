// Module data of the 3D transient problems and their settings.
#include "tem3d/m3dtemvariables.hpp"

#include <cstdint>

#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"

namespace M3DTEMVARIABLES {

std::vector<T3DTEMPROBLEM> Grids3DTEM;
// Rows are forward cells and columns parameters; the Jacobian and gradient entries return early
// while it does not exist.
MSMAT::TSPARSEMATCONTAINER ConversionMat;

namespace {

// T must be named by the caller, as it fixes the type SETVALUES fills; the registry is read again
// on every call.
template <class T>
T setting(int pos) {
  T v{};
  MTCON::SETVALUES(v, MPARVELOINC::AllConAt(pos));
  return v;
}

}  // namespace

// The values are copies: a later change in the registry does not reach p until this runs again.
void copy_solver_settings(T3DTEMPROBLEM& p) {
  namespace Pos = MPARVELOINC::Pos;
  MTCON::SETVALUES(p.SolverType, MPARVELOINC::AllConAt(Pos::Solver3DType));
  MTCON::SETVALUES(p.Verbose, MPARVELOINC::AllConAt(Pos::Solver3DVerbose));
  MTCON::SETVALUES(p.AbsTol, MPARVELOINC::AllConAt(Pos::Solver3DAbsTol));
  MTCON::SETVALUES(p.RelTol, MPARVELOINC::AllConAt(Pos::Solver3DRelTol));
  MTCON::SETVALUES(p.DerivRelTol, MPARVELOINC::AllConAt(Pos::Solver3DDerivRelTol));
  MTCON::SETVALUES(p.BlockOverlap, MPARVELOINC::AllConAt(Pos::Solver3DBlockOverlap));
  MTCON::SETVALUES(p.EntriesForSplit, MPARVELOINC::AllConAt(Pos::Solver3DEntriesForSplit));
  MTCON::SETVALUES(p.Reorder, MPARVELOINC::AllConAt(Pos::Solver3DReorder));
}

int steps_per_decade() { return setting<std::int32_t>(MPARVELOINC::Pos::Solver3DNStepsPrDec); }
int steps_per_decade_deriv() { return setting<std::int32_t>(MPARVELOINC::Pos::Solver3DNStepsPrDecDeriv); }
// Used as a fraction of a Jacobian column's largest relative entry: 0.01 drops entries at or below
// 1 % of it, 0 keeps each non-zero one.
double jacobi_limit() { return setting<double>(MPARVELOINC::Pos::Solver3DJacobiLimit); }
double air_resistivity() { return setting<double>(MPARVELOINC::Pos::AirResistivity3D); }

}  // namespace M3DTEMVARIABLES
