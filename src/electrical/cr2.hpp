// Two-dimensional finite-element solves of point-source potentials over a section
// of complex conductivities, with the responses and the cell sensitivities of
// four-electrode arrays, at one frequency.
//
// Physics: the conductivity sigma(x, z) is constant along strike (y). The 3D
// potential of a unit point source is the inverse Fourier cosine transform
//   u(x, y, z) = (1/pi) int_0^inf U(x, k, z) cos(k y) dk
// of the 2D potentials U that solve, for every along-strike wavenumber k,
//   -div(sigma grad U) + k^2 sigma U = delta(x - x_s) delta(z - z_s).
// The integral is a quadrature over k: Gauss-Legendre on [0, 1/(2 DistMin)] in
// k = k0 t^2, four-point Gauss-Laguerre above it (GETWT); the weights carry the
// 1/pi. Each 2D problem is discretised by bilinear-like quadrilaterals, each
// split into four linear triangles around its centroid, the centroid condensed
// out (ELEM). The system matrix is complex symmetric (A = A^T, no conjugation);
// all outer edges are free and the bottom node of the last column is grounded
// by scaling its diagonal by 1e10.
//
// Units: coordinates in m, conductivities in S/m, wavenumbers in 1/m, responses
// in V per A of source current (transfer resistance, Ohm), sensitivities in
// Ohm / (S/m). The complex conductivity follows the e^{+i omega t} convention of
// the models that give it.
//
// Mesh numbering (1-based, kept at this interface): node (i, j), column i =
// 1..Nx, row j = 1..Ny (row 1 at the surface, z positive downward) is
// (i - 1) Ny + j; element (i, j) is (i - 1)(Ny - 1) + j with the nodes (i, j),
// (i + 1, j), (i + 1, j + 1), (i, j + 1) in this order. Electrode numbers
// (QuadA..QuadN) index ElecNode and the columns of Pot. Cell numbers (ElemCell)
// are 1-based.
//
// Two solvers: the direct-solver layer (MDIRECTSOLVER::PARDISO, mtype 6, the
// default) on a compressed-row pattern of the upper triangle, and the reference
// profile (skyline) solver: a complex LL^T factor in row-profile storage with the
// two substitutions per source. Both give the same potentials to rounding.
//
// Threads: no parallel region inside; each thread works on its own record.
#pragma once

#include <array>
#include <complex>
#include <span>
#include <vector>

#include "electrical/mip2djacobian.hpp"

