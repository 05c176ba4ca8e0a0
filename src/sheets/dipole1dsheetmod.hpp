// Field of a vertical electric or magnetic dipole at one receiver in the
// layered host by wavenumber integrals between Bessel zeros (emhfsheet.hpp),
// the route of large induction numbers. Unit moment (1 A m or 1 A m^2) along
// +z (down); time factor exp(+i omega t); H in A/m, E in V/m.
//
// Host of the integrals: LayK2 = -i omega mu0 sigma_k, AirK2 = 0 (quasi-static
// air), AirAdm = i omega 8.8534e-12, CommonImp = i omega mu0, LayAdm = sigma_k;
// the bottom layer 100 km thick. A source depth within 1 mm of a layer top
// (the surface included) moves both depths 1 mm down. With rho the horizontal
// offset (at least 0.01 m), (dx, dy) = receiver - dipole and the integrals
//   F11 = int lambda^2 dPot/dz / u_s J1,  F12 = int lambda^3 Pot / u_s J0,
//   F13 = int lambda^2 Pot / u_s J1,
// (wave mode 1 for the electric, 2 for the magnetic dipole), the components are
//   VED: (Hx, Hy) = (-dy, dx)/rho F13/(4 pi), Hz = 0,
//        (Ex, Ey) = -(dx, dy)/rho F11/(4 pi sigma_R), Ez = F12/(4 pi sigma_R);
//   VMD: (Hx, Hy) = -(dx, dy)/rho F11/(4 pi), Hz = F12/(4 pi),
//        (Ex, Ey) = (-dy, dx)/rho (-i omega mu0 F13/(4 pi)), Ez = 0,
// sigma_R the receiver layer's conductivity, 1 for a receiver in the air over a
// buried source, AirAdm with both in the air. (The horizontal field of the
// radial pairs is -dPot/dz: H_rho of the magnetic and E_rho of the electric
// dipole point along -d/dz of the potential.)
#pragma once

#include <complex>
#include <span>

namespace DIPOLE1DSHEETMOD {

// Receiver and dipole positions (m, z down) and frequency (Hz) of the next
// DIPOLE1D call, one record per thread.
struct TDIPOLEINPUT {
  double DipRxX = 0, DipRxY = 0, DipRxZ = 0;
  double DipTxX = 0, DipTxY = 0, DipTxZ = 0;
  double DipFreq = 0;
};
TDIPOLEINPUT& DipoleInput();

// DipType 1 electric, 2 magnetic dipole; Formulation 3, UnitSel 0 and IntType 1
// are the only values defined (not read). FieldType 1 writes Ex, Ey, Ez, 2
// writes Hx, Hy, Hz; Comp 0 all three of the type, 1 or 2 the horizontal
// magnetic pair, 3 Hz, 4 or 5 the horizontal electric pair, 6 Ez; the other
// outputs of the type are 0 and no integral is evaluated for them. Sigma: S/m,
// Epsilon (accepted, not used), Thick (NLay - 1 entries), NLay 1..kMaxLayers.
// Offset receives rho.
void DIPOLE1D(int DipType, int Formulation, int UnitSel, int FieldType, std::span<const double> Sigma,
              std::span<const double> Epsilon, std::span<const double> Thick, int NLay, int Comp,
              std::complex<double>& Ex, std::complex<double>& Ey, std::complex<double>& Ez,
              std::complex<double>& Hx, std::complex<double>& Hy, std::complex<double>& Hz, double& Offset,
              int IntType);

}  // namespace DIPOLE1DSHEETMOD
