// One-dimensional direct-current forward responses of four-electrode arrays:
// electrodes on the surface of a layered earth (source types 20..23), at any
// depth in it (24) and on the axis of a borehole in coaxial cylinders (25).
//
// Model vector (all three): N resistivities rho_1..rho_N (Ohm m, top layer or
// innermost cylinder first), then N - 1 thicknesses h_1..h_(N-1) (m; radial
// for the borehole); N = (NPar + 1)/2. Values per unit current: potentials in
// V/A, the Schlumberger field in V/m per A; apparent resistivity in Ohm m.
//
// Each set is computed from one transform table per set (surface, borehole) or
// per electrode pair (depth), on the fine lattice r_m = 10^(m/20) m (the
// transform's lattice 10^(m/10) and the same shifted by half a step, from the
// kernel scaled: F(r s) = (1/s) int K(mu/s) J(mu r) dmu), and every electrode
// distance is read off it by Lagrange interpolation of ln|V| against log10 r
// through kStencil radii around it (read_distance). The potentials of a
// layered earth are analytic in ln r within a strip of half width pi/2 about
// the real axis (the image terms 1/sqrt(r^2 + z^2) are singular at r = +-iz),
// 6.8 steps of the transform's lattice, 13.6 of the fine one; ten radii of the
// fine lattice read to about 1e-8, where the four-radius cubic read of the
// transform's lattice left 3e-3 and arrays whose four potentials nearly cancel
// (a dipole-dipole at n = 6 loses two decades to it) 1.5e-2. The stencil's
// first radius and the read's position in fine steps from it, of distance
// column c + 3 of datum d, stand in MEMINV::DCIntpIndex(1, c, d) and
// DCIntpWeights(1, 1, c, d); they are written when GeomFlag is 1 and reused
// otherwise (the table of a set or pair depends only on its distances). Only
// the call with GeomFlag 1 for a set writes them, for that set's rows: callers
// must not run it while another thread evaluates the same set.
//
// Kernel state and transform tables are the calling thread's (KernelState()),
// so sets run concurrently on different threads. Failures write their reason
// line to the log and end the run (level 1) naming the routine.
#pragma once

#include <span>

#include "model/colmajor.hpp"

