// Loop fields on the MRS grid planes and their polarisation ellipses.
#include <algorithm>
#include <array>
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
#include "forward/kernels/wire_integration.hpp"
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

// The field of a loop symmetric about both axes at the point (a, b) of the
// first quadrant and its mirror points: Hx changes sign across the y axis
// (column am), Hy across the x axis (row bm), Hz nowhere.
void mirror_quadrants(std::span<cd> Hx, std::span<cd> Hy, std::span<cd> Hz, std::size_t a, std::size_t am,
                      std::size_t b, std::size_t bm, cd fx, cd fy, cd fz) {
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

// ---- The plane path ------------------------------------------------------------
//
// The same wire integrals as point_field (the r/15 trapezoid of INTHED_MRS from
// each wire's first end, four-point interpolation in log10 r), organised for a
// whole plane: each wire's frame is set up once per plane, the horizontal and the
// vertical kernel are integrated on one pass over the wire's nodes (the nodes
// depend on the distance only), the tables are read in place instead of copied
// per point, and the table interval of a node is carried from the node before
// (a node's distance changes by at most 1/15 of itself), its position in the
// interval from log(d/R_i) = 2 atanh((d - R_i)/(d + R_i)) rather than a log10 per
// node.

constexpr double kWireStep = 0.06666667014360428;  // the step of INTHED_MRS, per unit distance
constexpr double kTwentyOverLn10 = 8.685889638065036;

// The radial kernels of a plane as the wire integrals read them: per interval
// i (1 .. n - 3) of the radii the Catmull-Rom cubics of both kernels in the
// position s in [0, 1] of the interval, the weights of INTP4CD on the spacing
// 0.1 gathered into powers of s.
struct RadialTable {
  struct Cubics {
    cd h[4], z[4];
  };
  std::span<const double> rad;
  std::vector<Cubics> cubic;  // index i
  int base = 0;               // 10 log10 of the first radius, rounded
  int n = 0;

  RadialTable(std::span<const double> r, std::span<const cd> kh, std::span<const cd> kz)
      : rad(r), cubic(r.size()), n(static_cast<int>(r.size())) {
    if (n < 4) return;
    base = static_cast<int>(std::lround(10.0 * std::log10(r[0])));
    const auto fill = [](const cd* y, cd* c) {
      c[0] = y[1];
      c[1] = 0.5 * (y[2] - y[0]);
      c[2] = y[0] - 2.5 * y[1] + 2.0 * y[2] - 0.5 * y[3];
      c[3] = 0.5 * (y[3] - y[0]) + 1.5 * (y[1] - y[2]);
    };
    for (int i = 1; i <= n - 3; ++i) {
      fill(kh.data() + (i - 1), cubic[sz(i)].h);
      fill(kz.data() + (i - 1), cubic[sz(i)].z);
    }
  }
};

// A wire of the loop in its own frame: first end (x1, y1), cos and sin of its
// azimuth, length.
struct WireFrame {
  double x1, y1, c, s, length;
};

WireFrame wire_frame(const std::array<double, 4>& w) {
  double tx = 0.0, ty = 0.0, rx = w[0], ry = w[1], length = 0.0, phi = 0.0;
  ROTATECOORDINATES(w.data(), tx, ty, rx, ry, length, phi);
  return {w[0], w[1], std::cos(phi), std::sin(phi), length};
}

// Interval [R_i, R_i+1) of the table that holds d, from a guess i, kept inside
// the four-point stencil [1, n - 3].
inline int follow(const RadialTable& T, double d, int i) {
  while (i + 2 < T.n && d >= T.rad[sz(i + 1)]) ++i;
  while (i > 1 && d < T.rad[sz(i)]) --i;
  return std::clamp(i, 1, T.n - 3);
}

inline int first_interval(const RadialTable& T, double d) {
  const int i = static_cast<int>(std::floor(10.0 * std::log10(d) + 1e-9)) - T.base;
  return follow(T, d, std::clamp(i, 1, T.n - 3));
}

// Both kernels at distance d in interval i, the vertical one times the weight
// y/d, at the position s = 10 log10(d/R_i) (an odd series in u of 20/ln 10
// atanh(u), to 1e-15 for d within the interval, in Estrin's order).
[[gnu::always_inline]] inline void read_both(const RadialTable& T, int i, double d, double y, cd& h, cd& z) {
  const double r = T.rad[sz(i)];
  const double inv = 1.0 / (d * (d + r));  // 1/(d + r) and 1/d from one division
  const double u = (d - r) * d * inv, u2 = u * u, u4 = u2 * u2;
  const double p = (1.0 + u2 * (1.0 / 3)) +
                   u4 * ((1.0 / 5 + u2 * (1.0 / 7)) + u4 * ((1.0 / 9 + u2 * (1.0 / 11)) + u4 * (1.0 / 13)));
  const double s = kTwentyOverLn10 * u * p;
  const RadialTable::Cubics& c = T.cubic[sz(i)];
  h = c.h[0] + s * (c.h[1] + s * (c.h[2] + s * c.h[3]));
  z = (y * (d + r) * inv) * (c.z[0] + s * (c.z[1] + s * (c.z[2] + s * c.z[3])));
}

// The horizontal (weight 1) and vertical (weight y/r) wire integrals of m <=
// kLanes points at (x[k], y[k]) of the frames of wires of lengths L[k], each on
// its own nodes; the node chains (each step from the distance at the node
// before) are independent, and taken in turn so that the processor overlaps
// them. False for a node on a wire.
constexpr int kLanes = 4;

bool wire_integrals(const RadialTable& T, int m, const double* x, const double* y, const double* L, cd* ih,
                    cd* iz) {
  double s[kLanes], d[kLanes], yy[kLanes];
  int at[kLanes];
  cd fh[kLanes], fz[kLanes];
  bool active[kLanes];
  int live = 0;
  for (int k = 0; k < m; ++k) {
    ih[k] = iz[k] = 0.0;
    active[k] = L[k] > 0.0;
    if (!active[k]) continue;
    yy[k] = y[k] * y[k];
    s[k] = 0.0;
    d[k] = std::sqrt(x[k] * x[k] + yy[k]);
    if (!(d[k] >= wireint::kOnWire)) return false;
    at[k] = first_interval(T, d[k]);
    read_both(T, at[k], d[k], y[k], fh[k], fz[k]);
    ++live;
  }
  while (live > 0) {
    for (int k = 0; k < m; ++k) {
      if (!active[k]) continue;
      double step = d[k] * kWireStep;
      bool last = false;
      if (s[k] + step >= L[k]) {
        step = L[k] - s[k];
        last = true;
      }
      const double sn = last ? L[k] : s[k] + step;
      const double dx = x[k] - sn;
      const double dn = std::sqrt(dx * dx + yy[k]);
      if (!(dn >= wireint::kOnWire)) return false;
      at[k] = follow(T, dn, at[k]);
      cd gh, gz;
      read_both(T, at[k], dn, y[k], gh, gz);
      ih[k] += (0.5 * step) * (fh[k] + gh);
      iz[k] += (0.5 * step) * (fz[k] + gz);
      if (last) {
        active[k] = false;
        --live;
        continue;
      }
      s[k] = sn;
      d[k] = dn;
      fh[k] = gh;
      fz[k] = gz;
    }
  }
  return true;
}

// The distance window of point_field at (px, py): WIREDIST widened, checked, and
// the table's cover of it.
void checked_window(std::span<const std::array<double, 4>> loop, std::span<const double> rad, double px,
                    double py, double& MinDist, double& MaxDist) {
  WIREDIST(px, py, loop.front().data(), static_cast<int>(loop.size()), MinDist, MaxDist);
  MinDist /= kMinWidening;
  MaxDist *= kMaxWidening;
  if (MinDist < kMinWindow)
    fatal(
        "Minimum distance from Rx to any point on the Tx wire is to small.. Error in subroutine "
        "LineLoopGrid");
  if (MaxDist > kMaxWindow)
    fatal(
        "Maximum istance from Rx to any point on the Tx wire is to large.. Error in subroutine "
        "LineLoopGrid");
  radial_window(rad, MinDist, MaxDist);  // ends the run when the table falls short
}

// True distances (squared) of a point to the nearest and the farthest point of
// the loop that clear the window limits and the table by a factor 2.
bool clear_of_limits(std::span<const double> rad, double near2, double far2) {
  const double near = std::sqrt(near2), far = std::sqrt(far2);
  return static_cast<int>(rad.size()) <= hankel::kMaxRadii && near >= 2.0 * kMinWindow * kMinWidening &&
         2.0 * far * kMaxWidening <= kMaxWindow && rad.front() <= 0.5 * near / kMinWidening &&
         rad.back() >= 2.0 * far * kMaxWidening;
}

// Hx, Hy and Hz of the loop at (px, py). With DistFlag 0 the point's window is
// checked as point_field checks it where the true distances to the wires do not
// clear every limit by a factor of 2 (nearly every point does: the check is
// then left out).
void plane_point(TKERNELSTATE& S, const RadialTable& T, std::span<const WireFrame> wires, double px,
                 double py, double& MinDist, double& MaxDist, int DistFlag, cd& hx, cd& hy, cd& hz) {
  hx = hy = hz = 0.0;
  if (wires.empty()) return;
  constexpr int kMaxWires = 64;
  double fx[kMaxWires], fy[kMaxWires];
  const std::size_t nw = std::min(wires.size(), static_cast<std::size_t>(kMaxWires));
  double near2 = HUGE_VAL, far2 = 0.0;
  for (std::size_t k = 0; k < nw; ++k) {
    const WireFrame& w = wires[k];
    const double qx = px - w.x1, qy = py - w.y1;
    const double x = qx * w.c + qy * w.s, y = qy * w.c - qx * w.s;
    fx[k] = x;
    fy[k] = y;
    const double a2 = x * x + y * y, b2 = (x - w.length) * (x - w.length) + y * y;
    near2 = std::min(near2, x >= 0.0 && x <= w.length ? y * y : std::min(a2, b2));
    far2 = std::max(far2, std::max(a2, b2));
  }
  if (DistFlag == 0) {
    if (!(nw == wires.size() && clear_of_limits(T.rad, near2, far2)))
      checked_window(S.TxWires, T.rad, px, py, MinDist, MaxDist);
  } else {
    radial_window(T.rad, MinDist, MaxDist);
  }
  cd h1, h2;
  for (std::size_t k0 = 0; k0 < wires.size(); k0 += kLanes) {
    const int m = static_cast<int>(std::min(wires.size() - k0, static_cast<std::size_t>(kLanes)));
    double x[kLanes], y[kLanes], len[kLanes];
    for (int j = 0; j < m; ++j) {
      const std::size_t k = k0 + sz(j);
      const WireFrame& w = wires[k];
      if (k < nw) {
        x[j] = fx[k];
        y[j] = fy[k];
      } else {
        const double qx = px - w.x1, qy = py - w.y1;
        x[j] = qx * w.c + qy * w.s;
        y[j] = qy * w.c - qx * w.s;
      }
      len[j] = w.length;
    }
    cd ih[kLanes], iz[kLanes];
    if (!wire_integrals(T, m, x, y, len, ih, iz))
      MERROR::FATALERROR(
          "Receiver on the wire in subroutine IntHED_MRS: the wire integral has no "
          "step. Please report this problem",
          1);
    for (int j = 0; j < m; ++j) {
      const WireFrame& w = wires[k0 + sz(j)];
      const cd h = kOneOverFourPi * ih[j];
      h1 -= w.s * h;
      h2 -= w.c * h;
      hz += kOneOverFourPi * iz[j];
    }
  }
  hx = h1;
  hy = -h2;
}

// The weights of one point: the wire integrals of plane_point with the table
// values left symbolic, each node's Catmull-Rom weights times its trapezoid
// weight (and the wire's turn and y/d) summed per table entry. acc_* hold n
// entries, zero on entry; lo and hi get the span of entries touched.
void point_weights(const RadialTable& T, std::span<const WireFrame> wires, double px, double py,
                   double* acc_x, double* acc_y, double* acc_z, int& lo, int& hi) {
  lo = T.n;
  hi = -1;
  for (const WireFrame& w : wires) {
    if (!(w.length > 0.0)) continue;
    const double qx = px - w.x1, qy = py - w.y1;
    const double x = qx * w.c + qy * w.s, y = qy * w.c - qx * w.s, yy = y * y;
    const double cx = -w.s * kOneOverFourPi, cy = w.c * kOneOverFourPi;
    // A node at distance d in interval i, weighted by tau.
    const auto add = [&](int i, double d, double tau) {
      const double r = T.rad[sz(i)];
      const double u = (d - r) / (d + r), u2 = u * u, u4 = u2 * u2;
      const double p = (1.0 + u2 * (1.0 / 3)) + u4 * ((1.0 / 5 + u2 * (1.0 / 7)) +
                                                      u4 * ((1.0 / 9 + u2 * (1.0 / 11)) + u4 * (1.0 / 13)));
      const double sp = kTwentyOverLn10 * u * p;
      const double s2 = sp * sp, s3 = s2 * sp;
      const double wt[4] = {-0.5 * (sp - 2.0 * s2 + s3), 1.0 - 2.5 * s2 + 1.5 * s3,
                            0.5 * sp + 2.0 * s2 - 1.5 * s3, 0.5 * (s3 - s2)};
      const double th = tau, tz = tau * kOneOverFourPi * y / d;
      for (int j = 0; j < 4; ++j) {
        acc_x[i - 1 + j] += cx * th * wt[j];
        acc_y[i - 1 + j] += cy * th * wt[j];
        acc_z[i - 1 + j] += tz * wt[j];
      }
      lo = std::min(lo, i - 1);
      hi = std::max(hi, i + 2);
    };
    double s = 0.0;
    double d = std::sqrt(x * x + yy);
    if (!(d >= wireint::kOnWire))
      MERROR::FATALERROR(
          "Receiver on the wire in subroutine IntHED_MRS: the wire integral has no "
          "step. Please report this problem",
          1);
    int i = first_interval(T, d);
    double tau = 0.0;  // the pending node's trapezoid weight so far
    for (;;) {
      double step = d * kWireStep;
      bool last = false;
      if (s + step >= w.length) {
        step = w.length - s;
        last = true;
      }
      const double sn = last ? w.length : s + step;
      const double dx = x - sn;
      const double dn = std::sqrt(dx * dx + yy);
      if (!(dn >= wireint::kOnWire))
        MERROR::FATALERROR(
            "Receiver on the wire in subroutine IntHED_MRS: the wire integral has no "
            "step. Please report this problem",
            1);
      add(i, d, tau + 0.5 * step);
      tau = 0.5 * step;
      i = follow(T, dn, i);
      if (last) {
        add(i, dn, tau);
        break;
      }
      s = sn;
      d = dn;
    }
  }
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
  const int nx = static_cast<int>(XVec.size()), ny = static_cast<int>(YVec.size());
  if (RadGrid.size() < 4 || KernH.size() < RadGrid.size() || KernZ.size() < RadGrid.size())
    fatal("The radial kernel table needs at least four radii. Error in subroutine LineLoopGrid");
  const RadialTable T(RadGrid, KernH, KernZ);
  std::vector<WireFrame> wires;
  wires.reserve(S.TxWires.size());
  for (const auto& w : S.TxWires) wires.push_back(wire_frame(w));
  ErrFlag = 0;
  S.RxType = 3;
  // Field at (x, y): Hx, Hy and Hz.
  const int flag_in = DistFlag;
  bool visited = false;
  const auto field = [&](double x, double y, cd& fx, cd& fy, cd& fz) {
    S.RxX = x;
    S.RxY = y;
    visited = true;
    plane_point(S, T, wires, x, y, MinDist, MaxDist, DistFlag, fx, fy, fz);
    if (DistFlag == 1) DistFlag = 2;
  };

  // The window of the last point visited, as the point routine leaves it.
  const auto finish = [&] {
    if (flag_in == 0 && visited && !wires.empty())
      checked_window(S.TxWires, T.rad, S.RxX, S.RxY, MinDist, MaxDist);
  };
  const bool quadrant = MMRS::TwoLoopsFlag[sz(iDS - 1)] == 0 && LoopShape == 1 && nx % 2 == 0 && ny % 2 == 0;
  if (!quadrant) {
    for (int i = 0; i < ny; ++i)
      for (int j = 0; j < nx; ++j) {
        const std::size_t p = sz(j) + sz(nx) * sz(i);
        field(XVec[sz(j)], YVec[sz(i)], Hx[p], Hy[p], Hz[p]);
      }
    finish();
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
      mirror_quadrants(Hx, Hy, Hz, a, am, b, bm, fx, fy, fz);
    }
  }
  finish();
}

