// Electric coupling of every pair of sheet cells in the two-layer sheet host
// (an overburden of resistivity HostRho1 and thickness HostThick1 over the
// basement HostRho2 that holds the sheets, insulating air above).
//
// Element (m, n) of each array is the electric field at the centre of field
// cell m, projected on the strike (S) or dip (D) direction of m's sheet (first
// letter), caused by a uniform unit current density along strike or down dip
// (second letter) in source cell n, in the integral form the sheet system
// (compos.hpp) uses. It is the sum of
//  - the whole-space part in the basement, with its singularity, by CORIGE
//    (restmodsheet.hpp): E0 in the vector-potential arrays, the edge (charge)
//    integrals plus kappa2 E0 in the complete ones;
//  - the layered part, the field reflected by the overburden and the air: six
//    Hankel transforms F1..F6 of the TE and TM kernels
//      K_TE = R_TE lambda e/u2, K_TM = R_TM lambda e/u2, e = exp(-u2 (zf + zp)),
//    (zf, zp the depths of field and source point below the basement top)
//      F1 = int K_TM J0, F2 = int K_TE J0, F3 = int K_TM/lambda J1,
//      F4 = int K_TE/lambda J1, F5 = int lambda K_TM J1, F6 = int u2 K_TM J0,
//    tabulated over 31 radii RMin..RMax (10 per decade), splined in ln r and
//    integrated over the source cell by Simpson's rule (5 x 5 points, 13 along
//    strike for a cell with itself), with the horizontal dyadic
//      Gxx = A + H D, Gyy = B - H D, Gxy = E  (A = ux^2 F1 + uy^2 F2,
//      B = uy^2 F1 + ux^2 F2, H = ux^2 - uy^2, D = (F4 - F3)/rho,
//      E = 2 ux uy (D + (F1 - F2)/2)), u the unit vector field -> source point,
//    and the charge terms of the cell edges from F5 and F6.
// Cell pairs of the same relative geometry are computed once (the first pair
// of each kind below serves the others; the arrays of graded cells, where no
// two pairs share their geometry, are those of computing every pair):
//  - columns of one width and count on sheets of one strike: the pair depends
//    on the strike offset d = i - c only (both parts);
//  - within one sheet of one row height the whole-space part depends on the
//    row offset as well, and the transform tables of the layered part on the
//    depth sum only (one table per Simpson step of depth sum);
//  - within one sheet on a uniform strike grid the layered part of offset -d is
//    that of +d, reflected across the dip line (the strike factors change sign).
// The served pairs have other absolute positions, which the single-precision
// distances and ln r round differently: their values may differ from computing
// them on their own by a few float roundings (about 1e-7).
// kappa2 = i omega mu0/HostRho2 (omega mu0 = 7.895683613141212e-6 SheetFreq);
// time factor exp(+i omega t). Vector-potential arrays in m (area integral of a
// 1/R kernel over 4 pi), complete arrays in 1/m.
//
// Cell numbering: cell (s, k, i), sheet s, dip row k, strike column i (all
// 1-based), is n = coupling_index(S, s, k, i); numbers that belong to no cell
// keep zero rows and columns.
#pragma once

#include <array>
#include <complex>
#include <iosfwd>
#include <vector>

#include "model/colmajor.hpp"
#include "sheets/sheetstate.hpp"

