// Frequency-domain field of one transmitter at one receiver for one frequency,
// one routine per source geometry (units per ampere, or per unit moment for the
// dipoles; no moment, area or turn factor applied). Frame, time factor
// exp(+i omega t) and change-flag protocol as in kernels/kernel_state.hpp.
//
// Every member has the form TKFxxx(Freq, F1, F2, NewGeom): Freq in Hz; F1 the x
// component (the z component for RxType 3 and 6), F2 the y component; NewGeom
// true on the first frequency of a receiver: the member prepares its distance
// range (and interpolation) and sets it false; with false it reuses them. The
// caller prepares the earth, the positions, the source dimensions, RxType, the
// frequency scaling and the change flags; the members change Omega and, in the
// refreshing members (TKFINLOOP, TKFSQLOOP, TKFLINELOOP, TKFHEDIP2), Sigma and
// Epsi of frequency-dependent models.
//
// Common frame: Omega = 2 pi Freq, times FreqScale when FreqScaleOn is 1 (the
// caller then supplies sigma/s and eps/s^2, which gives the unscaled earth's field
// at Freq; electric components are divided by s). The refresh evaluates the layer
// conductivity and relative permittivity of model KernelModel at the true Freq
// when its type is frequency dependent, scaled the same way.
//
// The point sources and circular loops (TKFHMD, TKFVMD, TKFHED, TKFVED, TKFLOOP,
// TKFCLOOP) tabulate their field over the radius grid of the Hankel transform
// (10 radii per decade) and read it at the wanted distance D: r^3 H is
// interpolated by the Lagrange polynomial in log r through the eight grid radii
// around D (fewer only at the ends of the grid), a fixed linear combination of
// the tabulated values, so the read is smooth in frequency even where a
// component changes sign. Up to r/delta = 3 (delta the skin depth) it is within
// 1e-3 of the field.
//
// Failures end the run (level 1): a field-routine error ("Convolution error in
// subroutine TKFxxx, #" and the code, some with " Please report this problem"),
// a distance outside the transform's limits, a wanted distance outside the
// computed grid.
#pragma once

#include <complex>

#include "forward/fem/source_state.hpp"

struct TKERNELSTATE;
struct THANKELRESULTS;

namespace source_fields {

using cd = std::complex<double>;

// Offset rule: the range [d/10^0.1, d 10^0.1] (the lower end divided once more by
// 10^0.1 below 1 m) must lie within [1e-4, 1e6] m, else the run ends with the
// distance-limit message. Returns the range the field routine is asked for: the
// eight grid radii around d, clipped to the grid's ends.
void offset_range(double d, double& RMin, double& RMax);

// True when offset_range takes the horizontal distance d (m): the radius grid
// holds the four-point stencil around it.
bool offset_in_range(double d);
// True when the free-space field that the data conversion divides by, of the
// magnetic dipole of source type SType (1, 2 horizontal along x, y; 3
// vertical) at receiver component RxType (1..3: magnetic x, y, z) and offset
// (dx, dy, dz) (m), is zero at every frequency: a horizontal dipole's cross
// components go as the product of the two offsets; the vertical dipole's
// field is taken as its vertical component for the x and z receivers and has
// none for a y receiver. A datum that is a ratio to that field (data
// transforms 0, 5, 6 and 7) is then undefined.
bool free_space_component_zero(int SType, int RxType, double dx, double dy, double dz);
// True for the data transforms that divide by the free-space field (0, 5, 6, 7).
constexpr bool ratio_transform(int code) { return code == 0 || (code >= 5 && code <= 7); }
// The range of eight grid radii around D, clipped to the grid (no limit check).
void stencil_range(double D, double& RMin, double& RMax);
// Range check and weights for distance D on the table R (r^power times the
// table interpolated in log r); ends the run when D lies outside the computed radii.
void prepare_read(const THANKELRESULTS& R, double D, TGRIDREAD& G, int power = 3);

}  // namespace source_fields

// Reads both components of the table at the prepared distance: F1 from
// HankelValue, F2 from HankelValue2 (F2 untouched for RxType 3 and 6).
void TKFSPLINEFIELDS(const THANKELRESULTS& R, const source_fields::TGRIDREAD& G, int RxType,
                     std::complex<double>& F1, std::complex<double>& F2);

// Horizontal magnetic dipole along x (along y for SType 2); AddDirect adds the
// free-space field.
void TKFHMD(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom, bool AddDirect);
void TKFHMD(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1, std::complex<double>& F2,
            bool& NewGeom, bool AddDirect);
// Vertical magnetic dipole; AddDirect adds the direct field.
void TKFVMD(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom, bool AddDirect);
void TKFVMD(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1, std::complex<double>& F2,
            bool& NewGeom, bool AddDirect);
// Horizontal electric dipole along x.
void TKFHED(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFHED(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1, std::complex<double>& F2,
            bool& NewGeom);
// Vertical electric dipole.
void TKFVED(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFVED(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1, std::complex<double>& F2,
            bool& NewGeom);
// Rectangular loop of sides LoopSideX, LoopSideY; the distance range is found by
// the field routine on a new receiver.
void TKFSQLOOP(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFSQLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1,
               std::complex<double>& F2, bool& NewGeom);
// Grounded wire of length LoopSideX (along y, length LoopSideY, when LoopSideX < 0);
// NewGeom is neither read nor changed.
void TKFHEDIP2(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFHEDIP2(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1,
               std::complex<double>& F2, bool& NewGeom);
// Field at the centre of the circular loop of radius LoopRadius (the receiver's
// height and component as the caller set them; read at r = LoopRadius from loops
// whose radii run over the grid). A kept geometry forms its range again from the
// current LoopRadius.
void TKFCLOOP(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFCLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1,
              std::complex<double>& F2, bool& NewGeom);
// Circular loop of radius LoopRadius at an offset receiver.
void TKFLOOP(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1,
             std::complex<double>& F2, bool& NewGeom);
// Field of the circular loop averaged over the disc it encloses: F1 = sum of
// RingArea(k) H(r_k) / a^2 over annuli around the grid radii r_k that tile the disc
// exactly (the last, partial one ends at a); F2 = 0. The annuli are those of the
// first radius of the receiver.
void TKFINLOOP(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFINLOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1,
               std::complex<double>& F2, bool& NewGeom);
// Polygon loop of TxWires; the distance range is found by the field routine.
void TKFLINELOOP(double Freq, std::complex<double>& F1, std::complex<double>& F2, bool& NewGeom);
void TKFLINELOOP(TKERNELSTATE& S, TSOURCESTATE& F, double Freq, std::complex<double>& F1,
                 std::complex<double>& F2, bool& NewGeom);