bool QUADRANTGRID(int iDS, int LoopShape, int NX, int NY) {
  return MMRS::TwoLoopsFlag[sz(iDS - 1)] == 0 && LoopShape == 1 && NX % 2 == 0 && NY % 2 == 0;
}

void LOOPFIELDWEIGHTSSETUP(bool Quadrant, std::span<const double> XVec, std::span<const double> YVec,
                           std::span<const double> RadGrid, TLOOPFIELDWEIGHTS& W) {
  if (RadGrid.size() < 4)
    fatal("The radial kernel table needs at least four radii. Error in subroutine LineLoopGrid");
  W = TLOOPFIELDWEIGHTS{};
  W.NX = static_cast<int>(XVec.size());
  W.NY = static_cast<int>(YVec.size());
  W.Quadrant = Quadrant;
  W.Radii.assign(RadGrid.begin(), RadGrid.end());
  W.Rows.resize(sz(Quadrant ? W.NY / 2 : W.NY));
}

void LOOPFIELDWEIGHTSROW(std::span<const std::array<double, 4>> Wires, std::span<const double> XVec,
                         std::span<const double> YVec, TLOOPFIELDWEIGHTS& W, int Row) {
  const std::vector<cd> none(W.Radii.size());
  const RadialTable T(W.Radii, none, none);
  std::vector<WireFrame> wires;
  for (const auto& w : Wires) wires.push_back(wire_frame(w));
  const int nx = W.NX, px = W.Quadrant ? nx / 2 : nx;
  TLOOPFIELDWEIGHTS::Row& r = W.Rows[sz(Row)];
  r = TLOOPFIELDWEIGHTS::Row{};
  r.First.resize(sz(px));
  r.Count.resize(sz(px));
  r.Offset.resize(sz(px) + 1);
  const double y = YVec[sz(W.Quadrant ? W.NY / 2 + Row : Row)];
  std::vector<double> ax(W.Radii.size()), ay(W.Radii.size()), az(W.Radii.size());
  double unused_min = 0.0, unused_max = 0.0;
  for (int j = 0; j < px; ++j) {
    const double x = XVec[sz(W.Quadrant ? nx / 2 + j : j)];
    r.Offset[sz(j)] = r.WX.size();
    if (wires.empty()) continue;
    double near2 = HUGE_VAL, far2 = 0.0;
    for (const WireFrame& w : wires) {
      const double qx = x - w.x1, qy = y - w.y1;
      const double u = qx * w.c + qy * w.s, v = qy * w.c - qx * w.s;
      const double a2 = u * u + v * v, b2 = (u - w.length) * (u - w.length) + v * v;
      near2 = std::min(near2, u >= 0.0 && u <= w.length ? v * v : std::min(a2, b2));
      far2 = std::max(far2, std::max(a2, b2));
    }
    if (!clear_of_limits(W.Radii, near2, far2)) checked_window(Wires, W.Radii, x, y, unused_min, unused_max);
    int lo = 0, hi = -1;
    point_weights(T, wires, x, y, ax.data(), ay.data(), az.data(), lo, hi);
    r.First[sz(j)] = lo;
    r.Count[sz(j)] = std::max(hi - lo + 1, 0);
    for (int k = lo; k <= hi; ++k) {
      r.WX.push_back(ax[sz(k)]);
      r.WY.push_back(ay[sz(k)]);
      r.WZ.push_back(az[sz(k)]);
      ax[sz(k)] = ay[sz(k)] = az[sz(k)] = 0.0;
    }
  }
  r.Offset[sz(px)] = r.WX.size();
}