namespace CR2 {

using cplx = std::complex<double>;

// Values of the record's WeightRule (the wavenumber rule of GETWT; only the
// rule above exists) and SolveStatus (0 success; failures end the run).
inline constexpr int kLegendreLaguerre = 0;
inline constexpr int kSolved = 0;

// Which solver FORJAC takes.
enum class TSolverPath { Layer, Profile };

// The direct-solver handle of one record; releases what it holds (phase -1)
// when the record goes. Movable, not copyable.
struct TSOLVERHANDLE {
  std::array<void*, 64> pt{};
  bool Analysed = false;  // phase 12 done on this record's pattern
  TSOLVERHANDLE() = default;
  TSOLVERHANDLE(const TSOLVERHANDLE&) = delete;
  TSOLVERHANDLE& operator=(const TSOLVERHANDLE&) = delete;
  TSOLVERHANDLE(TSOLVERHANDLE&& o) noexcept;
  TSOLVERHANDLE& operator=(TSOLVERHANDLE&& o) noexcept;
  ~TSOLVERHANDLE();
  void release();  // phase -1; the handle may be used again afterwards
};

// One thread's finite-element input. Arrays are 0-based vectors holding the
// 1-based numbers above; Pot is column-major (node fastest).
struct TCR2INPUT {
  std::vector<cplx> SysMat;        // profile storage, NSky entries (reference solver)
  std::vector<cplx> Pot;           // NNode x NElec: column s, unit source at electrode s (V/A)
  std::vector<cplx> NodeWork;      // NNode, not used by the solver
  std::vector<cplx> ElemLogSigma;  // NElem, ln of the element's complex conductivity (ln S/m)
  std::vector<cplx> CellWork;      // NCell, not used by the solver
  std::vector<double> NodeX;       // NNode, position along the section (m)
  std::vector<double> NodeZ;       // NNode, depth, positive downward (m)
  std::vector<double> NodeColA;    // NNode, map x of the node's column (m)
  std::vector<double> NodeColB;    // NNode, map y of the node's column (m)
  std::vector<double> Kwn;         // NKwn wavenumbers, ascending (1/m)
  std::vector<double> KwnWeight;   // NKwn quadrature weights, 1/pi included (1/m)
  std::vector<int> ElemNodes;      // NodesPerElem x NElem node numbers (1-based)
  std::vector<int> QuadA, QuadB;   // NQuad current electrodes (1-based)
  std::vector<int> QuadM, QuadN;   // NQuad potential electrodes (1-based)
  std::vector<int> ElecNode;       // NElec node of each electrode (1-based)
  std::vector<int> ElemCell;       // NElem global cell of each element (1-based)
  std::vector<int> DiagPtr;        // NNode 1-based position of entry (r, r) in SysMat
  double SolveDim = 3.0;           // 3: point sources through the wavenumber rule (-)
  double DistMin = 0.0;            // smallest current-to-potential electrode distance (m)
  double DistMax = 0.0;            // largest current-to-potential electrode distance (m)
  int NElec = 0;
  int NNode = 0;
  int Nx = 0, Ny = 0;
  int NElem = 0;
  int NQuad = 0;
  int NCell = 0;
  int NKwn = 0;
  int NodesPerElem = 4;
  int NSky = 0;
  bool DoSens = true;
  int WeightRule = kLegendreLaguerre;
  int SolveStatus = kSolved;

  // The direct-solver layer's system: the upper triangle with the diagonal in
  // 0-based compressed rows (RowPtr NNode + 1, Cols ascending in each row),
  // SysVals its values (complex, read by the layer as interleaved pairs).
  // ElemScatter[(e - 1) * 16 + 4 * (i - 1) + (j - 1)] is the position in SysVals of
  // local entry (i, j) of element e when its row node is at most its column node,
  // else -1 (the mirrored entry stands for it). Built once per record by PATTERN;
  // the handle is analysed once (phase 12), refactorised per wavenumber (22) and
  // solves all NElec sources at once (33).
  std::vector<int> RowPtr, Cols, ElemScatter;
  std::vector<cplx> SysVals;
  std::vector<cplx> Rhs;  // NNode x NElec unit sources
  TSOLVERHANDLE Solver;

  // Work of FORJAC, kept between calls (sized on first use).
  std::vector<cplx> PotT;      // NElec x NNode transposed potentials
  std::vector<cplx> SensWork;  // NQuad x NCell sensitivity sums

