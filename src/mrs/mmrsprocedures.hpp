// Integration grids of the magnetic-resonance (MRS) kernel.
//
// The kernel of a sounding is integrated on horizontal sample vectors (XVec, YVec,
// metres, strictly ascending) repeated on a stack of depth planes (ZVec, metres,
// positive down, ascending). The samples crowd toward every wire by a sinh law,
// so that the loop field, which varies fastest next to a wire, is sampled finely;
// the planes are log-spaced with two extra planes 0.01 m above and below every
// layer interface.
//
// Single loop (one loop as transmitter and receiver): positions relative to the
// loop centre. Shape 1 is a square whose wires cross the x axis at +-LoopSide/2;
// any other shape is the six-wire loop of two squares with wires at -LoopSide, 0
// and +LoopSide. Separate loops: absolute positions; both loops are rectangles
// with sides along the axes.
//
// Every builder resizes its output vectors to their final length; a count is the
// size of its vector. The builders read the MRS settings of OrgConValues
// (MinDepth, MaxRelDepth, NDecShallow, NDecDeep, NSampInShallow, NSampInDeep,
// NMinLay), keep no state and may run on several threads at once.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

struct TKERNELSTATE;
namespace MMODEL {
struct TMOD;
}

namespace MMRSPROCEDURES {

// gamma/2 of the proton, rad/(s T).
inline constexpr double kHalfGamma = 1.33759e8;

// The second, third and fourth derivatives at the middle of five samples F
// spaced H apart (the second to fourth order in H, the others to second).
inline std::array<double, 3> five_point_derivatives(std::span<const double> F, double H) {
  const double h2 = H * H;
  return {(-F[4] + 16.0 * F[3] - 30.0 * F[2] + 16.0 * F[1] - F[0]) / (12.0 * h2),
          (F[4] - 2.0 * F[3] + 2.0 * F[1] - F[0]) / (2.0 * h2 * H),
          (F[4] - 4.0 * F[3] + 6.0 * F[2] - 4.0 * F[1] + F[0]) / (h2 * h2)};
}

// Offset of the two planes beside a layer interface (m).
inline constexpr double kInterfaceOffset = 0.01;

// First step (m) of the sinh law the integration grids lay over a half width:
// half/400, at least 0.05 m.
double first_step(double half);

// Divides [0, TotalLength] into NSamp cells whose nodes follow the law
// z_k = SinhA * sinh(k * SinhB), k = 0..NSamp, with z_1 = FirstStep and z_NSamp =
// TotalLength (to the accuracy of ten fixed-point steps on
// sinh(N b) / sinh(b) = TotalLength / FirstStep). XMid gets the NSamp cell
// midpoints, ascending. Ends the run unless NSamp >= 2 and
// TotalLength / FirstStep > NSamp (no law with growing cells exists otherwise).
void SINHSAMPLE(double FirstStep, double TotalLength, int NSamp, std::vector<double>& XMid, double& SinhA,
                double& SinhB);

// XOut = XIn(N), ..., XIn(1): the first N values of XIn reversed, bit for bit.
void FLIPLR(std::span<const double> XIn, int N, std::vector<double>& XOut);

// Raises the samples of layer LayIdx (1-based, between Bound[LayIdx-1] and
// Bound[LayIdx]; a sample z belongs to it when top < z <= bottom) from NInLay to
// NMinLay by merging in NMinLay - NInLay equally spaced samples; an added sample
// equal to an old one goes first. ZNew = ZOld with the layer's samples replaced,
// ZOld.size() + NMinLay - NInLay values. Expects NInLay < NMinLay and NInLay the
// layer's count in ZOld.
void MAKEMIN(int LayIdx, int NInLay, std::span<const double> Bound, int NMinLay, std::span<const double> ZOld,
             std::vector<double>& ZNew);

// Adds a sample 0.01 above and 0.01 below every interface Bound[1..] (Bound[0] is
// the top of the grid; with one boundary, one sample 0.01 below it). A sample z
// lies in interval k when Bound[k-1] <= z < Bound[k]; the last interval holds all
// samples from the last boundary down. An added sample equal to a grid sample goes
// first; an added sample that would not lie strictly inside its interval, or not
// below the one added before it there (interfaces less than 0.02 apart), is left
// out, so the result ascends. ZOut gets the new grid (Z is unchanged), NZ its
// length. Ends the run when the grid does not reach the top of an interval or
// does not reach below the bottom of a non-last one.
void ADDTWOPOINTS(std::span<const double> Bound, std::span<const double> Z, int& NZ,
                  std::vector<double>& ZOut);

// Depth planes and shallow x samples of a single loop of side LoopSide (m) and
// shape LoopShape over interfaces LayDepth (m, ascending; NLay - 1 values).
// Interfaces at or above the first plane or below the last get no planes.
void MAKEXYZVECSHALLOW(double LoopSide, int LoopShape, std::span<const double> LayDepth,
                       std::vector<double>& XVec, std::vector<double>& ZVec);

// The x samples of the deep planes of a single loop (NSampInDeep per half gap).
void MAKEXYZVECDEEP(double LoopSide, int LoopShape, std::vector<double>& XVec);

// Separate loops: transmitter and receiver rectangles of x sides TxSizeX, RxSizeX
// (m), centres (TxX, TxY), (RxX, RxY) and wire tables TxWires, RxWires (4 x n,
// column-major: x1, y1, x2, y2 of each wire). The y side of a loop is the y extent
// of its wire 2, or of wire 1 when wire 2 runs along x. The depth planes reach
// MaxRelDepth times the largest of the four sides.
void MAKEXYZVECSHALLOW2LOOPS(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                             std::span<const double> TxWires, std::span<const double> RxWires,
                             std::span<const double> LayDepth, std::vector<double>& XVec,
                             std::vector<double>& YVec, std::vector<double>& ZVec);

// The x and y samples of the deep planes of separate loops (NSampInDeep).
void MAKEXYZVECDEEP2LOOPS(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                          std::span<const double> TxWires, std::span<const double> RxWires,
                          std::vector<double>& XVec, std::vector<double>& YVec);

// ---- Near-wire rule of the shallow planes ------------------------------------
//
// Beside a wire at depth z the tip angle of pulse moment q turns by about
// (gamma/2) q mu0 / (2 pi z) across it, hundreds to tens of thousands of
// radians on shallow planes at large pulse moments, faster than any fixed grid
// follows. The shallow planes are therefore integrated on a tensor rule whose
// nodes follow the tip angle: along each axis 8-point Gauss-Legendre panels in
// t, s = line +- z sinh(t), on rays from every wire line to the midpoints
// between lines and to the ends, each panel spanning at most kPanelTurn rad of a
// bound of the tip angle's rate and at most kPanelSpan in t (the geometric
// grading the loop fields need).
//
// On the shallowest planes (the caller's choice) a pulse moment whose phase
// beside the wires passes kWindowFrom is split by a window of its phase: the
// rule integrates the magnetisation where its phase lies below the window and
// only its non-oscillating part (the mean over a turn) above it; the rest, the oscillating part above the window, is the sum
// of its stationary-phase terms: across every wire the phase has its extrema
// (a ridge under the wire), elsewhere none, and a smooth window leaves no end
// terms (the window is an erfc of width kWindowWidth, so its share falls as
// exp(-(kWindowWidth/2)^2)). The rule then follows the phase only up to the
// window's top, whatever the pulse moment and depth.

// A wire line crossing an axis at Pos (m) and its tip-angle constant C (rad m):
// (gamma/2) q mu0 NTurns / (2 pi) of the largest pulse moment for a line of the
// transmitter, 0 for a line only of the receiver.
struct TWIRELINE {
  double Pos = 0.0, C = 0.0;
};

inline constexpr double kPanelTurn = 20.0;
inline constexpr double kPanelSpan = 1.0;
// The window of the phase (rad): its middle and width, and the phase beside
// the wires (C / z) from which a pulse moment takes it.
inline constexpr double kWindowMiddle = 30.0;
inline constexpr double kWindowWidth = 5.0;
inline constexpr double kWindowFrom = 100.0;
// The window's top: above it the magnetisation's oscillating part is off the rule.
// The window is cut 4 widths either side of its middle (erfc(4) / 2 = 8e-9).
inline constexpr double kWindowTop = kWindowMiddle + 4.0 * kWindowWidth;

// Under a tilted Earth field the window lies higher and is wider: there the
// phase falls off as 1/d away from the wires, and the plane holds stationary
// points of it off the wires (the loop's middle, at about 4 sqrt(2) C / side)
// that the terms across the wires do not see. Below 40 rad they stay on the
// rule (30 rad at q 10 A s under a 50 m loop at inclination 0).
inline constexpr double kTiltedWindowMiddle = 80.0;
inline constexpr double kTiltedWindowWidth = 10.0;
inline constexpr double kTiltedWindowTop = kTiltedWindowMiddle + 4.0 * kTiltedWindowWidth;

// The window under an Earth field of inclination Incl (degrees): the tilted
// one unless the field is vertical.
struct TPHASEWINDOWSHAPE {
  double Middle, Width, Top;
};
TPHASEWINDOWSHAPE PHASEWINDOWSHAPE(double Incl);

// The window's share of the oscillating part at phase Eff (1 below, 0 above),
// for a window of that middle and width.
double PHASEWINDOW(double Eff, double Middle = kWindowMiddle, double Width = kWindowWidth);

// Nodes (ascending) and weights of the rule over [Lo, Hi] for a plane at Depth
// (m) below the lines (inside [Lo, Hi]; equal positions merged with the larger
// C). The bound of |d theta / ds| a line adds at distance d is
// C (2 u / w + 1/2) / (z^2 w^3), u = d / z, w = sqrt(1 + u^2): the peak of the
// infinite wire's field across it, plus the turn of a wire's field near its end
// (half of it over a distance z), which sets the rule along a wire near a corner.
// RateCap, if positive, caps the bound's turn per unit t (rad), but not below
// Share times the bound (the bound of lines with Share times their C): a phase
// of at most P turns by at most about 2 P per unit t, the field being a power
// of the distance to the wires on their scale.
// Along and Up: the Earth field's direction components along the axis and
// down. A tilted field (Up below 1) sees the wires' vertical field, which falls
// off as 1/d: the bound adds C sqrt(1 - Up^2) / (z^2 w^2). Its phase across a
// wire falls to (nearly) zero in a valley beside it, where the oscillation
// turns as fast as the phase beside the wire: no cap there.
void GRADEDAXIS(std::span<const TWIRELINE> Lines, double Lo, double Hi, double Depth, double RateCap,
                double Share, double Along, double Up, std::vector<double>& Nodes,
                std::vector<double>& Weights);

// ---- Loop fields on the grid planes ------------------------------------------
//
// The loop is a closed polygon of straight wires (S.TxWires, m, grid frame); each
// wire is a line of horizontal electric dipoles whose field at a point is the
// caller's radial kernel integrated along the wire (step r/15, trapezoid,
// Catmull-Rom interpolation in log10 r), summed over the wires and turned back
// into the grid frame by each wire's angle theta_k:
//   Hx = -(1/4pi) sum sin(theta_k) I_k(KernH),  Hy = (1/4pi) sum cos(theta_k) I_k(KernH),
//   Hz = (1/4pi) sum I_k(KernZ, weight y'/r),
// y' the point's coordinate across the wire. Per unit current, no turns factor.
// RadGrid holds the kernel radii (m), exact powers 10^(k/10) for consecutive k;
// KernH and KernZ the kernels of the horizontal and vertical field on them.

// Field of the loop in S.TxWires at the plane points (XVec[j], YVec[i]) (m) of
// data set iDS (1-based): Hx, Hy, Hz hold NX x NY values, first index along x.
// Sets up S for the set's Larmor frequency (Omega = 2 pi FLarmor, negative),
// TRCONFIG and CHECKNEW; the caller has set the earth, TxZ and RxZ (the plane
// depth). A single loop (TwoLoopsFlag 0) of shape 1 on a grid with even NX and
// NY is symmetric about both axes: only the quadrant x > 0, y > 0 is computed and
// mirrored (Hx odd in x, Hy odd in y, Hz even). Every other grid is computed at
// every point. MinDist, MaxDist and DistFlag as for LINELOOPGRID.
void LINELOOPGRIDPLANE2(TKERNELSTATE& S, int iDS, int LoopShape, double& MinDist, double& MaxDist,
                        int& DistFlag, std::span<const double> XVec, std::span<const double> YVec,
                        std::span<std::complex<double>> Hx, std::span<std::complex<double>> Hy,
                        std::span<std::complex<double>> Hz, int& ErrFlag, std::span<const double> RadGrid,
                        std::span<const std::complex<double>> KernH,
                        std::span<const std::complex<double>> KernZ);

// The static (free-space) kernels of a plane Depth (m) below the wires on the
// radii RadGrid: KernH = -Depth / (r^2 + Depth^2)^(3/2), KernZ = r / (r^2 +
// Depth^2)^(3/2). Their wire integrals are the Biot-Savart field.
void STATICLINEKERNELS(double Depth, std::span<const double> RadGrid, std::span<std::complex<double>> KernH,
                       std::span<std::complex<double>> KernZ);

// Adds to Hx, Hy, Hz (NX x NY, first index along x) the field the plane routine
// would give for the kernels of STATICLINEKERNELS, with each wire's integral in
// closed form: the Biot-Savart field per unit current of the wires at Depth.
// The loop field of any earth is this plus the wire integrals of its kernels
// less the static ones, a remainder that is smooth on the scale of the depth
// where the static part is not. With Quadrant (a grid symmetric about 0 with
// even NX and NY, a loop symmetric about both axes) the quadrant x > 0, y > 0 is
// computed and mirrored, as LINELOOPGRIDPLANE2 does.
void ADDSTATICLOOPFIELD(std::span<const std::array<double, 4>> Wires, double Depth, bool Quadrant,
                        std::span<const double> XVec, std::span<const double> YVec,
                        std::span<std::complex<double>> Hx, std::span<std::complex<double>> Hy,
                        std::span<std::complex<double>> Hz);

// Whether LINELOOPGRIDPLANE2 computes the quadrant x > 0, y > 0 of an NX x NY
// grid of set iDS and loop shape LoopShape and mirrors it.
bool QUADRANTGRID(int iDS, int LoopShape, int NX, int NY);

// The loop field of LINELOOPGRIDPLANE2 as linear functionals of the radial
// kernels: per computed point (the quadrant's or every point, first index along
// x) the weights of KernH for Hx and Hy and of KernZ for Hz over the entries
// First .. First + Count - 1 of the table. The wire integrals depend on a
// plane's depth only through its kernels, so the planes that share a grid and
// the radii share the weights.
struct TLOOPFIELDWEIGHTS {
  int NX = 0, NY = 0;
  bool Quadrant = false;
  std::vector<double> Radii;  // the radii they were made for
  // One row of computed points (along x), made on its own.
  struct Row {
    std::vector<int> First, Count;
    std::vector<std::size_t> Offset;  // of each point's weights, one past the last at the end
    std::vector<double> WX, WY, WZ;
  };
  std::vector<Row> Rows;
  double MinDist = 0.0, MaxDist = 0.0;  // the widened distance window of the last grid point
};

// The weights of the loop Wires (m) on the grid (XVec, YVec) for the radii
// RadGrid (as LINELOOPGRIDPLANE2 takes them). Ends the run where the plane
// routine would with DistFlag 0.
void LOOPFIELDWEIGHTS(std::span<const std::array<double, 4>> Wires, bool Quadrant,
                      std::span<const double> XVec, std::span<const double> YVec,
                      std::span<const double> RadGrid, TLOOPFIELDWEIGHTS& W);

// LOOPFIELDWEIGHTS in parts, for rows made on several threads: the set-up (no
// row made, no window), then each row (0-based, W.Rows.size() of them) on its own.
void LOOPFIELDWEIGHTSSETUP(bool Quadrant, std::span<const double> XVec, std::span<const double> YVec,
                           std::span<const double> RadGrid, TLOOPFIELDWEIGHTS& W);
void LOOPFIELDWEIGHTSROW(std::span<const std::array<double, 4>> Wires, std::span<const double> XVec,
                         std::span<const double> YVec, TLOOPFIELDWEIGHTS& W, int Row);

// The field of the kernels KernH, KernZ (on the weights' radii) on the
// sub-grid of NX x NY points from (X0, Y0) of the weights' grid, into Hx, Hy,
// Hz as LINELOOPGRIDPLANE2 fills them. A quadrant grid's sub-grid lies in its
// middle (X0 = (W.NX - NX) / 2, likewise Y0).
void LOOPFIELDFROMWEIGHTS(const TLOOPFIELDWEIGHTS& W, int X0, int NX, int Y0, int NY,
                          std::span<const std::complex<double>> KernH,
                          std::span<const std::complex<double>> KernZ, std::span<std::complex<double>> Hx,
                          std::span<std::complex<double>> Hy, std::span<std::complex<double>> Hz);

// Field at the point (S.RxX, S.RxY) for S.RxType 1 (H1 = Hx, H2 = -Hy) or 3
// (H1 = Hz, H2 = 0). With DistFlag 0 the distance window [MinDist, MaxDist] is
// the point's range of distances to the wires widened by 10^-0.1 and 10^0.2, and
// ends the run below 1e-4 m or above 1e6 m; with DistFlag 1 the window is kept
// and DistFlag becomes 2. Ends the run when RadGrid does not cover the window.
// An empty wire table gives zero fields.
void LINELOOPGRID(TKERNELSTATE& S, double& MinDist, double& MaxDist, int& DistFlag,
                  std::span<const double> RadGrid, std::span<const std::complex<double>> KernH,
                  std::span<const std::complex<double>> KernZ, std::complex<double>& H1,
                  std::complex<double>& H2, int& ErrFlag);

// Polarisation ellipse of the part P = H - b (b.H) of the field perpendicular to
// the Earth's field b = (cos I cos D, -cos I sin D, sin I) (inclination Incl,
// declination Decl in degrees): P = PhaseFac (Alpha u + i Beta b x u) with u a real
// unit vector perpendicular to b, Alpha >= |Beta| the semi-axes and the sign of
// Beta the sense of rotation about b; every output scaled by c = 0.70710677
// (single precision): Alpha = c sqrt(E + |S|), Beta = s c sqrt(E - |S|) (imaginary
// where rounding makes E - |S| negative), E = P*.P, S = P.P, PhaseFac =
// sqrt(S/|S|), (UX, UY, UZ) = Re(P / PhaseFac) / Alpha. Where P vanishes or is
// circular (|S| = 0) the axis is undefined: u = 0 and PhaseFac = 1. Arrays of NX x
// NY values, first index along x; NX or NY below 1 writes nothing.
void ELLIPDECOMP(double Incl, double Decl, std::span<const std::complex<double>> Hx,
                 std::span<const std::complex<double>> Hy, std::span<const std::complex<double>> Hz,
                 std::span<std::complex<double>> Alpha, std::span<std::complex<double>> Beta,
                 std::span<std::complex<double>> PhaseFac, int NX, int NY, std::span<std::complex<double>> UX,
                 std::span<std::complex<double>> UY, std::span<std::complex<double>> UZ);

// ---- Kernel reduction --------------------------------------------------------
//
// The resonance kernel of pulse moment q on one plane of the grid, for the
// polarisation ellipse (alpha, beta, zeta) of the loop field per unit current
// (T/A) at each point:
//   theta = (gamma/2) q (alpha - beta)       on-resonance tip angle (gamma/2 = 1.33759e8)
//   Omega = 2 pi tau df,  theta_eff = sqrt(theta^2 + Omega^2),  phi = atan2(theta, Omega)
//   M = sin(phi) sin(theta_eff) + i sin(phi) cos(phi) (1 - cos(theta_eff))
//   kernel = M (alpha + beta) L zeta^2,  L = gamma B0^2 5.326158864531788e-23 / (5.5224e-23 T)
// with tau the set's pulse length (s), df the pulse moment's frequency offset (Hz,
// data column 5 of its first datum), T the set's temperature (K), B0 the field (T).
// K1DCol[iq] is the kernel integrated over the plane, natural cubic splines first
// along x (column by column) and then along y, over XVec[0]..XVec[Nx-1] by
// YVec[0]..YVec[Ny-1] (m^2). Plane arrays hold Nx x Ny values, x fastest. Fewer
// than two samples along an axis give 0. Pure: no shared state is written.

// One loop as transmitter and receiver; DSet (1-based) names the data set.
void INTK1DSPLINE(int DSet, std::span<const double> QValue, double B0,
                  std::span<const std::complex<double>> Alpha, std::span<const std::complex<double>> Beta,
                  std::span<const std::complex<double>> Zeta, std::span<const double> XVec,
                  std::span<const double> YVec, std::span<std::complex<double>> K1DCol);

// Separate loops: the tip angle from the transmitter's ellipse, the receiver
// factor alpha_R + beta_R, the phase zeta_T zeta_R and the coupling of the two
// major axes C = bT.bR + i b0.(bR x bT), b0 the Earth-field direction
// (inclination Incl, declination Decl in degrees). The same ellipse passed twice
// gives the coincident kernel.
void INTK1DSPLINE2LOOPS(
    int DSet, double Incl, double Decl, std::span<const double> QValue, double B0,
    std::span<const std::complex<double>> AlphaT, std::span<const std::complex<double>> BetaT,
    std::span<const std::complex<double>> ZetaT, std::span<const std::complex<double>> AlphaR,
    std::span<const std::complex<double>> BetaR, std::span<const std::complex<double>> ZetaR,
    std::span<const double> XVec, std::span<const double> YVec, std::span<const std::complex<double>> AxisT1,
    std::span<const std::complex<double>> AxisT2, std::span<const std::complex<double>> AxisT3,
    std::span<const std::complex<double>> AxisR1, std::span<const std::complex<double>> AxisR2,
    std::span<const std::complex<double>> AxisR3, std::span<std::complex<double>> K1DCol);

// The same kernel on a weighted tensor rule, summed row by row: each row of
// points (weights WX along x) with its weight WY, the ellipse arrays of its
// points as the plane routines take them. SUMS holds the kernel integral so far
// of each pulse moment of Moments (0-based indices of QValue). The moments
// flagged in Windowed take the phase window (see kWindowFrom): their rows keep
// the oscillating part below the window only, and ADDSTATIONARY adds the
// stationary-phase term of the part above it at an extremum of the tip angle
// across a wire.
class TKERNELROWS {
 public:
  TKERNELROWS(int DSet, std::span<const double> QValue, std::span<const int> Moments,
              std::span<const unsigned char> Windowed, double B0, double Incl, double Decl);
  void ADDROW(double WY, std::span<const double> WX, std::span<const std::complex<double>> Alpha,
              std::span<const std::complex<double>> Beta, std::span<const std::complex<double>> Zeta);
  void ADDROW2LOOPS(double WY, std::span<const double> WX, std::span<const std::complex<double>> AlphaT,
                    std::span<const std::complex<double>> BetaT, std::span<const std::complex<double>> ZetaT,
                    std::span<const std::complex<double>> AlphaR, std::span<const std::complex<double>> BetaR,
                    std::span<const std::complex<double>> ZetaR, std::span<const std::complex<double>> AxisT1,
                    std::span<const std::complex<double>> AxisT2,
                    std::span<const std::complex<double>> AxisT3,
                    std::span<const std::complex<double>> AxisR1,
                    std::span<const std::complex<double>> AxisR2,
                    std::span<const std::complex<double>> AxisR3);
  // The points of the next ADDSTATIONARY (the arguments of ADDROW or ADDROW2LOOPS)
  // and their tip angles per unit pulse moment.
  void SETPOINTS(std::span<const std::complex<double>> Alpha, std::span<const std::complex<double>> Beta,
                 std::span<const std::complex<double>> Zeta);
  void SETPOINTS2LOOPS(
      std::span<const std::complex<double>> AlphaT, std::span<const std::complex<double>> BetaT,
      std::span<const std::complex<double>> ZetaT, std::span<const std::complex<double>> AlphaR,
      std::span<const std::complex<double>> BetaR, std::span<const std::complex<double>> ZetaR,
      std::span<const std::complex<double>> AxisT1, std::span<const std::complex<double>> AxisT2,
      std::span<const std::complex<double>> AxisT3, std::span<const std::complex<double>> AxisR1,
      std::span<const std::complex<double>> AxisR2, std::span<const std::complex<double>> AxisR3);
  std::span<const double> TIPS() const { return tip_; }
  // The stationary-phase term, times WS, of the windowed moments across a wire
  // at the extremum of the tip angle at point 2 of the five points set, which
  // lie H (m) apart across the wire.
  void ADDSTATIONARY(double WS, double H);
  // The part above the window of the windowed moments at the points set, by
  // a rule of weights W across a wire, times WS.
  void ADDCROSSING(double WS, std::span<const double> W);
  std::span<const std::complex<double>> SUMS() const { return sums_; }

