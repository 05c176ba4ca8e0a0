// Forward response of one MRS data set: the layered earth, the loops and grids,
// the one-dimensional kernel (computed over the depth planes on all cores, or
// taken from the cache) and the data.
#include "mrs/calcfieldsmrs.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "forward/kernels/hedip2.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mtmodid.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "numerics/gauss_legendre.hpp"

namespace MMRSPROCEDURES {

namespace {

using cd = std::complex<double>;
using Wires = std::vector<std::array<double, 4>>;

constexpr double kMu0 = 1.2566370614359173e-6;
constexpr double kTwoPi = 6.283185307179586;

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

std::atomic<long> computations{0};

// The cache: per (model, data set) one entry of two slots.
struct TKERNELENTRY {
  std::mutex m;
  TKERNELSLOT plain, perturbed;
};
std::mutex cache_mutex;
std::map<std::pair<int, int>, std::unique_ptr<TKERNELENTRY>>& cache() {
  static std::map<std::pair<int, int>, std::unique_ptr<TKERNELENTRY>> c;
  return c;
}
TKERNELENTRY& entry(int MSet, int DSet) {
  std::lock_guard<std::mutex> g(cache_mutex);
  auto& e = cache()[{MSet, DSet}];
  if (!e) e = std::make_unique<TKERNELENTRY>();
  return *e;
}

// A loop's wire table as segments (x1, y1, x2, y2).
Wires segments(const MMRS::TMRSLOOP& loop) {
  Wires w;
  const int n = loop.Wires.size() == 0 ? 0 : loop.Wires.extent(1);
  for (int i = 1; i <= n; ++i)
    w.push_back({loop.Wires(1, i), loop.Wires(2, i), loop.Wires(3, i), loop.Wires(4, i)});
  return w;
}

// The loop side of loop_side, -1 for a wire count without one.
double side_of(const Wires& w, bool receiver) {
  if (w.size() == 4) {
    const double s = std::abs(w[0][2] - w[0][0]);
    return s != 0.0 ? s : std::abs(w[1][2] - w[1][0]);
  }
  if (w.size() == 6) return receiver ? 0.5 * std::abs(w[0][2] - w[0][0]) : std::abs(w[0][0]);
  if (receiver && w.size() == 8) return std::abs(w[0][1] - w[0][0]);
  return -1.0;
}

struct LoopShape {
  int shape = 0;
  double size = 0.0;
};

// Shape code and size (m) of a loop of `w` wires from its record's previous
// values: 4 wires a square, 6 wires two squares, a receiver of 8 wires code 3
// (sizes as loop_side takes them); other counts keep the values.
LoopShape classify(const Wires& w, bool receiver, LoopShape previous) {
  const double s = side_of(w, receiver);
  if (s < 0.0) return previous;
  return {w.size() == 4 ? 1 : w.size() == 6 ? 2 : 3, s};
}

// A four-wire loop of a two-loop set is placed at its position (X, Y).
void place(Wires& w, double x, double y) {
  if (w.size() != 4) return;
  for (auto& s : w) {
    if (x != 0.0) s[0] += x, s[2] += x;
    if (y != 0.0) s[1] += y, s[3] += y;
  }
}

// The grids are laid out about a four-wire loop's position (the origin in a
// one-loop set): its wires are moved so that the mean of their corners lies
// there and the position (x, y) by as much, the loop staying where it is (a
// layered earth sees a one-loop set's loop the same anywhere). A square 10 m
// off the origin was 15 % of the kernel's peak off at 5 m, as two coincident
// loops 1.6 % at 3.5 m.
void centre(Wires& w, double& x, double& y) {
  if (w.size() != 4) return;
  double cx = 0.0, cy = 0.0;
  for (const auto& s : w) cx += s[0], cy += s[1];
  cx *= 0.25, cy *= 0.25;
  if (cx == 0.0 && cy == 0.0) return;
  for (auto& s : w) {
    s[0] -= cx, s[2] -= cx;
    s[1] -= cy, s[3] -= cy;
  }
  x += cx, y += cy;
}

std::vector<double> flat(const Wires& w) {
  std::vector<double> f;
  for (const auto& s : w) f.insert(f.end(), s.begin(), s.end());
  return f;
}

// Everything the planes of one kernel computation share (read only).
struct KernelJob {
  int DSet = 0;
  const MMRS::TMRSLOOP* tx = nullptr;
  const MMRS::TMRSLOOP* rx = nullptr;  // two-loop sets only
  Wires tx_wires, rx_wires;
  int tx_shape = 0, rx_shape = 0;
  double switch_depth = 0.0;
  double side = 0.0;        // the larger loop side (m)
  double rmax = 1500.0;     // largest radius of the plane transforms (m)
  double tail_reach = 0.0;  // the planes' least reach beyond the wires (m; tail_reach)
  std::vector<double> xs, ys, xd, yd, z;
  // The axes of the deepest shallow and of the deepest plane, which hold those
  // of every plane of their kind, and the loop fields' weights on them (made
  // before the planes): [loop (0 the transmitter)][deep].
  std::vector<double> xs_wide, ys_wide, xd_wide, yd_wide;
  struct Weights {
    bool made = false;
    TLOOPFIELDWEIGHTS w;
  };
  std::array<Weights, 4> weights;
};

// The samples of a plane reach at least this many times its depth beyond the
// outermost wires: the kernel of a deep plane spreads over a few depths (it
// falls off as the square of a dipole field, (z^2 / (r^2 + z^2))^2 of its
// integral lies beyond the distance r), and the grids' own reach of three loop
// sides cuts the planes below about one loop side short.
constexpr double kPlaneReach = 4.0;

// Under a tilted Earth field a plane sees the loops' vertical field, whose
// far part (a dipole's, 1/r^3) leaves the kernel's integrand falling off only
// as 1/r^6: beyond a distance R it holds about 0.04 c^2 s^2 / R^4 of the
// kernel's peak (c the largest pulse moment's tip-angle constant, s the loop
// side), 2.5e-3 at q 10 A s beyond the 200 m of a 50 m loop's grid. The planes
// then reach at least 4.44 sqrt(c s) beyond the wires, which leaves 1e-4 of the
// peak at most (the vertical field's integrand falls off as z^2 / r^8).
double tail_reach(double c, double side, double up) { return up < 1.0 ? 4.44 * std::sqrt(c * side) : 0.0; }

// v (ascending, at least three samples) continued outward at both ends by its
// outer spacing law, each new spacing the last one times the ratio of the last
// two (at least 1), until it reaches down to lo and up to hi (the last sample
// on the limit unless the last spacing passes it). An antisymmetric v
// continued to a symmetric range stays antisymmetric, bit for bit.
std::vector<double> extend_axis(const std::vector<double>& v, double lo, double hi) {
  if (v.size() < 3) return v;
  const auto grow = [](std::vector<double>& u, double limit) {
    while (u.back() < limit) {
      const std::size_t n = u.size();
      const double d1 = u[n - 1] - u[n - 2], d0 = u[n - 2] - u[n - 3];
      const double next = u[n - 1] + d1 * std::max(1.0, d1 / d0);
      u.push_back(next > limit ? std::max(limit, u[n - 1] + d1) : next);
    }
  };
  // The low end as the high end of the mirrored axis.
  std::vector<double> mirrored(v.rbegin(), v.rend());
  for (double& x : mirrored) x = -x;
  grow(mirrored, -lo);
  std::vector<double> out;
  out.reserve(mirrored.size() + v.size());
  for (std::size_t i = mirrored.size(); i-- > v.size();) out.push_back(-mirrored[i]);
  out.insert(out.end(), v.begin(), v.end());
  grow(out, hi);
  return out;
}

// The x (or y, axis 1) range of the wires of both loops.
std::pair<double, double> wire_range(const KernelJob& job, int axis) {
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (const auto* w : {&job.tx_wires, &job.rx_wires})
    for (const auto& s : *w) {
      lo = std::min({lo, s[sz(axis)], s[sz(axis + 2)]});
      hi = std::max({hi, s[sz(axis)], s[sz(axis + 2)]});
    }
  return {lo, hi};
}

// The axis v of a plane at depth z, continued to kPlaneReach z beyond the wires
// but not so far that a grid corner would lie beyond the loop field's distance
// window (1e6 m widened by 10^0.2) from the far side of the loop.
std::vector<double> plane_axis(const KernelJob& job, const std::vector<double>& v, int axis, double z) {
  constexpr double kFarthest = 1e6 / 1.5848931924611136 / 1.05 / 1.4142135623730951;
  const auto [lo, hi] = wire_range(job, axis);
  if (!(lo <= hi)) return v;
  const double reach = std::max(kPlaneReach * z, job.tail_reach);
  return extend_axis(v, std::max(lo - reach, hi - kFarthest), std::min(hi + reach, lo + kFarthest));
}

// The samples of `wide` (the axis `base` continued) that the plane at depth z
// takes: those of base and outward to the first at or beyond the plane's limits
// (first index and count).
std::pair<int, int> plane_range(const KernelJob& job, const std::vector<double>& base,
                                const std::vector<double>& wide, int axis, double z) {
  const auto [lo, hi] = wire_range(job, axis);
  int a = 0, b = static_cast<int>(wide.size()) - 1;
  if (lo <= hi && !base.empty()) {
    constexpr double kFarthest = 1e6 / 1.5848931924611136 / 1.05 / 1.4142135623730951;
    const double reach = std::max(kPlaneReach * z, job.tail_reach);
    const double lo_limit = std::min(std::max(lo - reach, hi - kFarthest), base.front());
    const double hi_limit = std::max(std::min(hi + reach, lo + kFarthest), base.back());
    while (a < b && wide[sz(a + 1)] <= lo_limit) ++a;
    while (b > a && wide[sz(b - 1)] >= hi_limit) --b;
  }
  return {a, b - a + 1};
}

// The largest radius the plane transforms need: 1500 m, or beyond it the widest
// distance between a grid point (of the widest plane) and a wire, widened as the
// loop field widens its window (10^0.2), so that the radial table covers every
// point of coarse grids.
double transform_reach(const KernelJob& job) {
  double x0 = 0.0, x1 = 0.0, y0 = 0.0, y1 = 0.0;
  bool first = true;
  const auto take = [&](double x, double y) {
    if (first) {
      x0 = x1 = x;
      y0 = y1 = y;
      first = false;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  // The axes as the deepest plane would continue them.
  const double deepest = job.z.empty() ? 0.0 : job.z.back();
  for (const auto* v : {&job.xs, &job.xd})
    for (double x : plane_axis(job, *v, 0, deepest)) take(x, 0.0);
  for (const auto* v : {&job.ys, &job.yd})
    for (double y : plane_axis(job, *v, 1, deepest)) take(x0, y);
  for (const auto* w : {&job.tx_wires, &job.rx_wires})
    for (const auto& s : *w) take(s[0], s[1]), take(s[2], s[3]);
  return std::max(1500.0, std::hypot(x1 - x0, y1 - y0) * 1.5848931924611136 * 1.01);
}

struct PlaneResult {
  int transform_error = 0;  // first nonzero transform error
  int field_error = 0;      // loop-field status left after the first pass
};

// The field of one pass's loop on the plane, times mu0 NTurns, as ellipse arrays.
struct Ellipse {
  std::vector<cd> alpha, beta, zeta, u1, u2, u3;
};

// The plane's grid: the sub-grid (x0, y0) of nx x ny points of the wide axes.
struct PlaneGrid {
  const std::vector<double>*wx, *wy;
  int x0, nx, y0, ny;
  std::span<const double> x() const { return std::span<const double>(*wx).subspan(sz(x0), sz(nx)); }
  std::span<const double> y() const { return std::span<const double>(*wy).subspan(sz(y0), sz(ny)); }
};

// The table part of the field of one loop on the plane's grid (the wire
// integrals of the kernels less the static ones), per unit current.
void loop_remainder(TKERNELSTATE& S, const KernelJob& job, const MMRS::TMRSLOOP& loop, const Wires& wires,
                    int shape, const KernelJob::Weights& weights, const PlaneGrid& g,
                    const std::vector<double>& rad, const std::vector<cd>& kh, const std::vector<cd>& kz,
                    int& err, std::vector<cd>& hx, std::vector<cd>& hy, std::vector<cd>& hz) {
  const std::span<const double> x = g.x(), y = g.y();
  const std::size_t n = x.size() * y.size();
  hx.assign(n, 0.0);
  hy.assign(n, 0.0);
  hz.assign(n, 0.0);
  S.TxZ = loop.Z;
  S.TxWires = wires;
  const int nwx = static_cast<int>(g.wx->size()), nwy = static_cast<int>(g.wy->size());
  const TLOOPFIELDWEIGHTS& w = weights.w;
  if (weights.made && w.Radii == rad && w.Quadrant == QUADRANTGRID(job.DSet, shape, g.nx, g.ny) &&
      (!w.Quadrant || (2 * g.x0 + g.nx == nwx && 2 * g.y0 + g.ny == nwy))) {
    err = 0;
    LOOPFIELDFROMWEIGHTS(w, g.x0, g.nx, g.y0, g.ny, kh, kz, hx, hy, hz);
  } else {  // radii or a grid the weights were not made for
    double dmin = 0.0, dmax = 0.0;
    int flag = 0;
    LINELOOPGRIDPLANE2(S, job.DSet, shape, dmin, dmax, flag, x, y, hx, hy, hz, err, rad, kh, kz);
  }
}

// The field H (static part added) of a loop of NTurns times mu0 as ellipse
// arrays of nx x ny points.
void ellipse_of(const KernelJob& job, const MMRS::TMRSLOOP& loop, std::vector<cd>& hx, std::vector<cd>& hy,
                std::vector<cd>& hz, int nx, int ny, Ellipse& e) {
  const std::size_t n = hx.size();
  const double f = kMu0 * static_cast<double>(loop.NTurns);
  for (std::size_t p = 0; p < n; ++p) {
    hx[p] *= f;
    hy[p] *= f;
    hz[p] *= f;
  }
  for (auto* v : {&e.alpha, &e.beta, &e.zeta, &e.u1, &e.u2, &e.u3}) v->assign(n, 0.0);
  const MMRS::TMRSEARTHFIELD& b = MMRS::EarthField[sz(job.DSet - 1)];
  ELLIPDECOMP(b.Inclination, b.Declination, hx, hy, hz, e.alpha, e.beta, e.zeta, nx, ny, e.u1, e.u2, e.u3);
}

void loop_ellipse(TKERNELSTATE& S, const KernelJob& job, const MMRS::TMRSLOOP& loop, const Wires& wires,
                  int shape, const KernelJob::Weights& weights, const PlaneGrid& g,
                  const std::vector<double>& rad, const std::vector<cd>& kh, const std::vector<cd>& kz,
                  double depth, int& err, Ellipse& e) {
  const std::span<const double> x = g.x(), y = g.y();
  std::vector<cd> hx, hy, hz;
  loop_remainder(S, job, loop, wires, shape, weights, g, rad, kh, kz, err, hx, hy, hz);
  ADDSTATICLOOPFIELD(wires, depth, QUADRANTGRID(job.DSet, shape, g.nx, g.ny), x, y, hx, hy, hz);
  ellipse_of(job, loop, hx, hy, hz, static_cast<int>(x.size()), static_cast<int>(y.size()), e);
}

// The wire lines of the loops along axis 0 (x) or 1 (y): every corner's
// coordinate, with the transmitter's tip-angle constant c on its own lines.
// Empty when a wire runs along neither axis (the near-wire rule assumes lines).
std::vector<TWIRELINE> wire_lines(const KernelJob& job, int axis, double c) {
  std::vector<TWIRELINE> lines;
  for (int loop = 0; loop < 2; ++loop) {
    const Wires& w = loop == 0 ? job.tx_wires : job.rx_wires;
    for (const auto& s : w) {
      if (s[0] != s[2] && s[1] != s[3]) return {};
      for (int end = 0; end < 2; ++end) lines.push_back({s[sz(axis + 2 * end)], loop == 0 ? c : 0.0});
    }
  }
  return lines;
}

// Cubic Lagrange weights of the nodes v[k..k+3] at each point of u, with k
// the first of the four nearest (v ascending, at least four nodes).
struct Stencils {
  std::vector<int> first;
  std::vector<std::array<double, 4>> w;
};
Stencils stencils(std::span<const double> v, std::span<const double> u) {
  Stencils s;
  const int n = static_cast<int>(v.size());
  for (double p : u) {
    int k = static_cast<int>(std::upper_bound(v.begin(), v.end(), p) - v.begin()) - 2;
    k = std::clamp(k, 0, n - 4);
    std::array<double, 4> w{};
    for (int a = 0; a < 4; ++a) {
      double l = 1.0;
      for (int b = 0; b < 4; ++b)
        if (b != a) l *= (p - v[sz(k + b)]) / (v[sz(k + a)] - v[sz(k + b)]);
      w[sz(a)] = l;
    }
    s.first.push_back(k);
    s.w.push_back(w);
  }
  return s;
}

// A loop's table field on the plane's grid, read on the near-wire rule row by row.
struct RemainderRows {
  std::vector<cd> hx, hy, hz;  // on the plane's grid
  std::vector<cd> rx, ry, rz;  // one row of the rule's y, on the grid's x
  // Row j of the rule: the table field at the rule's x plus the static field.
  void row(const Stencils& sx, const Stencils& sy, std::size_t j, std::size_t nx, const Wires& wires,
           double depth, std::span<const double> gx, double y, std::vector<cd>& ox, std::vector<cd>& oy,
           std::vector<cd>& oz) {
    rx.assign(nx, 0.0);
    ry.assign(nx, 0.0);
    rz.assign(nx, 0.0);
    for (int a = 0; a < 4; ++a) {
      const double wa = sy.w[j][sz(a)];
      const std::size_t base = sz(sy.first[j] + a) * nx;
      for (std::size_t i = 0; i < nx; ++i) {
        rx[i] += wa * hx[base + i];
        ry[i] += wa * hy[base + i];
        rz[i] += wa * hz[base + i];
      }
    }
    const std::size_t m = gx.size();
    ox.assign(m, 0.0);
    oy.assign(m, 0.0);
    oz.assign(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t k = sz(sx.first[i]);
      for (std::size_t a = 0; a < 4; ++a) {
        const double wa = sx.w[i][a];
        ox[i] += wa * rx[k + a];
        oy[i] += wa * ry[k + a];
        oz[i] += wa * rz[k + a];
      }
    }
    STATICROW(wires, depth, gx, y, ox.data(), oy.data(), oz.data());
  }
};

// The tip-angle constant (gamma/2) q mu0 NTurns / (2 pi) of the transmitter
// at pulse moment q (rad m).
double tip_constant(const MMRS::TMRSLOOP& tx, double q) {
  return kHalfGamma * std::abs(q) * 2e-7 * std::abs(static_cast<double>(tx.NTurns));
}

// The shallow planes' grid follows the kernel of a pulse moment only while its
// first step beside a wire turns the tip angle (about tip_constant / z^2 per
// metre there) by well under a radian: 0.95 rad leaves 7.7e-4 of the peak (q
// 10 A s on a plane 4.2 m under a 50 m loop), 3.0 rad 1.7e-3 (q 1 A s, 1.06 m,
// 100 m loop). The pulse moments beyond kGridTurn go to the near-wire rule.
// From kRuleDepth loop sides down the rule follows every moment's phase in full
// (up to kMaxPhase); on shallower planes moments beyond kWindowFrom take the
// phase window. The window's stationary-phase terms are taken across the
// wires only; under a tilted Earth field the window lies higher and is wider
// (kTiltedWindowMiddle), so that the phase's stationary points off the wires
// stay on the rule, and only moments beyond kTiltedFullPhase take it (at
// 0.447 m under a 50 m loop at q 10 A s, 600 rad beside the wires, the window
// lost up to 1.4e-3 of the peak at declinations 30 and 45, the full rule 3e-5;
// the full rule's cost grows as the phase's square).
constexpr double kGridTurn = 0.5;
constexpr double kRuleDepth = 0.0149;
constexpr double kMaxPhase = 400.0;
constexpr double kTiltedFullPhase = 700.0;

// The pulse moments (0-based) of plane depth z that the near-wire rule takes.
std::vector<int> rule_moments(const KernelJob& job, double depth) {
  std::vector<int> out;
  if (depth > job.switch_depth || !(depth > 0.0)) return out;
  const MMRS::TMRSLOOP& tx = *job.tx;
  const double step = first_step(0.5 * job.side);
  for (std::size_t iq = 0; iq < tx.QValue.size(); ++iq) {
    const double phase = tip_constant(tx, tx.QValue[iq]) / depth;
    if (phase * step / depth > kGridTurn) out.push_back(static_cast<int>(iq));
  }
  return out;
}

// The loop field (table part read cubically on the plane's grid plus the static
// part) at the points (px[i], py[i]) of a cross-section: px or py the same at
// every point (stencils and static rows made once along that axis).
struct PointFields {
  std::vector<cd> hx, hy, hz, ox, oy, oz;
  void at(RemainderRows& r, std::span<const double> x, std::span<const double> y, const Wires& wires,
          double depth, std::span<const double> px, std::span<const double> py) {
    const std::size_t nx = x.size(), m = px.size();
    const bool same_y = m > 1 && py[0] == py[m - 1];
    const Stencils sx = stencils(x, same_y ? px : px.first(1)), sy = stencils(y, same_y ? py.first(1) : py);
    hx.assign(m, 0.0);
    hy.assign(m, 0.0);
    hz.assign(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t ix = same_y ? i : 0, iy = same_y ? 0 : i;
      for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t c = 0; c < 4; ++c) {
          const double wv = sy.w[iy][a] * sx.w[ix][c];
          const std::size_t k = (sz(sy.first[iy]) + a) * nx + sz(sx.first[ix]) + c;
          hx[i] += wv * r.hx[k];
          hy[i] += wv * r.hy[k];
          hz[i] += wv * r.hz[k];
        }
    }
    // STATICROW adds the field of a row of x at one y.
    const std::size_t rows = same_y ? 1 : m, cols = same_y ? m : 1;
    ox.assign(cols, 0.0);
    oy.assign(cols, 0.0);
    oz.assign(cols, 0.0);
    for (std::size_t j = 0; j < rows; ++j) {
      std::fill(ox.begin(), ox.end(), 0.0);
      std::fill(oy.begin(), oy.end(), 0.0);
      std::fill(oz.begin(), oz.end(), 0.0);
      STATICROW(wires, depth, same_y ? px : px.first(1), py[j], ox.data(), oy.data(), oz.data());
      for (std::size_t c = 0; c < cols; ++c) {
        hx[j + c] += ox[c];
        hy[j + c] += oy[c];
        hz[j + c] += oz[c];
      }
    }
  }
};

// The kernel of the pulse moments Moments (0-based) of a shallow plane on the
// near-wire rule into their entries of k1d_col: the table part of the loop
// fields on the plane's grid read at the rule's nodes (cubic in each axis; it
// is smooth on the grid's scale), the static part in closed form at the nodes.
// Moments whose phase beside the wires passes kWindowFrom take the phase
// window: the rule follows the phase up to the window's top (or the largest
// phase of the others), and the stationary-phase terms of the part above the
// window come from the extrema of the tip angle across each transmitter wire,
// on a rule along the wire graded toward its ends.
// False (nothing written) where the rule does not apply: a wire along neither
// axis or a grid of fewer than four samples along an axis.
bool near_wire_plane(TKERNELSTATE& S, const KernelJob& job, const PlaneGrid& g,
                     const std::vector<double>& rad, const std::vector<cd>& kh, const std::vector<cd>& kz,
                     double depth, std::span<const int> Moments, std::span<cd> k1d_col) {
  const std::span<const double> x = g.x(), y = g.y();
  if (x.size() < 4 || y.size() < 4 || !(depth > 0.0) || Moments.empty()) return false;
  const MMRS::TMRSLOOP& tx = *job.tx;
  double qmax = 0.0, resolved = 0.0;
  std::vector<unsigned char> windowed;
  const bool shallow = depth < kRuleDepth * job.side;
  const MMRS::TMRSEARTHFIELD& b = MMRS::EarthField[sz(job.DSet - 1)];
  const double deg = 3.141592653589793 / 180.0, incl = b.Inclination * deg, decl = b.Declination * deg;
  const double up = std::sin(incl);
  // A tilted field's window (higher) is taken from twice its top.
  const double top = PHASEWINDOWSHAPE(b.Inclination).Top;
  const double from = up < 1.0 ? std::max({kWindowFrom, 2.0 * top, kTiltedFullPhase}) : kWindowFrom;
  for (int iq : Moments) {
    const double q = std::abs(tx.QValue[sz(iq)]);
    qmax = std::max(qmax, q);
    const double phase = tip_constant(tx, q) / depth;
    const bool window = shallow && phase > from;
    windowed.push_back(window ? 1 : 0);
    if (!window) resolved = std::max(resolved, phase);
  }
  const bool any_window = std::find(windowed.begin(), windowed.end(), 1) != windowed.end();
  // Above the window the rule need not follow the phase: the windowed moments
  // need at most twice the window's top per unit t, the others their own bound.
  // Without the window the rule follows at most kMaxPhase (kTiltedFullPhase
  // under a tilted field).
  const double c = tip_constant(tx, qmax);
  const double cap = any_window ? 2.0 * top : 0.0, share = resolved * depth / c;
  const double c_lines = any_window ? c : std::min(c, (up < 1.0 ? kTiltedFullPhase : kMaxPhase) * depth);
  const std::vector<TWIRELINE> lx = wire_lines(job, 0, c_lines), ly = wire_lines(job, 1, c_lines);
  if (lx.empty() || ly.empty()) return false;
  std::vector<double> gx, wx, gy, wy;
  GRADEDAXIS(lx, x.front(), x.back(), depth, cap, share, std::cos(incl) * std::cos(decl), up, gx, wx);
  GRADEDAXIS(ly, y.front(), y.back(), depth, cap, share, -std::cos(incl) * std::sin(decl), up, gy, wy);
  if (gx.empty() || gy.empty()) return false;
  const Stencils sx = stencils(x, gx), sy = stencils(y, gy);

  const bool two = job.rx != nullptr;
  RemainderRows t, e;
  int err = 0;
  loop_remainder(S, job, tx, job.tx_wires, job.tx_shape, job.weights[0], g, rad, kh, kz, err, t.hx, t.hy,
                 t.hz);
  if (two) {
    int rx_err = 0;
    loop_remainder(S, job, *job.rx, job.rx_wires, job.rx_shape, job.weights[2], g, rad, kh, kz, rx_err, e.hx,
                   e.hy, e.hz);
  }
  TKERNELROWS rows(job.DSet, tx.QValue, Moments, windowed, b.B0, b.Inclination, b.Declination);
  std::vector<cd> hx, hy, hz;
  Ellipse et, er;
  // The field of a loop on m points times mu0 NTurns as its ellipse.
  const auto ellipse_of_points = [&](const MMRS::TMRSLOOP& loop, Ellipse& el, bool axes) {
    const std::size_t m = hx.size();
    for (auto* v : {&el.alpha, &el.beta, &el.zeta, &el.u1, &el.u2, &el.u3}) v->resize(m);
    const double f = kMu0 * static_cast<double>(loop.NTurns);
    for (std::size_t p = 0; p < m; ++p) {
      hx[p] *= f;
      hy[p] *= f;
      hz[p] *= f;
    }
    ELLIPSEROW(b.Inclination, b.Declination, hx.data(), hy.data(), hz.data(), el.alpha.data(), el.beta.data(),
               el.zeta.data(), axes ? el.u1.data() : nullptr, axes ? el.u2.data() : nullptr,
               axes ? el.u3.data() : nullptr, m);
  };
  for (std::size_t j = 0; j < gy.size(); ++j) {
    t.row(sx, sy, j, x.size(), job.tx_wires, depth, gx, gy[j], hx, hy, hz);
    ellipse_of_points(tx, et, two);
    if (!two) {
      rows.ADDROW(wy[j], wx, et.alpha, et.beta, et.zeta);
      continue;
    }
    e.row(sx, sy, j, x.size(), job.rx_wires, depth, gx, gy[j], hx, hy, hz);
    ellipse_of_points(*job.rx, er, true);
    rows.ADDROW2LOOPS(wy[j], wx, et.alpha, et.beta, et.zeta, er.alpha, er.beta, er.zeta, et.u1, et.u2, et.u3,
                      er.u1, er.u2, er.u3);
  }
  if (any_window) {
    PointFields pf;
    // The tip angles (per unit pulse moment) at the points, and the points set
    // for ADDSTATIONARY.
    const auto tips = [&](std::span<const double> px, std::span<const double> py) {
      pf.at(t, x, y, job.tx_wires, depth, px, py);
      hx = pf.hx, hy = pf.hy, hz = pf.hz;
      ellipse_of_points(tx, et, two);
      if (!two) {
        rows.SETPOINTS(et.alpha, et.beta, et.zeta);
      } else {
        pf.at(e, x, y, job.rx_wires, depth, px, py);
        hx = pf.hx, hy = pf.hy, hz = pf.hz;
        ellipse_of_points(*job.rx, er, true);
        rows.SETPOINTS2LOOPS(et.alpha, et.beta, et.zeta, er.alpha, er.beta, er.zeta, et.u1, et.u2, et.u3,
                             er.u1, er.u2, er.u3);
      }
      return rows.TIPS();
    };
    // Each transmitter wire once (a wire shared by two loops of an eight carries
    // the field of both, found by the search across it).
    std::vector<std::array<double, 4>> done;
    const double h = 1e-3 * depth;
    // The scan's samples each side, half a depth apart. A tilted field's
    // second maximum across a wire (3.73 depths off at inclination 60) lies
    // at the edge of four depths, where the scan found it on one cross-section
    // in four (8e-3 of the peak lost at 0.2 m, q 10 A s); it takes six depths
    // away from the ends (near an end a wider scan runs along the ridge of the
    // wire across it).
    constexpr int kSamples = 8, kTiltedSamples = 12;
    constexpr double kWideFromEnd = 8.0;  // depths
    constexpr double kAlongPhase = 400.0;
    std::vector<double> px, py, us;
    // The smallest and largest windowed pulse moment's tip constant per unit
    // tip angle (rad per unit of the tips).
    double pq_lo = 0.0, pq_hi = 0.0;
    for (std::size_t k = 0; k < Moments.size(); ++k) {
      if (windowed[k] == 0) continue;
      const double pq = kHalfGamma * std::abs(tx.QValue[sz(Moments[k])]);
      pq_lo = pq_lo == 0.0 ? pq : std::min(pq_lo, pq);
      pq_hi = std::max(pq_hi, pq);
    }
    constexpr double kValid = 0.02, kMarginIn = 40.0, kMarginOut = 120.0, kCrossTurn = 10.0;
    static const std::array<std::array<double, 8>, 2> gl = [] {
      std::array<std::array<double, 8>, 2> r{};
      int i = 0;
      gauss_legendre::for_each_node(8, [&](double x, double w) {
        r[0][sz(i)] = x;
        r[1][sz(i)] = w;
        ++i;
      });
      return r;
    }();
    std::vector<double> tp, cu, cw, valid, tips_at, edges, edge_tips;
    std::vector<std::pair<double, double>> bp;
    for (const auto& w : job.tx_wires) {
      const double lo0 = std::min(w[0], w[2]), hi0 = std::max(w[0], w[2]);
      const double lo1 = std::min(w[1], w[3]), hi1 = std::max(w[1], w[3]);
      const std::array<double, 4> key{lo0, lo1, hi0, hi1};
      if (std::find(done.begin(), done.end(), key) != done.end()) continue;
      done.push_back(key);
      const int along = w[1] == w[3] ? 0 : 1;  // the axis the wire runs along
      const double lo = along == 0 ? lo0 : lo1, hi = along == 0 ? hi0 : hi1;
      const double line = along == 0 ? w[1] : w[0];
      if (!(hi > lo)) continue;
      const double pad = 1e-6 * depth;
      const std::vector<TWIRELINE> ends{{lo, c}, {hi, c}};
      std::vector<double> gs, ws;
      // The ridge's phase turns along the wire near its ends (by a third of it
      // over a few depths): the rule follows it up to kAlongPhase. A tilted
      // field also sees the vertical field of the wire across, which falls
      // off only as 1/d along this one (20 rad per depth 10 depths from the
      // end at q 10 A s, 0.1 m): the rule takes the field's direction.
      const double comp = along == 0 ? std::cos(incl) * std::cos(decl) : -std::cos(incl) * std::sin(decl);
      GRADEDAXIS(ends, lo - pad, hi + pad, depth, 2.5 * std::min(c / depth, kAlongPhase), 0.0, comp, up, gs,
                 ws);
      const auto points = [&](double s, std::span<const double> u) {
        px.resize(u.size());
        py.resize(u.size());
        for (std::size_t i = 0; i < u.size(); ++i) {
          px[i] = along == 0 ? s : line + u[i];
          py[i] = along == 0 ? line + u[i] : s;
        }
        return tips(px, py);
      };
      // Newton on the tip angle's slope from u, by central differences h apart;
      // false where it does not settle within a depth of u.
      const auto extremum = [&](double s, double& u) {
        const double start = u;
        for (int it = 0; it < 30; ++it) {
          const std::array<double, 3> three{u - h, u, u + h};
          const std::span<const double> f = points(s, three);
          const double d1 = (f[2] - f[0]) / (2.0 * h), d2 = (f[2] - 2.0 * f[1] + f[0]) / (h * h);
          if (d2 == 0.0) return false;
          const double du = std::clamp(-d1 / d2, -0.5 * depth, 0.5 * depth);
          u += du;
          // The table part's read leaves a slope of about 1e-5 depths; an
          // extremum 1e-4 depths off moves the phase by 1e-8 of its value.
          if (std::abs(du) < 1e-4 * depth) return std::abs(u - start) <= depth;
        }
        return false;
      };
      std::vector<double> found, last;
      for (std::size_t k = 0; k < gs.size(); ++k) {
        const double s = gs[k];
        if (s < lo || s > hi) continue;
        // The extrema follow from the previous cross-section's, away from the
        // ends (where they appear and merge) and every eighth one; else a scan
        // of the tip angle over four (tilted: six) depths either side finds them.
        found.clear();
        bool follow = !last.empty() && k % 8 != 0 && std::min(s - lo, hi - s) > 6.0 * depth;
        for (std::size_t i = 0; follow && i < last.size(); ++i) {
          double u = last[i];
          follow = extremum(s, u);
          if (follow) found.push_back(u);
        }
        const bool wide = up < 1.0 && std::min(s - lo, hi - s) > kWideFromEnd * depth;
        const int n = wide ? kTiltedSamples : kSamples;
        const auto scan = [&] {
          us.resize(sz(2 * n + 1));
          for (int i = 0; i <= 2 * n; ++i) us[sz(i)] = 0.5 * depth * (i - n);
          const std::span<const double> sampled = points(s, us);
          tp.assign(sampled.begin(), sampled.end());
        };
        if (!follow) {
          found.clear();
          scan();
          for (int i = 1; i < 2 * n; ++i) {
            const double d_lo = tp[sz(i)] - tp[sz(i - 1)], d_hi = tp[sz(i + 1)] - tp[sz(i)];
            if (!(d_lo * d_hi <= 0.0) || (d_lo == 0.0 && d_hi == 0.0)) continue;
            double u = us[sz(i)];
            if (!extremum(s, u)) continue;
            bool seen = false;
            for (double v : found) seen = seen || std::abs(v - u) < 1e-3 * depth;
            if (!seen) found.push_back(u);
          }
        }
        last = found;
        // Near the ends a cross-section may run along the ridge of the wire
        // across it: an extremum whose ridge crosses the cross-sections at
        // under 45 degrees (|du/ds| > 1) belongs to that wire's.
        if (!wide && up < 1.0) {
          std::size_t kept = 0;
          for (double u : found) {
            const double hs = 0.05 * depth;
            const std::array<double, 3> three{u - hs, u, u + hs};
            const std::span<const double> f0 = points(s, three);
            const double tuu = (f0[2] - 2.0 * f0[1] + f0[0]) / (hs * hs);
            const std::array<double, 2> two_u{u - hs, u + hs};
            const std::span<const double> fp = points(s + hs, two_u);
            const double dp = fp[1] - fp[0];
            const std::span<const double> fm = points(s - hs, two_u);
            const double tus = (dp - (fm[1] - fm[0])) / (4.0 * hs * hs);
            if (std::abs(tus) <= std::abs(tuu)) found[kept++] = u;
          }
          found.resize(kept);
        }
        // The tips at the extrema and the validity of each one's
        // stationary-phase term: its first correction's share at the smallest
        // windowed moment.
        const double hd = 0.05 * depth;
        valid.assign(found.size(), 0.0);
        tips_at.assign(found.size(), 0.0);
        bool poor = false;
        for (std::size_t i = 0; wide && i < found.size(); ++i) {
          const double u = found[i];
          const std::array<double, 5> five{u - 2.0 * hd, u - hd, u, u + hd, u + 2.0 * hd};
          const std::span<const double> t5 = points(s, five);
          const std::array<double, 3> d = five_point_derivatives(t5, hd);
          const double a = d[0], b = d[1], cc = d[2];
          tips_at[i] = t5[2];
          valid[i] = a == 0.0 ? 1e300 : std::max(b * b / std::abs(a * a * a), std::abs(cc) / (a * a)) / pq_lo;
          if (pq_lo * t5[2] > top && valid[i] > kValid) poor = true;
        }
        // Extrema whose term is poor (flat or coalescing extrema: at
        // inclination 0 and declination 45 the maximum under each wire is
        // quartic) are integrated across the wire by a rule, tapered to nothing
        // where the phase has left them by kMarginIn to kMarginOut; the others
        // keep their terms.
        double ua = 0.0, ta = 0.0, tb = 0.0, ub = 0.0, tip_ua = 0.0, tip_ub = 0.0;
        bool crossing = false;
        if (poor && wide) {
          if (follow) scan();
          double lo_u = 1e300, hi_u = -1e300;
          for (std::size_t i = 0; i < found.size(); ++i)
            if (pq_lo * tips_at[i] > top && valid[i] > kValid)
              lo_u = std::min(lo_u, found[i]), hi_u = std::max(hi_u, found[i]);
          // Each margin lies between two samples, by the tip interpolated
          // linearly from the extremum outwards: on the samples themselves,
          // half a depth apart, the taper's place and width jumped with the
          // phase (the quartic maximum at 0.0316 m, q 3 A s: 1.0e-3 of the
          // peak).
          const auto margin = [&](double from, double t0, int dir, double& in, double& out, double& tip_out) {
            in = out = std::nan("");
            double u_prev = from, t_prev = t0, moved_prev = 0.0;
            for (std::size_t j = 0; j < us.size(); ++j) {
              const std::size_t i = dir < 0 ? us.size() - 1 - j : j;
              if (dir < 0 ? !(us[i] < from) : !(us[i] > from)) continue;
              const double moved = pq_lo * std::abs(tp[i] - t0);
              const auto share = [&](double m) {
                return moved > moved_prev ? (m - moved_prev) / (moved - moved_prev) : 1.0;
              };
              if (std::isnan(in) && moved >= kMarginIn) in = u_prev + (us[i] - u_prev) * share(kMarginIn);
              if (moved >= kMarginOut) {
                const double f = share(kMarginOut);
                out = u_prev + (us[i] - u_prev) * f;
                tip_out = t_prev + (tp[i] - t_prev) * f;
                return;
              }
              u_prev = us[i], t_prev = tp[i], moved_prev = moved;
            }
          };
          for (int pass = 0; pass < 4; ++pass) {
            // The margins: the phase at the smallest moment moved by kMarginIn,
            // then kMarginOut, from the outer extrema.
            double t_lo = 0.0, t_hi = 0.0;
            for (std::size_t i = 0; i < found.size(); ++i) {
              if (found[i] == lo_u) t_lo = tips_at[i];
              if (found[i] == hi_u) t_hi = tips_at[i];
            }
            margin(lo_u, t_lo, -1, ta, ua, tip_ua);
            margin(hi_u, t_hi, 1, tb, ub, tip_ub);
            crossing = !std::isnan(ua) && !std::isnan(ub);
            if (!crossing) break;
            // An extremum inside the margins joins the rule.
            double nlo = lo_u, nhi = hi_u;
            for (double u : found)
              if (u > ua && u < ub) nlo = std::min(nlo, u), nhi = std::max(nhi, u);
            if (nlo == lo_u && nhi == hi_u) break;
            lo_u = nlo, hi_u = nhi;
            crossing = false;
          }
        }
        if (crossing) {
          // Breakpoints: the margins, the scan's samples and the extrema
          // inside; between them the tip is monotone.
          bp.clear();
          bp.emplace_back(ua, tip_ua);
          bp.emplace_back(ub, tip_ub);
          for (std::size_t i = 0; i < us.size(); ++i)
            if (us[i] > ua && us[i] < ub) bp.emplace_back(us[i], tp[i]);
          for (std::size_t i = 0; i < found.size(); ++i)
            if (found[i] > ua && found[i] < ub) bp.emplace_back(found[i], tips_at[i]);
          std::sort(bp.begin(), bp.end());
          // A smooth step: 0 at x <= 0, 1 at x >= 1, every derivative continuous.
          const auto step = [](double x) {
            if (x <= 0.0) return 0.0;
            if (x >= 1.0) return 1.0;
            const double f0 = std::exp(-1.0 / x), f1 = std::exp(-1.0 / (1.0 - x));
            return f0 / (f0 + f1);
          };
          // Each interval between breakpoints is split evenly by the phase
          // it turns, and each part again by the phase turned between the
          // tips at its ends, so that no panel turns more than kCrossTurn:
          // beside a quartic maximum the phase turns most at the interval's
          // far end (an even split there left 40 rad per panel, 2.2e-3 of the
          // peak at 0.0316 m, q 10 A s).
          const auto panel_count = [&](double t0, double t1) {
            return std::max(1, static_cast<int>(std::ceil(pq_hi * std::abs(t1 - t0) / kCrossTurn)));
          };
          edges.clear();
          for (std::size_t j = 0; j + 1 < bp.size(); ++j) {
            const double a0 = bp[j].first, a1 = bp[j + 1].first;
            if (!(a1 > a0)) continue;
            const int parts = panel_count(bp[j].second, bp[j + 1].second);
            for (int p = 0; p < parts; ++p) edges.push_back(a0 + (a1 - a0) * p / parts);
          }
          edges.push_back(bp.back().first);
          const std::span<const double> te = points(s, edges);
          edge_tips.assign(te.begin(), te.end());
          cu.clear();
          cw.clear();
          for (std::size_t j = 0; j + 1 < edges.size(); ++j) {
            const double a0 = edges[j];
            const int panels = panel_count(edge_tips[j], edge_tips[j + 1]);
            const double len = (edges[j + 1] - a0) / panels;
            for (int p = 0; p < panels; ++p)
              for (std::size_t g = 0; g < 8; ++g) {
                const double u = a0 + len * (p + 0.5 * (gl[0][g] + 1.0));
                const double taper = u < ta   ? step((u - ua) / (ta - ua))
                                     : u > tb ? step((ub - u) / (ub - tb))
                                              : 1.0;
                cu.push_back(u);
                cw.push_back(0.5 * len * gl[1][g] * taper);
              }
          }
          points(s, cu);
          rows.ADDCROSSING(ws[k], cw);
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
          const double u = found[i];
          if (crossing && u > ua && u < ub) continue;
          const std::array<double, 5> five{u - 2.0 * hd, u - hd, u, u + hd, u + 2.0 * hd};
          points(s, five);
          rows.ADDSTATIONARY(ws[k], hd);
        }
      }
    }
  }
  const std::span<const cd> sums = rows.SUMS();
  for (std::size_t k = 0; k < Moments.size(); ++k) k1d_col[sz(Moments[k])] = sums[k];
  return true;
}

// The transforms of the horizontal-dipole kernel at the depth of plane iz less
// its free-space (static) part: J0 of the horizontal (kh), J1 of the vertical
// field (kz) on the radii rad. The static part is taken off the wavenumber
// kernel, -exp(-lambda d) and exp(-lambda d) / lambda at the plane's depth d
// below the transmitter, so that the filter's own error on it (about 1e-6 of
// the field beside a wire, which the tip angle of a shallow plane magnifies by
// hundreds of radians) leaves the table with it: the loop field adds the static
// part in closed form.
void plane_transforms(TKERNELSTATE& S, const KernelJob& job, int iz, std::vector<double>& rad,
                      std::vector<cd>& kh, std::vector<cd>& kz, PlaneResult& r) {
  const MMRS::TMRSEARTHFIELD& b = MMRS::EarthField[sz(job.DSet - 1)];
  S.RxZ = job.z[sz(iz)];
  S.TxZ = job.tx->Z;
  S.TxWires = job.tx_wires;
  S.Omega = kTwoPi * b.FLarmor;
  S.NewModel = 1;
  TRCONFIG(S);
  CHECKNEW(S);
  const double d = job.z[sz(iz)] - job.tx->Z;
  const auto kernel = [&S, d](double lambda, int j) {
    const double e = std::exp(-lambda * d);
    return KHEDIP2(S, lambda, j) - (S.RxType == 1 ? -e : e / lambda);
  };
  THANKELRESULTS& H = S.hankel();
  rad.clear();
  int err = 0;
  for (int pass = 0; pass < 2; ++pass) {
    S.RxType = pass == 0 ? 1 : 3;
    S.KernelTerm = 2;
    double tol = 1e-6;
    CCONVJ01_MRS(H, pass, 0.01, job.rmax, kernel, -1, tol, pass + 1, err);
    // Reported once per data set by the caller (and a response that is not
    // finite ends the run there), not once per plane.
    if (err != 0 && r.transform_error == 0) r.transform_error = err;
    if (pass == 0) {
      rad.assign(H.HankelRadius.begin(), H.HankelRadius.begin() + H.HankelNR);
      kh.assign(H.HankelValue.begin(), H.HankelValue.begin() + H.HankelNR);
    } else {
      if (H.HankelNR != static_cast<int>(rad.size()))
        MERROR::FATALEXIT(
            "Dimension mismatch in CConvHz allocation.Error in subroutine CalcMRS. Please report this "
            "problem");
      kz.assign(H.HankelValue.begin(), H.HankelValue.begin() + H.HankelNR);
    }
  }
}

// The grid of plane iz: the middle of the wide axes of its kind.
PlaneGrid plane_grid(const KernelJob& job, int iz) {
  const double depth = job.z[sz(iz)];
  const bool deep = depth > job.switch_depth;
  PlaneGrid g{deep ? &job.xd_wide : &job.xs_wide, deep ? &job.yd_wide : &job.ys_wide, 0, 0, 0, 0};
  std::tie(g.x0, g.nx) = plane_range(job, deep ? job.xd : job.xs, *g.wx, 0, depth);
  std::tie(g.y0, g.ny) = plane_range(job, deep ? job.yd : job.ys, *g.wy, 1, depth);
  return g;
}

// Plane iz of the kernel on the thread's state S: the transforms, the loop
// field(s), their ellipses and the reduction into column iz of k1d.
PlaneResult kernel_plane(TKERNELSTATE& S, const KernelJob& job, int iz, std::span<cd> k1d_col) {
  PlaneResult r;
  const bool deep = job.z[sz(iz)] > job.switch_depth;
  const PlaneGrid g = plane_grid(job, iz);
  const std::span<const double> x = g.x(), y = g.y();
  const MMRS::TMRSEARTHFIELD& b = MMRS::EarthField[sz(job.DSet - 1)];
  std::vector<double> rad;
  std::vector<cd> kh, kz;
  plane_transforms(S, job, iz, rad, kh, kz, r);
  if (rad.empty()) return r;  // nothing computed: ended by the caller
  int err = 0;
  // The static part of the loop fields in closed form, the wire integrals of
  // the table (the kernels less their static part) on the rest.
  const double depth = job.z[sz(iz)] - job.tx->Z;

  Ellipse t;
  loop_ellipse(S, job, *job.tx, job.tx_wires, job.tx_shape, job.weights[deep ? 1 : 0], g, rad, kh, kz, depth,
               err, t);
  r.field_error = err;
  const MMRS::TMRSLOOP& tx = *job.tx;
  if (job.rx == nullptr) {
    INTK1DSPLINE(job.DSet, tx.QValue, b.B0, t.alpha, t.beta, t.zeta, x, y, k1d_col);
  } else {
    Ellipse e;
    int rx_err = 0;
    loop_ellipse(S, job, *job.rx, job.rx_wires, job.rx_shape, job.weights[deep ? 3 : 2], g, rad, kh, kz,
                 depth, rx_err, e);
    INTK1DSPLINE2LOOPS(job.DSet, b.Inclination, b.Declination, tx.QValue, b.B0, t.alpha, t.beta, t.zeta,
                       e.alpha, e.beta, e.zeta, x, y, t.u1, t.u2, t.u3, e.u1, e.u2, e.u3, k1d_col);
  }
  const std::vector<int> moments = rule_moments(job, depth);
  near_wire_plane(S, job, g, rad, kh, kz, depth, moments, k1d_col);
  return r;
}

// The kernel of every plane, on the threads of one region when it may open one
// and on the calling thread otherwise (the same results). Returns the first
// nonzero transform error and the loop-field error of the lowest failing plane.
std::pair<int, int> compute_kernel(TKERNELSTATE& S, KernelJob& job, std::vector<cd>& k1d) {
  const int nz = static_cast<int>(job.z.size());
  const int nq = job.tx->NQ;
  std::vector<PlaneResult> results(sz(nz));
  // The planes with the largest near-wire rules first, so that the threads end
  // together (a rule's nodes grow as the square of the tip-angle phase it follows).
  std::vector<int> order(sz(nz));
  std::vector<double> cost(sz(nz), 1.0);
  for (int iz = 0; iz < nz; ++iz) {
    order[sz(iz)] = iz;
    const double depth = job.z[sz(iz)] - job.tx->Z;
    double c = 0.0;
    for (int iq : rule_moments(job, depth)) c = std::max(c, tip_constant(*job.tx, job.tx->QValue[sz(iq)]));
    if (c > 0.0) cost[sz(iz)] += std::pow(std::min(c / depth, kMaxPhase) + 50.0, 2);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cost[sz(a)] > cost[sz(b)]; });
  const bool parallel = MPARALLEL::STARTOPENMP(1);
#pragma omp parallel if (parallel)
  {
    TKERNELSTATE& T = KernelState();
    if (&T != &S) {
      T.NLay = S.NLay;
      T.Thick = S.Thick;
      T.Sigma = S.Sigma;
      T.MyR = S.MyR;
      T.Epsi = S.Epsi;
    }
#pragma omp barrier
    // The loop fields' weights on the grids the planes use, row by row on all
    // threads: every plane's transforms take the radii of the first.
#pragma omp single
    if (nz > 0) {
      std::vector<double> rad;
      std::vector<cd> kh, kz;
      PlaneResult unused;
      plane_transforms(T, job, 0, rad, kh, kz, unused);
      for (int iz = 0; iz < nz && !rad.empty(); ++iz) {
        const bool deep = job.z[sz(iz)] > job.switch_depth;
        const PlaneGrid g = plane_grid(job, iz);
        for (int loop = 0; loop < (job.rx != nullptr ? 2 : 1); ++loop) {
          KernelJob::Weights& w = job.weights[sz(2 * loop + (deep ? 1 : 0))];
          if (w.made) continue;
          const int shape = loop == 0 ? job.tx_shape : job.rx_shape;
          const int nwx = static_cast<int>(g.wx->size()), nwy = static_cast<int>(g.wy->size());
          const bool quadrant = QUADRANTGRID(job.DSet, shape, nwx, nwy);
          // At most 24 bytes per point and radius; grids whose weights would take
          // a quarter of the memory go by the plane routine.
          const double bytes = (quadrant ? 0.25 : 1.0) * nwx * nwy * 24.0 * static_cast<double>(rad.size());
          const double memory = MARRAYS::physical_memory_bytes();
          if (memory > 0.0 && bytes > 0.25 * memory) continue;
          LOOPFIELDWEIGHTSSETUP(quadrant, *g.wx, *g.wy, rad, w.w);
          w.made = true;
        }
      }
    }
    for (int slot = 0; slot < 4; ++slot) {
      KernelJob::Weights& w = job.weights[sz(slot)];
      if (!w.made) continue;
      const bool deep = slot % 2 == 1;
      const Wires& wires = slot < 2 ? job.tx_wires : job.rx_wires;
      const int rows = static_cast<int>(w.w.Rows.size());
#pragma omp for schedule(dynamic, 1)
      for (int row = 0; row < rows; ++row)
        LOOPFIELDWEIGHTSROW(wires, deep ? job.xd_wide : job.xs_wide, deep ? job.yd_wide : job.ys_wide, w.w,
                            row);
    }
#pragma omp for schedule(dynamic, 1)
    for (int k = 0; k < nz; ++k) {
      const int iz = order[sz(k)];
      results[sz(iz)] = kernel_plane(T, job, iz, std::span<cd>(k1d).subspan(sz(nq) * sz(iz), sz(nq)));
    }
  }
  computations.fetch_add(1);
  int transform = 0, field = 0;
  for (const PlaneResult& p : results) {
    if (transform == 0) transform = p.transform_error;
    if (field == 0) field = p.field_error;
  }
  return {transform, field};
}

}  // namespace

long KERNELCOMPUTATIONS() { return computations.load(); }

double loop_side(const MMRS::TMRSLOOP& loop, bool receiver) { return side_of(segments(loop), receiver); }

void RESETKERNELCACHE() {
  std::lock_guard<std::mutex> g(cache_mutex);
  cache().clear();
}

TKERNELSLOT PLAINKERNEL(int MSet, int DSet) {
  TKERNELENTRY& e = entry(MSet, DSet);
  std::lock_guard<std::mutex> g(e.m);
  return e.plain;
}

std::vector<double> KERNELPROFILE(std::span<const cd> Sigma, std::span<const double> MyR,
                                  std::span<const double> Depth) {
  std::vector<double> key;
  bool uniform = true;
  for (std::size_t i = 0; i < Sigma.size(); ++i) {
    key.push_back(Sigma[i].real());
    key.push_back(Sigma[i].imag());
    key.push_back(MyR[i]);
    if (Sigma[i] != Sigma[0] || MyR[i] != MyR[0]) uniform = false;
  }
  if (!uniform) key.insert(key.end(), Depth.begin(), Depth.end());
  return key;
}

int CALCKERNEL(const TKERNELSLOT& plain, const TKERNELSLOT& perturbed, std::span<const double> Profile) {
  // Equal to rounding: a fixed resistivity that went through the inversion's
  // log transform comes back a few ulps off, while a Jacobian step moves a
  // parameter by far more than 1e-12.
  const auto close = [](double a, double b) {
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
  };
  const auto same = [&](const TKERNELSLOT& s) {
    return s.valid && std::equal(s.Profile.begin(), s.Profile.end(), Profile.begin(), Profile.end(), close);
  };
  if (same(plain)) return 1;
  if (same(perturbed)) return 2;
  return 0;
}

}  // namespace MMRSPROCEDURES

