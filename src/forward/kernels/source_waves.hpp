// TE/TM wave sums at the receiver of a source in any layer of the layered earth:
// the horizontal electric dipole, the vertical electric dipole and the grounded
// wire build their kernels from them. Frame, time factor and caches as in
// kernel_state.hpp.
//
// For mode p (1 TE, 2 TM) g_p(z) is the mode's wave sum at the receiver,
// normalised so that the direct wave is
//     TE: exp(-u_n |z - z'|),   TM (odd source): sgn(z - z') exp(-u_n |z - z'|),
//     TM (even source): exp(-u_n |z - z'|),
// (sgn = +1 for z >= z'), plus every reflection from the layering, and g'_p is its
// z-derivative (Ward & Hohmann 1988, ch. 4).
#pragma once

#include <array>
#include <complex>

#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"

namespace source_waves {

// g_p and dg_p/dz at the receiver for wavenumber index J, with the dipole-family
// model set of the needed modes filled; TM with odd source parity when tmOdd, even
// otherwise. Tx-set and Rx-set terms as listed for KHEDIP1 (hed.hpp).
void mode_fields(TKERNELSTATE& S, double Lambda, int J, bool needTE, bool needTM, bool tmOdd,
                 std::complex<double>& g1, std::complex<double>& dg1, std::complex<double>& g2,
                 std::complex<double>& dg2);

// The downgoing and upgoing waves of mode p at the receiver in layer m from the
// amplitudes REFLECT1 formed for a source in another layer n (model set (p, J)
// filled): the downgoing one carried from the top of layer m by
// exp(-u_m (z - d_m)), the upgoing one from the bottom by exp(-u_m (d_(m+1) - z))
// above the source (m < n) and from the top by exp(u_m (z - d_m)) below it, where
// its amplitude holds the layer's exp(-2 u_m h_m). No factor grows while the
// product decays, so the kernel keeps decaying with lambda next to an interface.
// Rx-set slots 1 and 2 hold the two exponentials.
struct ReceiverWaves {
  std::complex<double> down, up;
};
ReceiverWaves receiver_waves(TKERNELSTATE& S, int J, int p);

// Admittivity Sigma_l + i Omega eps0 Epsi_l of layer l (0 = air: i Omega eps0), S/m.
std::complex<double> admittivity(const TKERNELSTATE& S, int l);

// Permeability factors of the TE mode of a source in layer n seen in layer m
// (TxRxLayer), for electric and magnetic sources alike. The TE potential carries
// the source layer's impedivity i Omega mu0 MyR_n; E follows from its curl
// (factor MyR_n on the kernels' zeta = i Omega mu0) and H from its gradient over
// the receiver layer's impedivity (factor MyR_n / MyR_m). The TM mode of the
// electric sources has none. The air has MyR 1.
struct TEFactors {
  double e;  // MyR_n
  double h;  // MyR_n / MyR_m
};
TEFactors te_factors(const TKERNELSTATE& S);

// Whole-space field of a unit electric dipole (1 A m) along +x (vertical false)
// or +z (true) in the medium of layer n >= 1 (Sigma, Epsi, MyR of the state), at
// the offset (x, y, z) from it (m, z down, R > 0); 1/(4 pi) included:
//     k^2 = -i Omega mu0 MyR y, y = Sigma + i Omega eps0 Epsi, e = exp(-ik R),
//     P = 3 + 3ikR - k^2 R^2, Q = 1 + ikR - k^2 R^2,
//     E_i = e/(4 pi y R^3) [(a_i a.R / R^2) P - d_i Q]  (a the dipole's axis),
//     H = (a x R) (1 + ikR) e/(4 pi R^3)            (Ward & Hohmann 1988, ch. 2).
// This is the direct wave the dipole kernels leave out when ReflectedOnly is set.
struct TDIRECTFIELD {
  std::complex<double> E[3], H[3];  // V/m, A/m
};
TDIRECTFIELD electric_dipole_whole_space(const TKERNELSTATE& S, int n, bool vertical, double x, double y,
                                         double z);

// Whether a dipole field routine takes the direct wave out of its kernel: source
// and receiver in one layer of the earth (configurations 2 and 3). In the air the
// whole-space electric field is of order 1/(Omega eps0) and the reflection
// cancels it, so there the kernel keeps it.
bool direct_in_closed_form(const TKERNELSTATE& S);

// Adds the component(s) of RxType of F to the field routine's pair: Hz, Ez to v1;
// (Ex, Ey) and, for every other code, (Hx, Hy) to (v1, v2). Returns true when the
// sum has cancelled to below kCancelRatio of the direct part: the transformed
// reflection then carries the field to an accuracy amplified by the inverse
// ratio (TM fields next to the surface, where the reflection tends to -1), and
// the routine takes the road with the direct wave inside the kernel instead.
bool add_direct_components(int rxType, const TDIRECTFIELD& F, std::complex<double>& v1,
                           std::complex<double>& v2);
inline constexpr double kCancelRatio = 0.1;

// Whether a field routine whose closed-form sum cancelled (above) takes the road
// with the direct wave inside the kernel (TRCONFIG run). Not when that wave's
// path |z - z'| is below 1e-3 rmax, where it does not decay within the filter's
// reach (dipole_table's fast pair), while the reflections' path is not: the
// transformed reflections, amplified by the cancellation, then carry the field
// far better (a receiver at the depth of a dipole under the surface).
bool kernel_road_after_cancel(const TKERNELSTATE& S, double rmax);

// Truncation tolerance of the reflection transforms on the closed-form road: the
// sum with the direct wave may have cancelled by up to 1/kCancelRatio.
inline constexpr double kReflectedTol = 1e-7;

// Filter pair of a dipole field routine's transforms over radii up to rmax
// (TRCONFIG run): with the direct wave in closed form by the reflections' path
// (reflected_path); a kernel that keeps the direct or transmitted wave by
// |z - z'| (or the shorter reflection), and the fast pair when |z - z'| is below
// 1e-3 rmax, where that wave does not decay within the filter's reach. A kernel
// whose quasi-static part is taken out and transformed in closed form
// (staticOut: the air-charge forms of AirChargeForms) decays on the surface as
// well, and takes the pair by |z - z'| there too: on the fast pair its rest
// erred by 3e-6 to 1e-4 per radius on two layers, on the accurate one by 2e-7
// to 8e-7.
hankel::Road dipole_table(const TKERNELSTATE& S, bool directInClosedForm, double rmax,
                          bool staticOut = false);

// Quasi-static TM forms of the electric kernels with source and receiver in the
// air (TRCONFIG run). The TM part carries 1/y0 = 1/(i Omega eps0) times the
// direct wave and its image in the earth, which nearly cancel next to the
// surface; at large wavenumbers
//     -dg2/dz / y0 -> (lambda/y0) [exp(-lambda |z - z'|) - R exp(-lambda p)],
//     g2 / y0 -> (1/y0) [sgn exp(-lambda |z - z'|) + R exp(-lambda p)] (Ez),
// p = -(z + z') >= 0, R = (y1 - y0)/(y1 + y0) the TM reflection's limit. The
// field routines take these forms out of their kernels and add their transforms
// in closed form, so that the filter carries no 1/(Omega eps0) term. With both
// on the surface (p = 0) the Ez form is the constant (1 + R)/y0, whose transform
// vanishes: the field is the remainder's alone.
// Both the kernel's TM part and the forms are written with R = 1 - y0 D, D =
// (1 - R)/y0 formed by the recursion without the subtraction (reflect.hpp), and
// the air's u0 - lambda = -k0^2/(u0 + lambda): what carries 1/y0 is then the
// direct wave less its perfect image alone, which vanishes exactly for a source
// on the surface (|z - z'| = p), and the remainder keeps its digits however
// small Omega eps0 is against the earth's conductivity.
struct AirChargeForms {
  explicit AirChargeForms(const TKERNELSTATE& S);
  // The kernel's TM part less its form, Ez (ez true) or the Ex/Ey kernel's term
  // 1, at wavenumber lambda of index J (fills the TM model terms of the source
  // in the air).
  std::complex<double> remainder(TKERNELSTATE& S, double lambda, int J, bool ez) const;
  // int lambda^m f(lambda) J_n(lambda r) dlambda of the forms, for (m, n) =
  // (1, 1), (2, 0) of the Ex/Ey form and (2, 1) of the Ez form.
  std::complex<double> transform(int m, int n, double r) const;