 private:
  void accumulate(double WY, std::span<const double> WX);
  double L_;
  std::array<double, 3> b_{};
  std::vector<double> pq_, omega_, tip_, wr_, wi_;
  std::vector<unsigned char> window_;
  TPHASEWINDOWSHAPE window_shape_{};
  std::vector<std::complex<double>> sums_;
};

// S[i] = sin(X[i]) and, unless C is null, C[i] = cos(X[i]) for N arguments, to
// about an ulp, in vector lanes where every |X[i]| is below 1e6.
void SINES(const double* X, double* S, double* C, std::size_t N);

// ELLIPDECOMP of N points in vector lanes, equal to it to rounding (|S| as the
// square root of its norm, the phase as the square root of a unit number in
// closed form). The axis u only where UX, UY and UZ are given.
void ELLIPSEROW(double Incl, double Decl, const std::complex<double>* Hx, const std::complex<double>* Hy,
                const std::complex<double>* Hz, std::complex<double>* Alpha, std::complex<double>* Beta,
                std::complex<double>* Phase, std::complex<double>* UX, std::complex<double>* UY,
                std::complex<double>* UZ, std::size_t N);

// Adds the Biot-Savart field per unit current of the wires (x1, y1, x2, y2) at
// the points (X[i], Y) of a plane Depth below them to Hx, Hy, Hz (ADDSTATICLOOPFIELD
// on one row, in vector lanes).
void STATICROW(std::span<const std::array<double, 4>> Wires, double Depth, std::span<const double> X,
               double Y, std::complex<double>* Hx, std::complex<double>* Hy, std::complex<double>* Hz);

// Integral over each layer of the natural spline s through (ZDisc, YVal) with
// coefficients SB, SC, SD (piece k: YVal[k] + SB[k] h + SC[k] h^2 + SD[k] h^3):
// LayerInt[i] = integral of s over layer i (top 0, interfaces Depth, the
// half-space down to ZDisc[NZ-3]), s taken as 0 above ZDisc[0]. Only the first
// NZ - 2 samples take part. Parts of layers below ZDisc[NZ-3] get 0; returns
// true when some interface lies below it. NZ >= 3.
bool INTKERNELTOINV(std::span<const double> YVal, std::span<const double> SB, std::span<const double> SC,
                    std::span<const double> SD, std::span<const double> ZDisc, std::span<const double> Depth,
                    std::span<double> LayerInt);

// ---- Pulse-moment table -------------------------------------------------------

// Numbers the distinct pulse moments of all MRS data sets in order of first
// appearance (exact comparison of the values) into MMRS::Q, with the data rows of
// every set's pulse moments, and re-initialises the descriptors of model type 134
// (one shift parameter per number): the provisional MTMODID::ModTypeID and,
// outside voxel mode, those of MMODEL::Mod. A run without MRS pulse moments
// leaves Q empty. Once per run, after the last data file.
void MMRSINITQ();

// Re-initialises every model of type 134 of `mod` with the current Q.NTotal
// (the voxel input calls it for each forward mesh's model set).
void MMRSINITQMODELSET(MMODEL::TMOD& mod);

}  // namespace MMRSPROCEDURES
