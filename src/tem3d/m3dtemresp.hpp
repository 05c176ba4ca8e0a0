// Responses of a 3D transient grid: the electric field at the first time from
// the static field of a transmitter, and the time derivative of the flux density
// at the receivers from the stored electric fields.
//
// Work vectors of these routines are module data (allocated on first use, grown
// when needed, kept for the run): one 3D solve at a time. Debug builds assert
// that no call overlaps another.
#pragma once

#include <cstddef>
#include <span>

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

// Capacity of the face work vector of M3DTEMINTERPOLATETORECEIVERS (tests of
// its growth).
std::size_t receiver_work_capacity();

}  // namespace M3DTEMRESP