  // Layer boundaries: the nodes of boundary b (1-based node numbers) at
  // BoundNode[BoundPtr[b - 1] .. BoundPtr[b] - 1]; empty for none.
  std::vector<int> BoundPtr, BoundNode;
  std::vector<cplx> BoundWork;  // NQuad x boundaries, boundary sums of FORJAC
};

// Profile pointers: DiagPtr(r) = DiagPtr(r - 1) + h_r + 1, h_r the largest r - m
// over the nodes m of the elements holding node r (DiagPtr(1) = 1). DiagPtr is
// sized to NNode; the profile has no capacity limit.
void POINTER(std::span<const int> ElemNodes, std::vector<int>& DiagPtr, int NNode, int NElem,
             int NodesPerElem);

// Smallest and largest distance in the x-z plane between a current and a
// potential electrode node of any quadrupole (pairs AM, AN, BM, BN). Without
// quadrupoles DistMin = DistMax = sqrt(1e11). Fatal, when a current and a
// potential electrode share a node: "Current and potential electrodes of a
// quadrupole share a mesh node (DistMin = 0). Error in subroutine MinMaxD".
void MINMAXD(std::span<const double> NodeX, std::span<const double> NodeZ, std::span<const int> ElecNode,
             std::span<const int> QuadA, std::span<const int> QuadB, std::span<const int> QuadM,
             std::span<const int> QuadN, int NQuad, double& DistMin, double& DistMax);

// Wavenumbers and weights of the inverse cosine transform: NGL = max(2,
// trunc(float(6 log10(DistMax / DistMin)))) Gauss-Legendre points on
// [0, 1/(2 DistMin)] in k = k0 t^2, then 4 Gauss-Laguerre points above; Kwn and
// KwnWeight are sized to NKwn = NGL + 4. Requires DistMax >= DistMin > 0.
void GETWT(std::vector<double>& Kwn, std::vector<double>& KwnWeight, int& NKwn, double DistMin,
           double DistMax);

// n-point Gauss-Laguerre rule for the weight x^alpha e^(-x): abscissas x and
// weights w (n entries each), by Newton iteration on L_n^alpha (ln Gamma by the
// reentrant lgamma_r, safe on many threads). Fatal, when a
// root does not converge in 10 steps: "too many iterations in gaulag".
void GAULAG(std::span<double> x, std::span<double> w, int n, double alpha);

// Element matrix of one quadrilateral for unit conductivity at wavenumber k
// (stiffness plus k^2 times consistent mass of the four centroid triangles, the
// centroid condensed out): Ke 5 x 5 column-major, the leading 4 x 4 the result,
// in the order of the element's nodes (1-based numbers in `nodes`).
void ELEM(std::array<double, 25>& Ke, std::span<const double> NodeX, std::span<const double> NodeZ,
          const int* nodes, double k);

// Builds the layer's compressed-row pattern and the element scatter map of the
// record from ElemNodes (once per record; FORJAC calls it when RowPtr is empty).
void PATTERN(TCR2INPUT& in);

// Potentials of every electrode as a unit source at wavenumber Kwn(ikwn)
// (1-based index) into Pot: assembles sum_e sigma_e K_e, grounds the last node,
// factorises once and solves the NElec sources. Frequency (Hz) names the solve
// in the message. Fatal, when the factorisation fails or a pivot vanishes:
// "Finite-element system not solvable at frequency " ES12.4 " Hz, wavenumber" I3
// ". Error in subroutine Forward".
void FORWARD(TCR2INPUT& in, int ikwn, double Frequency, TSolverPath path = TSolverPath::Layer);

// Responses and (with DoSens) sensitivities at one frequency. Resp (NQuad)
// receives R_q = sum_i w_i (d_AB(M) - d_AB(N)), d_AB = phi_A - phi_B. With
// DoSens, for every quadrupole q and cell c marked in store.Mask, the slot
// Cr2FreqIndex (1-based) of store.cell(q, c) receives
//   S(q, c) = sum_i w_i sum_{e in c} d_MN^T K_e(k_i) d_AB,
// which is -dR_q/dsigma_c (adjoint by reciprocity; exact up to the grounded
// node). Entries outside the mask are not written; without DoSens the store is
// not touched. With DoSens and boundaries in BoundPtr, slot Cr2FreqIndex of
// store.bound(q, b) receives, for every boundary b that store.has_bound(q, b),
//   B(q, b) = sum_i w_i sum_e sigma_e d_MN^T (dK_e(k_i)/dz_b) d_AB,
// which is -dR_q/dz_b, z_b the depth of the nodes of b moved together (the
// element derivative by central differences of the element matrix). store.NCells must equal in.NCell. SolveStatus is set to 0.
void FORJAC(TCR2INPUT& in, std::span<cplx> Resp, MIP2DJACOBIAN::TIP2DKERNELS& store, int Cr2FreqIndex,
            double Frequency, TSolverPath path = TSolverPath::Layer);

}  // namespace CR2
