// Wavenumber integrals of a vertical dipole in a horizontally layered host: the
// spectral potential of a point source at one receiver depth with all interface
// reflections (RTUD and the three potential routines), the integrand of the
// Hankel integrals (KERNA), and their integration between the zeros of the
// Bessel factor with an Euler-transformed tail (ZNINT).
//
// Layers 1..NHostLay from the top, NHostLay the bottom half-space, layer 0 the
// air above depth 0; depths positive down. u_k = sqrt(lambda^2 - k_k^2) with
// the principal root (Re u >= 0). z is RecZ, z' SrcZ, s SrcLay, r RecLay.
// Wave mode 1 divides the vertical wavenumber of layer k by LayAdm(k) (air:
// AirAdm), any other mode by CommonImp everywhere.
//
// Every exponential is guarded: exp(a) when Re a > -38, exactly 0 otherwise.
#pragma once

#include <array>
#include <complex>

#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/function_ref.hpp"

namespace EMHFSHEETMOD {

// The dipole host state, one per thread: arrays indexed by layer number 1..N
// (element 0 unused; LayTop also at N + 1).
struct TDIPOLEHOST {
  using cd = std::complex<double>;
  static constexpr int kL = kernel::kMaxLayers + 2;
  // Model, written by DIPOLE1D before its integrals.
  int NHostLay = 1;                           // N, layers including the half-space
  int SrcLay = 1, RecLay = 1;                 // 0 = air
  double SrcZ = 0.0, RecZ = 0.0;              // m
  std::array<double, kL> LayTop{}, LayThk{};  // m; LayTop(1) = 0
  std::array<cd, kL> LayK2{}, LayAdm{};       // k_k^2 (1/m^2); mode-1 divisors
  cd AirK2{}, AirAdm{}, CommonImp{};
  // Selectors of one integral (ZNINT) and DerivCode (KERNA): 1 the potential,
  // 2 d/dz, 3 d/dz', 4 d2/dz dz'.
  int KernCode = 3, WaveMode = 2, BesselOrder = 0, DerivCode = 1;
  double BesselRadius = 1.0;  // m
  // Per wavenumber (KERNA) and the coefficients of RTUD.
  cd AirU{}, SrcU{}, RecU{};
  std::array<cd, kL> LayU{}, RUp{}, RDown{}, LayExp{};
  cd RSurf{};
  // Work arrays of RTUD (layer ratios, the ratios looking up and down, tanh
  // factors), kept here so that a call initialises none of them.
  std::array<cd, kL> WorkU{}, WorkZ{}, WorkT{}, WorkTH{};
};

TDIPOLEHOST& DipoleHost();

// Reflection coefficients of the current layer pair (only those the pair's
// potential routine reads): RUp(k) met by an upgoing wave at the top of layer
// k, RDown(k) by a downgoing wave at its bottom (RDown(N) = 0), RSurf by a
// downgoing wave in the air at the surface, LayExp(k) = exp(-2 u_k h_k).
void RTUD();

// Potentials times Scale and the DerivCode factor: s = r (direct wave plus
// reflections), s < r, s > r.
void POTSS2(std::complex<double>& Pot, double Scale);
void POTSR(std::complex<double>& Pot, double Scale);
void POTRS(std::complex<double>& Pot, double Scale);

// Integrand of integral KernCode (1..13) at lambda: J(lambda BesselRadius)
// lambda^p Pot / SrcU, with DerivCode and p from the code's table.
void KERNA(std::complex<double>& Value, double Lambda);

// J0 and J1 by the polynomial approximations of Abramowitz and Stegun 9.4.1,
// 9.4.3 (J0) and 9.4.4, 9.4.6 (J1): |error| below 5e-8; exactly 1 and 0 at 0.
double BESSELJ0(double x);
double BESSELJ1(double x);

// The first 100 positive zeros of J0 (order 0) or J1 (other orders), computed
// once by Newton's method on std::cyl_bessel_j.
const std::array<double, 100>& bessel_zeros(int order);

using Integrand = FunctionRef<std::complex<double>(double lambda)>;

// Gauss-Legendre rules on [a, b] with 32, 16 and 8 points: the 32-point
// half-abscissae and half-weights truncated to ten significant digits, the
// 16-point ones rounded to ten, the 8-point ones rounded to seven.
std::complex<double> DQG32(double a, double b, Integrand f);
std::complex<double> gauss16(double a, double b, Integrand f);
std::complex<double> gauss8(double a, double b, Integrand f);

// Integral of f over lambda from 0 to infinity. Stores code, mode, order and
// rho into the selectors first. Intervals between the breakpoints b_i = z_i /
// max(1, rho, |SrcZ - RecZ|) (z_i the zeros of the order's Bessel function; the
// vertical separation keeps the integrand's decay inside the first intervals
// resolved): 20 by the 32-point rule, 10 by the 16-point, 60 by the 8-point;
// from interval 35 on the plain sum returns when both parts of the last
// interval fall below tol relative to the sums (real <= tol, imaginary < tol).
// Otherwise the sum over intervals 1..40 plus the Euler-transformed tail of
// 41..90 per part; ierr, ieri: 0 converged, 1 not.
std::complex<double> ZNINT(int code, int mode, int order, double rho, Integrand f, double tol, int& ierr,
                           int& ieri);

}  // namespace EMHFSHEETMOD