  std::complex<double> y0, dinf, k0sq;  // dinf = (1 - R)/y0 = 2/(y1 + y0)
  double dz, p, sgn;
};

// The Ez remainder (AirChargeForms, ez) of a transient's spectrum, less two
// forms whose transforms are added per radius:
// - its limit as Omega -> 0, 2 exp(-lambda p) (rho_1 - T), T the direct-current
//   TM impedance over lambda of the layering (rho_l = 1/Re sigma_l), formed as
//   its departure from rho_1 so that nothing cancels (not over a half-space,
//   where it is 0, nor where a layer's Re sigma is not positive). At a
//   transient's low frequencies Ez is nearly real (Im/|Ez| 2.75e-3 at 1 Hz on
//   the ground over 50/10/1000 ohm-m) while the step-off takes its imaginary
//   part, and the filter's tolerance and the read between radii are measured
//   against the modulus: without it the filter carries the induced part alone;
// - with surfaceTail (next to the surface, where the fast pair was needed), the
//   remainder's fall a / lambda^2 at large wavenumbers (the top layer's
//   u1 - u0: a = -i Omega mu0 y1 (mu1 y1 - y0) / (y1 + y0)^2) as
//   a exp(-lambda p)(1 - exp(-lambda)) / lambda^2, so that the rest decays and
//   the accurate pair takes it (the fast pair erred by 1.3e-4 at 0.1 ms).
inline constexpr double kEzTimeTol = 1e-7;  // the filter's tolerance on what is left
class EzTimeForms {
 public:
  EzTimeForms(const TKERNELSTATE& S, const AirChargeForms& tm, bool wanted, bool surfaceTail);
  bool on() const { return on_; }
  // The remainder less the forms at wavenumber lambda of index J.
  std::complex<double> remainder(TKERNELSTATE& S, double lambda, int J);
  // Transforms lambda^2 times the static form by J1 over the radii of [rmin,
  // rmax] through H (the accurate pair; H's kernel cache is forgotten) and
  // keeps the table. Call before the remainder's transform over the same radii.
  void tabulate(THANKELRESULTS& H, double rmin, double rmax, int& ierr);
  // Adds the forms' transforms to H.HankelValue (the tabulated radii): the
  // surface form's at readAt where the filter served the read there, tabulated
  // as that read is (THANKELRESULTS::ReadAt), else at each radius.
  void add(THANKELRESULTS& H, double readAt) const;