void CALCMRS(std::span<double> Resp, std::span<const double> Model, int NData, int NPar, int DSet,
             int& CallFlag, int ParID) {
  using namespace MMRSPROCEDURES;
  (void)NData;
  (void)NPar;
  const std::size_t k = sz(DSet - 1);
  const int MSet = MDATA::Dat.SetModel(1, DSet);
  const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[sz(MSet - 1)];

  // The layered earth on the calling thread's state.
  TKERNELSTATE& S = KernelState();
  const int nlay = id.NLay;
  S.NLay = nlay;
  S.Epsi.fill(0.0);
  std::vector<cd> sigma(sz(nlay));
  std::vector<double> myr(sz(nlay)), depth(sz(std::max(nlay - 1, 0)));
  for (int i = 1; i <= nlay; ++i) {
    sigma[sz(i - 1)] = S.Sigma[sz(i)] = MTMODID::MTMODIDCSIGMA(id, i, 0.0);
    myr[sz(i - 1)] = S.MyR[sz(i)] = MTMODID::MTMODIDRMYR(id, i);
    if (i < nlay) {
      S.Thick[sz(i)] = Model[sz(id.NExtra + nlay * id.NParSec + i - 1)];
      depth[sz(i - 1)] = (i > 1 ? depth[sz(i - 2)] : 0.0) + S.Thick[sz(i)];
    }
  }

  const MMRS::TMRSLOOP& tx = MMRS::MRSLoops[k];
  const bool two = MMRS::TwoLoops[k] != 0;
  const std::vector<double> profile = KERNELPROFILE(sigma, myr, depth);
  TKERNELENTRY& e = entry(MSet, DSet);
  std::vector<cd> k1d;
  std::vector<double> z;
  {
    std::lock_guard<std::mutex> g(e.m);
    const int hit = CALCKERNEL(e.plain, e.perturbed, profile);
    if (hit != 0) {
      const TKERNELSLOT& s = hit == 1 ? e.plain : e.perturbed;
      k1d = s.K1D;
      z = s.ZDisc;
    }
  }
  const bool computed = z.empty();
  int plane_error = 0;
  if (computed) {
    KernelJob job;
    job.DSet = DSet;
    job.tx = &tx;
    job.tx_wires = segments(tx);
    LoopShape ts = classify(job.tx_wires, false, {tx.Shape, tx.Size});
    LoopShape rs;
    // The loops' positions as the grids take them.
    double tx_x = tx.X, tx_y = tx.Y, rx_x = 0.0, rx_y = 0.0;
    if (two) {
      const MMRS::TMRSLOOP& rx = MMRS::RxLoops[k];
      job.rx = &rx;
      job.rx_wires = segments(rx);
      rs = classify(job.rx_wires, true, {rx.Shape, rx.Size});
      rx_x = rx.X, rx_y = rx.Y;
      centre(job.rx_wires, rx_x, rx_y);
      centre(job.tx_wires, tx_x, tx_y);
      place(job.rx_wires, rx_x, rx_y);
      place(job.tx_wires, tx_x, tx_y);
      if (!(tx_x == rx_x) || !(tx_y == rx_y)) ts.shape = rs.shape = 2;
    } else {
      centre(job.tx_wires, tx_x, tx_y);
    }
    {
      // Every call of the set writes the same values.
      std::lock_guard<std::mutex> g(e.m);
      MMRS::MRSLoops[k].Shape = ts.shape;
      MMRS::MRSLoops[k].Size = ts.size;
      if (two) {
        MMRS::RxLoops[k].Shape = rs.shape;
        MMRS::RxLoops[k].Size = rs.size;
      }
    }
    job.tx_shape = ts.shape;
    job.rx_shape = rs.shape;
    job.side = std::max(ts.size, rs.size);
    job.switch_depth = OrgConValues::ZDiscSwitch * job.side;
    if (two) {
      const std::vector<double> tw = flat(job.tx_wires), rw = flat(job.rx_wires);
      MAKEXYZVECSHALLOW2LOOPS(ts.size, rs.size, tx_x, rx_x, tx_y, rx_y, tw, rw, depth, job.xs, job.ys, job.z);
      MAKEXYZVECDEEP2LOOPS(ts.size, rs.size, tx_x, rx_x, tx_y, rx_y, tw, rw, job.xd, job.yd);
    } else {
      MAKEXYZVECSHALLOW(ts.size, ts.shape, depth, job.xs, job.z);
      job.ys = job.xs;
      MAKEXYZVECDEEP(ts.size, ts.shape, job.xd);
      job.yd = job.xd;
    }
    double deepest_shallow = 0.0;
    for (double zz : job.z)
      if (!(zz > job.switch_depth)) deepest_shallow = std::max(deepest_shallow, zz);
    const double deepest = job.z.empty() ? 0.0 : job.z.back();
    double qmax = 0.0;
    for (double q : tx.QValue) qmax = std::max(qmax, std::abs(q));
    const double incl = MMRS::EarthField[k].Inclination * 3.141592653589793 / 180.0;
    job.tail_reach = tail_reach(tip_constant(tx, qmax), job.side, std::sin(incl));
    job.xs_wide = plane_axis(job, job.xs, 0, deepest_shallow);
    job.ys_wide = plane_axis(job, job.ys, 1, deepest_shallow);
    job.xd_wide = plane_axis(job, job.xd, 0, deepest);
    job.yd_wide = plane_axis(job, job.yd, 1, deepest);
    job.rmax = transform_reach(job);
    k1d.assign(sz(tx.NQ) * job.z.size(), 0.0);
    const auto [transform, field] = compute_kernel(S, job, k1d);
    plane_error = field;
    if (transform < 0)
      MERROR::FATALEXIT("CConvJ01 error # " + ffmt::I(transform, 3) + " in the MRS kernel of data set " +
                        ffmt::I(DSet, 5) + ": no transform was computed");
    if (transform != 0)
      units::write_line(MERROR::LogUnit, "-> WARNING: CConvJ01 error # " + ffmt::I(transform, 3) +
                                             " in the MRS kernel of data set " + ffmt::I(DSet, 5));
    z = std::move(job.z);
    if (plane_error == 0) {
      std::lock_guard<std::mutex> g(e.m);
      TKERNELSLOT& s = ParID == -1 ? e.plain : e.perturbed;
      s.valid = true;
      s.Profile = profile;
      s.K1D = k1d;
      s.ZDisc = z;
    }
  }
  mrs_data_from_kernel(DSet, id, k1d, z, depth, computed, plane_error, ParID == -1, Resp);
  CallFlag = 0;
}
