// Loop fields on the MRS grid planes and their polarisation ellipses.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/wire_geometry.hpp"
#include "model/mmrs_loops.hpp"
#include "mrs/mmrsprocedures.hpp"

namespace MMRSPROCEDURES {

namespace {

using cd = std::complex<double>;

constexpr double kMinWidening = 1.2589254117941673;  // 10^0.1: one table node below the nearest distance
constexpr double kMaxWidening = 1.5848931924611136;  // 10^0.2: two above the farthest
constexpr double kMinWindow = double(1e-4f);         // m
constexpr double kMaxWindow = 1e6;                   // m
constexpr double kOneOverFourPi = 0.07957747154594767;

[[noreturn]] void fatal(const std::string& message) { MERROR::FATALEXIT(message, 1); }

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// The kernel radii as base-10 logarithms, the form the wire integral reads.
std::vector<double> log_radii(std::span<const double> RadGrid) {
  std::vector<double> out(RadGrid.size());
  for (std::size_t i = 0; i < RadGrid.size(); ++i) out[i] = std::log10(RadGrid[i]);
  return out;
}

// The window of the radial table that the distances [MinDist, MaxDist] need: the
// last radius not above MinDist up to the first radius above MaxDist (0-based
// first index and count). Ends the run when the table does not reach that far.
struct Window {
  int first = 0, count = 0;
};

Window radial_window(std::span<const double> RadGrid, double MinDist, double MaxDist) {
  const int n = static_cast<int>(RadGrid.size());
  int above_min = 0;
  while (above_min < n && !(RadGrid[sz(above_min)] > MinDist)) ++above_min;
  int above_max = std::max(above_min - 1, 0);
  while (above_max < n && !(RadGrid[sz(above_max)] > MaxDist)) ++above_max;
  const int count = above_max - above_min + 2;
  if (above_min == 0 || above_max == n || count > hankel::kMaxRadii)
    fatal("The radial kernel table does not cover the distances from" + ffmt::ES(MinDist, 12, 4) + " to" +
          ffmt::ES(MaxDist, 12, 4) + ". Error in subroutine LineLoopGrid");
  return {above_min - 1, count};
}

// LINELOOPGRID on precomputed log radii.
void point_field(TKERNELSTATE& S, double& MinDist, double& MaxDist, int& DistFlag,
                 std::span<const double> log_r, std::span<const double> RadGrid, std::span<const cd> KernH,
                 std::span<const cd> KernZ, cd& H1, cd& H2, int& ErrFlag) {
  H1 = H2 = 0.0;
  ErrFlag = 0;
  const int n_wires = static_cast<int>(S.TxWires.size());
  if (n_wires < 1) return;
  if (DistFlag == 0) {
    WIREDIST(S.RxX, S.RxY, S.TxWires.front().data(), n_wires, MinDist, MaxDist);
    MinDist /= kMinWidening;
    MaxDist *= kMaxWidening;
    if (MinDist < kMinWindow) {
      ErrFlag = 1;
      fatal(
          "Minimum distance from Rx to any point on the Tx wire is to small.. Error in subroutine "
          "LineLoopGrid");
    }
    if (MaxDist > kMaxWindow) {
      ErrFlag = 1;
      fatal(
          "Maximum istance from Rx to any point on the Tx wire is to large.. Error in subroutine "
          "LineLoopGrid");
    }
  }
  const Window w = radial_window(RadGrid, MinDist, MaxDist);
  const bool vertical = S.RxType == 3;
  const std::span<const cd> kern = vertical ? KernZ : KernH;
  THANKELRESULTS& T = S.hankel();
  T.HankelNR = w.count;
  for (int m = 0; m < w.count; ++m) {
    T.HankelRadius[sz(m)] = log_r[sz(w.first + m)];
    T.HankelValue[sz(m)] = kern[sz(w.first + m)];
  }
  const int weight = vertical ? 2 : 0;
  for (const auto& wire : S.TxWires) {
    const double fx = S.RxX, fy = S.RxY, sx = S.TxX, sy = S.TxY;
    double length = 0.0, theta = 0.0;
    ROTATECOORDINATES(wire.data(), S.TxX, S.TxY, S.RxX, S.RxY, length, theta);
    cd I;
    INTHED_MRS(S, MinDist, MaxDist, length, weight, I);
    I *= kOneOverFourPi;
    if (vertical) {
      H1 += I;
    } else {
      H1 -= std::sin(theta) * I;
      H2 -= std::cos(theta) * I;
    }
    S.RxX = fx;
    S.RxY = fy;
    S.TxX = sx;
    S.TxY = sy;
  }
  if (DistFlag == 1) DistFlag = 2;
}

}  // namespace

void LINELOOPGRID(TKERNELSTATE& S, double& MinDist, double& MaxDist, int& DistFlag,
                  std::span<const double> RadGrid, std::span<const cd> KernH, std::span<const cd> KernZ,
                  cd& H1, cd& H2, int& ErrFlag) {
  point_field(S, MinDist, MaxDist, DistFlag, log_radii(RadGrid), RadGrid, KernH, KernZ, H1, H2, ErrFlag);
}

void LINELOOPGRIDPLANE2(TKERNELSTATE& S, int iDS, int LoopShape, double& MinDist, double& MaxDist,
                        int& DistFlag, std::span<const double> XVec, std::span<const double> YVec,
                        std::span<cd> Hx, std::span<cd> Hy, std::span<cd> Hz, int& ErrFlag,
                        std::span<const double> RadGrid, std::span<const cd> KernH,
                        std::span<const cd> KernZ) {
  S.NewModel = 1;
  S.Omega = 6.283185307179586 * MMRS::EarthField[sz(iDS - 1)].FLarmor;
  TRCONFIG(S);
  CHECKNEW(S);
  const std::vector<double> log_r = log_radii(RadGrid);
  const int nx = static_cast<int>(XVec.size()), ny = static_cast<int>(YVec.size());
  // Field at (x, y): Hx, Hy and Hz.
  const auto field = [&](double x, double y, cd& fx, cd& fy, cd& fz) {
    S.RxX = x;
    S.RxY = y;
    cd h1, h2, unused;
    S.RxType = 1;
    point_field(S, MinDist, MaxDist, DistFlag, log_r, RadGrid, KernH, KernZ, h1, h2, ErrFlag);
    fx = h1;
    fy = -h2;
    S.RxType = 3;
    point_field(S, MinDist, MaxDist, DistFlag, log_r, RadGrid, KernH, KernZ, fz, unused, ErrFlag);
  };

  const bool quadrant = MMRS::TwoLoopsFlag[sz(iDS - 1)] == 0 && LoopShape == 1 && nx % 2 == 0 && ny % 2 == 0;
  if (!quadrant) {
    for (int i = 0; i < ny; ++i)
      for (int j = 0; j < nx; ++j) {
        const std::size_t p = sz(j) + sz(nx) * sz(i);
        field(XVec[sz(j)], YVec[sz(i)], Hx[p], Hy[p], Hz[p]);
      }
    return;
  }
  // Mirror images about both axes of a grid that is symmetric about 0.
  const int hx = nx / 2, hy = ny / 2;
  for (int i = 1; i <= hy; ++i) {
    const std::size_t b = sz(nx) * sz(hy + i - 1), bm = sz(nx) * sz(hy - i);
    for (int j = 1; j <= hx; ++j) {
      const std::size_t a = sz(hx + j - 1), am = sz(hx - j);
      cd fx, fy, fz;
      field(XVec[a], YVec[sz(hy + i - 1)], fx, fy, fz);
      Hx[a + b] = fx;
      Hy[a + b] = fy;
      Hx[am + b] = -fx;
      Hy[am + b] = fy;
      Hx[am + bm] = -fx;
      Hy[am + bm] = -fy;
      Hx[a + bm] = fx;
      Hy[a + bm] = -fy;
      Hz[a + b] = Hz[am + b] = Hz[am + bm] = Hz[a + bm] = fz;
    }
  }
}

void ELLIPDECOMP(double Incl, double Decl, std::span<const cd> Hx, std::span<const cd> Hy,
                 std::span<const cd> Hz, std::span<cd> Alpha, std::span<cd> Beta, std::span<cd> PhaseFac,
                 int NX, int NY, std::span<cd> UX, std::span<cd> UY, std::span<cd> UZ) {
  if (NX < 1 || NY < 1) return;
  const double deg = 3.141592653589793 / 180.0;
  const double incl = Incl * deg, decl = Decl * deg;
  const double bx = std::cos(incl) * std::cos(decl), by = -std::cos(incl) * std::sin(decl),
               bz = std::sin(incl);
  const double c = double(0.70710677f);
  const std::size_t n = sz(NX) * sz(NY);
  for (std::size_t p = 0; p < n; ++p) {
    const cd h = bx * Hx[p] + by * Hy[p] + bz * Hz[p];
    const cd px = Hx[p] - bx * h, py = Hy[p] - by * h, pz = Hz[p] - bz * h;
    const cd t = bz * (std::conj(py) * px - std::conj(px) * py) +
                 bx * (std::conj(pz) * py - std::conj(py) * pz) +
                 by * (std::conj(px) * pz - std::conj(pz) * px);
    const cd q = cd(0.0, 1.0) * t;
    double s = 0.0;
    if (q.real() > 0.0) {
      s = 1.0;
    } else if (q.real() < 0.0) {
      s = -1.0;
    } else if (q.real() == 0.0) {
      s = q.imag() > 0.0 ? 1.0 : (q.imag() < 0.0 ? -1.0 : 0.0);
    }
    const double e = std::norm(px) + std::norm(py) + std::norm(pz);
    const cd sq = px * px + py * py + pz * pz;
    const double big_a = std::abs(sq);
    const double a = c * std::sqrt(e + big_a);
    Alpha[p] = a;
    const double d = e - big_a;
    Beta[p] = d < 0.0 ? cd(0.0, s * c * std::sqrt(-d)) : cd(s * c * std::sqrt(d), 0.0);
    if (a == 0.0 || big_a == 0.0) {
      // No ellipse axis: a vanishing or circular perpendicular field.
      PhaseFac[p] = 1.0;
      UX[p] = UY[p] = UZ[p] = 0.0;
      continue;
    }
    const cd phase = std::sqrt(sq / big_a);
    PhaseFac[p] = phase;
    const cd r = std::conj(phase) / std::norm(phase);
    UX[p] = (px * r).real() / a;
    UY[p] = (py * r).real() / a;
    UZ[p] = (pz * r).real() / a;
  }
}

}  // namespace MMRSPROCEDURES