 private:
  double static_part(double lambda);
  std::complex<double> tail_transform(double r) const;
  const AirChargeForms& tm_;
  bool on_ = false, static_ = false, tail_ = false;
  int nlay_ = 0, n_ = 0;
  double p_ = 0.0, noise_ = 0.0;
  std::complex<double> a_ = 0.0;
  // Filled only when on (every electric field routine makes one).
  std::array<double, kernel::kMaxLayers + 1> rho_, thick_;
  std::array<double, hankel::kMaxRadii> table_;
};

// Sets S.ReflectedOnly for the life of the object and restores it after.
class ReflectedOnlyScope {
 public:
  ReflectedOnlyScope(TKERNELSTATE& S, bool on);
  ~ReflectedOnlyScope();
  ReflectedOnlyScope(const ReflectedOnlyScope&) = delete;
  ReflectedOnlyScope& operator=(const ReflectedOnlyScope&) = delete;

 private:
  TKERNELSTATE& S_;
  bool saved_;
};

// The whole-space field of the dipole in the source's layer (TRCONFIG run),
// along z (vertical) or x, on the grid radii of a table read at the receiver's
// distance readAt (THANKELRESULTS::ReadAt): formed there and
// tabulated as F(ReadAt) (ReadAt/r)^3, which the read returns exactly, as the
// quadrature tabulates the reflections where it serves. Read between radii 26 %
// apart, the field of a dipole in a conductor erred by 1.5e-2 at r/delta = 10.
// Without a read distance it is formed at every radius. (c, s) is the
// receiver's azimuth.
class DirectWaveOnGrid {
 public:
  DirectWaveOnGrid(const TKERNELSTATE& S, bool vertical, double c, double s, double readAt);
  TDIRECTFIELD at(double r) const;

 private:
  const TKERNELSTATE& S_;
  bool vertical_;
  double c_, s_, readAt_;
  TDIRECTFIELD atRead_;
};

}  // namespace source_waves