void LOOPFIELDWEIGHTS(std::span<const std::array<double, 4>> Wires, bool Quadrant,
                      std::span<const double> XVec, std::span<const double> YVec,
                      std::span<const double> RadGrid, TLOOPFIELDWEIGHTS& W) {
  LOOPFIELDWEIGHTSSETUP(Quadrant, XVec, YVec, RadGrid, W);
  for (std::size_t i = 0; i < W.Rows.size(); ++i)
    LOOPFIELDWEIGHTSROW(Wires, XVec, YVec, W, static_cast<int>(i));
  if (!Wires.empty() && !XVec.empty() && !YVec.empty())
    checked_window(Wires, RadGrid, XVec.back(), YVec.back(), W.MinDist, W.MaxDist);
}

void LOOPFIELDFROMWEIGHTS(const TLOOPFIELDWEIGHTS& W, int X0, int NX, int Y0, int NY,
                          std::span<const cd> KernH, std::span<const cd> KernZ, std::span<cd> Hx,
                          std::span<cd> Hy, std::span<cd> Hz) {
  const auto field = [&](int row, int at, cd& fx, cd& fy, cd& fz) {
    const TLOOPFIELDWEIGHTS::Row& r = W.Rows[sz(row)];
    const std::size_t o = r.Offset[sz(at)];
    const int f = r.First[sz(at)], n = r.Count[sz(at)];
    double xr = 0.0, xi = 0.0, yr = 0.0, yi = 0.0, zr = 0.0, zi = 0.0;
    for (int k = 0; k < n; ++k) {
      const cd h = KernH[sz(f + k)], z = KernZ[sz(f + k)];
      xr += r.WX[o + sz(k)] * h.real();
      xi += r.WX[o + sz(k)] * h.imag();
      yr += r.WY[o + sz(k)] * h.real();
      yi += r.WY[o + sz(k)] * h.imag();
      zr += r.WZ[o + sz(k)] * z.real();
      zi += r.WZ[o + sz(k)] * z.imag();
    }
    fx = {xr, xi};
    fy = {yr, yi};
    fz = {zr, zi};
  };
  if (!W.Quadrant) {
    for (int i = 0; i < NY; ++i)
      for (int j = 0; j < NX; ++j) {
        const std::size_t q = sz(j) + sz(NX) * sz(i);
        field(Y0 + i, X0 + j, Hx[q], Hy[q], Hz[q]);
      }
    return;
  }
  const int hx = NX / 2, hy = NY / 2;
  for (int i = 1; i <= hy; ++i) {
    const std::size_t b = sz(NX) * sz(hy + i - 1), bm = sz(NX) * sz(hy - i);
    for (int j = 1; j <= hx; ++j) {
      const std::size_t a = sz(hx + j - 1), am = sz(hx - j);
      cd fx, fy, fz;
      field(i - 1, j - 1, fx, fy, fz);
      mirror_quadrants(Hx, Hy, Hz, a, am, b, bm, fx, fy, fz);
    }
  }
}