namespace dc_forward {

// Per-call view of one DC data set: what the forwards read of the set, so
// that a caller may present other data (the DC part of a DC/IP set) without
// writing the shared records.
struct TDCSETVIEW {
  int SType = 0;         // DC source type 20..25 (-)
  int NData = 0;         // number of data (-)
  int FirstDatum = 1;    // global index (DataTable row) of the first datum (-)
  int Transform = 0;     // 1: apparent resistivity, other: value per unit current (-)
  double DistMin = 0.0;  // smallest electrode distance of the set, m
  double DistMax = 0.0;  // largest electrode distance below 1e5 m (borehole: all), m
  // Electrode depths (positive down, m) of source type 24: rows are global
  // datum indices, columns DepthColumn..DepthColumn+3 hold A, M, N, B.
  // nullptr: MEMINV::DataTable.
  const model_arrays::ColMajor<double, 2>* Depths = nullptr;
  int DepthColumn = 8;
};

// The view of DC set ISet from Dat.SetPar (rows 1, 4, 5 and 24) and
// Dat.DataSet[ISet - 1]; depths from DataTable columns 8..11.
TDCSETVIEW set_view(int ISet);

// Radii of the stencil of one read; the step of the fine lattice (decades) and
// its shift 10^kFineStep; the factor by which a table reaches beyond the
// distances it serves (half the stencil and one step of the transform's
// lattice, whose first radius may lie a step above the range's low end).
inline constexpr int kStencil = 10;
inline constexpr double kFineStep = 0.05;
inline constexpr double kFineShift = 1.1220184543019633;  // 10^0.05
inline constexpr double kWiden = 2.5118864315095801;      // 10^0.4

// Read position of distance r in a fine table R[0..M-1]: the 1-based index
// First of the stencil's first radius (R_First .. R_(First+kStencil-1), r lying
// between its fifth and sixth radius where the table allows, else as central as
// it allows) and r's position T = log10(r / R_First)/kFineStep in fine steps; a
// distance within a relative 1e-6 of a radius counts as that radius. Returns 0,
// or -1 when r lies below R_1, +1 when above R_M or M < kStencil.
int locate_distance(const double* R, int M, double r, int& First, double& T);

// Lagrange weights w[0..kStencil-1] of the stencil's radii at position T.
void lagrange_weights(double T, double* w);
// Full-space factor 4 pi / (1/r_AM - 1/r_BM - 1/r_AN + 1/r_BN) of four
// electrodes at depth: horizontal distances AM, BM, AN, BN (m) each combined
// with the depths of its own two electrodes zA, zM, zN, zB (m).
double full_space_factor(double AM, double BM, double AN, double BN, double zA, double zM, double zN,
                         double zB);

// exp(sum_j w_j L_(First+j)) of a table of logarithms L[0..M-1], the weights
// of position T (First and T as from locate_distance).
double interpolate_log(const double* L, int First, double T);

// The forwards on a view; they behave as the public routines below. calc_dcp
// leaves GeomFlag alone; calc_dcpsub and calc_dcpcyl set it to -1.
void calc_dcp(const TDCSETVIEW& V, std::span<double> Out, std::span<const double> Model, int NPar,
              int GeomFlag);
void calc_dcpsub(const TDCSETVIEW& V, std::span<double> Out, std::span<const double> Model, int NPar,
                 int& GeomFlag);
void calc_dcpcyl(const TDCSETVIEW& V, std::span<double> Out, std::span<const double> Model, int NPar,
                 int& GeomFlag);

// Kernels of the surface arrays for the thread's kernel state (NLay, Sigma,
// Thick): with e the reflection recursion from the basement up,
//   e = 0;  e <- exp(-2 lambda h_i) (e + r_i) / (e r_i + 1),  i = N-1..1,
//   r_i = Re[(sigma_(i+1) - sigma_i) / (sigma_(i+1) + sigma_i)],
// KDCP = -2e/(e + 1) (potential, J0) and KDCPSCH = lambda KDCP (radial field,
// J1). One layer gives 0. lambda in 1/m.
double KDCP(double Lambda);
double KDCPSCH(double Lambda);

// Potential (V/A) of one surface current electrode on the lattice over
// [RMin, RMax] (m), V = rho_1/(2 pi) (1/r + int KDCP J0(lambda r) dlambda)
// (DCP), or the radial field E = rho_1/(2 pi) (1/r^2 + int KDCPSCH J1) (V/m
// per A, DCPSCH), left in HankelResults() (real parts). CacheFlag as the
// transform's reuse flag; IErr its error number (0 success).
void DCP(double RMin, double RMax, int CacheFlag, int& IErr);
void DCPSCH(double RMin, double RMax, int CacheFlag, int& IErr);

// Kernel of the potential between a current electrode at TxZ and a potential
// electrode at RxZ (m, down), NLay layers of which layer 1 is the air (zero
// thickness); TRCONFIG must have run. Includes the direct term. Raises a layer
// index 0 in TxRxLayer to 1.
double KDCPSUB(double Lambda);

// Potential (V/A) between the electrodes at TxZ and RxZ over horizontal
// distances on the lattice over [RMin, RMax]: V = Re[1/(2 pi sigma_ls)]
// int KDCPSUB J0(lambda r) dlambda, left in HankelResults().
void DCPSUB(double RMin, double RMax, int CacheFlag, int& IErr);

// Kernel of a point electrode on the axis of coaxial cylinders (radii
// a_i = h_1 + .. + h_i), recursion from the outermost boundary inwards
//   R <- (D K0 K1 + (rho_in/x + D I0 K1) R) / ((K0 + I0 R) I1 D + rho_in/x),
// x = lambda a_i, D = rho_out - rho_in; a NaN (Bessel overflow at large
// lambda a) ends the run.
double KDCPCYLINDER(double Lambda);

// Potential (V/A) on the axis at axial distances Z on the lattice over
// [RMin, RMax]: V = rho_1/(4 pi) (1/Z + (2/pi) int R(lambda) cos(lambda Z)
// dlambda), left in RCSResults().
void DCPCYLINDER(double RMin, double RMax, int CacheFlag, int& IErr);

}  // namespace dc_forward

// Forward values of DC set ISet (surface arrays, source types 20..23) into
// Out[0..NData-1]: type 20 the field of one current electrode at AB/2,
// 21 2 (V(a) - V(2a)), 22 and 23 V(AM) - V(BM) - V(AN) + V(BN) (a distance of
// 1e5 m or more contributes 0). With inversion transform (SetPar row 24) 1 the
// apparent resistivity, raised to 0.001 where lower. NDataField is not read;
// GeomFlag 1 (re)computes the interpolation positions and is left unchanged.
void CALCDCP(std::span<double> Out, std::span<const double> Model, int NDataField, int NPar, int ISet,
             int& GeomFlag);

// Electrodes at depth (source type 24): an air layer (conductivity
// double(1e-5f) S/m) on top, one transform per electrode pair. Transform 1:
// |V 4 pi / (1/r_AM - 1/r_BM - 1/r_AN + 1/r_BN)| with three-dimensional
// distances, no floor. GeomFlag is -1 on return.
void CALCDCPSUB(std::span<double> Out, std::span<const double> Model, int NDataField, int NPar, int ISet,
                int& GeomFlag);

// Borehole logs (source type 25): four electrodes on the axis; transform 1:
// 4 pi V / (1/c4 - 1/c5 - 1/c6 + 1/c7), no floor. GeomFlag is -1 on return.
void CALCDCPCYL(std::span<double> Out, std::span<const double> Model, int NDataField, int NPar, int ISet,
                int& GeomFlag);