namespace GREEN4SHEETMOD {

using CouplingArray = model_arrays::ColMajor<std::complex<double>, 2>;
using RealArray = model_arrays::ColMajor<double, 2>;

// Simpson intervals per cell side and the refinement of a cell with itself.
inline constexpr int kSelfRefinement = 3;

// Number of cell (s, k, i) in the coupling arrays (s sheet, k dip row, i strike column).
inline int coupling_index(const SHEETSTATE& S, int s, int k, int i) {
  return (s - 1) * S.NCellStrikeMax * S.NCellDipMax + (k - 1) * S.NCellStrike[s - 1] + i;
}

// The eight coupling arrays, each (NGreen, NGreen): row the field cell, column
// the source cell.
struct TGREENARRAYS {
  CouplingArray GreenVecSS, GreenVecSD, GreenVecDS, GreenVecDD;  // vector-potential part, m
  CouplingArray GreenSS, GreenSD, GreenDS, GreenDD;              // complete coupling, 1/m
  void assign(int n) {
    for (CouplingArray* a : all()) a->assign({n, n});
  }
  std::array<CouplingArray*, 8> all() {
    return {&GreenVecSS, &GreenVecSD, &GreenVecDS, &GreenVecDD, &GreenSS, &GreenSD, &GreenDS, &GreenDD};
  }
  std::array<const CouplingArray*, 8> all() const {
    return {&GreenVecSS, &GreenVecSD, &GreenVecDS, &GreenVecDD, &GreenSS, &GreenSD, &GreenDS, &GreenDD};
  }
};

// Cell geometry written for the caller: CellPosS (LDA, sheets) the distance along
// strike from the start edge to the centre of column i; CellHeightH, CellHeightV
// (LDB, sheets) the horizontal and vertical extents of dip row k; CellPosH the
// horizontal distance down dip from the upper edge to the centre of row k;
// CellDepth the depth of that centre below the basement top. All m.
struct TCELLGEOMETRY {
  RealArray CellHeightH, CellHeightV, CellPosS, CellPosH, CellDepth;
  void assign(int lda, int ldb, int nsheet) {
    CellPosS.assign({lda, nsheet});
    for (RealArray* a : {&CellHeightH, &CellHeightV, &CellPosH, &CellDepth}) a->assign({ldb, nsheet});
  }
};

// Radii and wavenumbers of the layered part's transform tables for distances up
// to RMax: NRad radii RMin exp((l - 1) Delta), RMin = RMax/1000, Delta = ln 10/10
// (single precision), and the NLam = SheetHankelN + 30 wavenumbers lambda_m =
// exp(Delta (N - shift + 1 - m))/RMin, so that lambda_{l+N-q} r_l is the
// abscissa of filter point q; per wavenumber u1, u2 = sqrt(lambda^2 + kappa) of
// overburden and basement and the reflection coefficients R_TE, R_TM seen from
// the basement (restmodsheet.hpp), from the thread's SHEETSTATE host and SheetFreq.
inline constexpr int kNRad = 31;
struct TTABLEGRID {
  double RMin = 0, RMax = 0;           // m
  float LnMin = 0, LnMax = 0;          // ln RMin, ln RMax in single precision
  std::array<double, kNRad> Radius{};  // m
  int NLam = 0;
  std::vector<double> Lambda;  // 1/m
  std::vector<std::complex<double>> U2, RTE, RTM;
};
TTABLEGRID table_grid(const SHEETSTATE& S, double RMax);

// TE and TM kernels R lambda exp(-u2 zsum)/u2 of the grid's wavenumbers for the
// depth sum zsum of field and source point below the basement top, m.
void depth_kernels(const TTABLEGRID& Grid, double zsum, std::complex<double>* TE, std::complex<double>* TM);

// The six transforms F1..F6 of the kernels TE, TM (NLam values each) at the grid
// radii, by the sheet Hankel filter: F[p][l - 1] at radius l.
using TRANSFORMTABLES = std::array<std::array<std::complex<double>, kNRad>, 6>;
void hankel_tables(const TTABLEGRID& Grid, const std::complex<double>* TE, const std::complex<double>* TM,
                   TRANSFORMTABLES& F);

// Fills CellXY (2, NGreen: the horizontal centres, m), the geometry and the
// eight arrays (all NGreen x NGreen, NGreen >= NSheet NCellStrikeMax
// NCellDipMax) for the thread's SHEETSTATE: sheets, cell counts, frame,
// corners, SheetTopZ, host, SheetFreq, NSimpHalf and the filter. CellWidth
// (LDA, NSheetDim) and CellHeight (LDB, NSheetDim) are the cell sizes of the
// grid. SolveMode 1 leaves out the layered part. The layered part runs on the
// field rows of each sheet pair in a nested region (thread mode 1): the arrays
// do not depend on its thread count. With GreenDumpSwitch 1 and a Dump stream the
// eight arrays are written to it at the end. Sets KernelRefDepth. No checks.
void GREEN4_NESTEDOPENMP(RealArray& CellXY, int NGreen, TGREENARRAYS& G, int GreenDumpSwitch, int SolveMode,
                         int LDA, int LDB, int NSheetDim, const RealArray& CellWidth,
                         const RealArray& CellHeight, TCELLGEOMETRY& Geo, std::ostream* Dump = nullptr);

}  // namespace GREEN4SHEETMOD