void STATICLINEKERNELS(double Depth, std::span<const double> RadGrid, std::span<cd> KernH,
                       std::span<cd> KernZ) {
  for (std::size_t i = 0; i < RadGrid.size(); ++i) {
    const double r = RadGrid[i];
    const double d2 = r * r + Depth * Depth, inv3 = 1.0 / (d2 * std::sqrt(d2));
    KernH[i] = -Depth * inv3;
    KernZ[i] = r * inv3;
  }
}

void ADDSTATICLOOPFIELD(std::span<const std::array<double, 4>> Wires, double Depth, bool Quadrant,
                        std::span<const double> XVec, std::span<const double> YVec, std::span<cd> Hx,
                        std::span<cd> Hy, std::span<cd> Hz) {
  std::vector<WireFrame> wires;
  wires.reserve(Wires.size());
  for (const auto& w : Wires) wires.push_back(wire_frame(w));
  const double dd = Depth * Depth;
  const auto field = [&](double px, double py, double& hx, double& hy, double& hz) {
    hx = hy = hz = 0.0;
    for (const WireFrame& w : wires) {
      if (!(w.length > 0.0)) continue;
      const double qx = px - w.x1, qy = py - w.y1;
      const double x = qx * w.c + qy * w.s, y = qy * w.c - qx * w.s;
      // G = integral over the wire of ds / ((x - s)^2 + rho^2)^(3/2), from its
      // ends a = L - x and b = x; beyond an end the two terms nearly cancel and
      // are taken as their difference.
      const double rho2 = y * y + dd, a = w.length - x, b = x;
      const double A = std::sqrt(a * a + rho2), B = std::sqrt(b * b + rho2);
      const double g = a * b >= 0.0 ? (a / A + b / B) / rho2 : (a - b) * (a + b) / (A * B * (a * B - b * A));
      const double h = -Depth * g * kOneOverFourPi;
      hx -= w.s * h;
      hy += w.c * h;
      hz += y * g * kOneOverFourPi;
    }
  };
  const std::size_t nx = XVec.size(), ny = YVec.size();
  double fx = 0.0, fy = 0.0, fz = 0.0;
  if (!Quadrant) {
    for (std::size_t i = 0; i < ny; ++i)
      for (std::size_t j = 0; j < nx; ++j) {
        field(XVec[j], YVec[i], fx, fy, fz);
        const std::size_t p = j + nx * i;
        Hx[p] += fx;
        Hy[p] += fy;
        Hz[p] += fz;
      }
    return;
  }
  // The mirror images of LINELOOPGRIDPLANE2: Hx odd in x, Hy odd in y, Hz even.
  const std::size_t hx = nx / 2, hy = ny / 2;
  for (std::size_t i = 1; i <= hy; ++i) {
    const std::size_t b = nx * (hy + i - 1), bm = nx * (hy - i);
    for (std::size_t j = 1; j <= hx; ++j) {
      const std::size_t a = hx + j - 1, am = hx - j;
      field(XVec[a], YVec[hy + i - 1], fx, fy, fz);
      Hx[a + b] += fx;
      Hx[am + b] -= fx;
      Hx[am + bm] -= fx;
      Hx[a + bm] += fx;
      Hy[a + b] += fy;
      Hy[am + b] += fy;
      Hy[am + bm] -= fy;
      Hy[a + bm] -= fy;
      Hz[a + b] += fz;
      Hz[am + b] += fz;
      Hz[am + bm] += fz;
      Hz[a + bm] += fz;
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
