// Integration grids of the magnetic-resonance (MRS) kernel.
#include "mrs/mmrsprocedures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"

namespace MMRSPROCEDURES {

double first_step(double half) { return std::max(0.05, 2.5 * half / 1000.0); }

namespace {

[[noreturn]] void fatal(const std::string& message) { MERROR::FATALEXIT(message, 1); }

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// A sinh law z_k = A sinh(k B) of the samples next to a wire.
struct SinhLaw {
  double A = 0.0, B = 0.0;
  double node(int k) const { return A * std::sinh(static_cast<double>(k) * B); }
  // The smallest k >= 0 whose node passes `reach`, plus one: the count of outer
  // samples, the last one node beyond the first past the reach.
  int outer_count(double reach) const {
    int k = 0;
    while (node(k) <= reach) ++k;
    return k + 1;
  }
};

// The law of a half side, its midpoints in `mid`.
SinhLaw half_side_law(double half, int n, std::vector<double>& mid) {
  SinhLaw law;
  SINHSAMPLE(first_step(half), half, n, mid, law.A, law.B);
  return law;
}

// One axis of separate loops, the transmitter centred at tx_c with side tx_side
// along the axis, the receiver at rx_c with rx_side (m). The four edges cut the
// axis into up to three gaps, each filled with 2n samples crowding toward both
// ends, and two outer rays that follow the law of the loop owning the outermost
// edge (the transmitter on a tie), with the count of the loop with the larger
// side. Gaps of 0.2 m or less hold no samples: equal spacing needs a gap wider
// than twice its 0.05 m first step.
std::vector<double> two_loop_axis(double tx_c, double tx_side, double rx_c, double rx_side, double reach,
                                  int n) {
  const double tx_lo = tx_c - tx_side / 2.0, tx_hi = tx_c + tx_side / 2.0;
  const double rx_lo = rx_c - rx_side / 2.0, rx_hi = rx_c + rx_side / 2.0;
  std::vector<double> mid;
  const SinhLaw tx_law = half_side_law(tx_side / 2.0, n, mid);
  const SinhLaw rx_law = half_side_law(rx_side / 2.0, n, mid);
  const int n_tail = tx_side >= rx_side ? tx_law.outer_count(reach) : rx_law.outer_count(reach);

  std::array<double, 4> e{tx_lo, tx_hi, rx_lo, rx_hi};
  std::sort(e.begin(), e.end());
  const SinhLaw& left = e[0] == tx_lo ? tx_law : rx_law;
  const SinhLaw& right = e[3] == tx_hi ? tx_law : rx_law;

  std::vector<double> out;
  out.reserve(sz(2 * n_tail + 6 * n));
  for (int k = n_tail; k >= 1; --k) out.push_back(e[0] - left.node(k));
  std::vector<double> s(sz(n)), upper, flipped;
  for (int g = 0; g < 3; ++g) {
    const double lo = e[sz(g)], hi = e[sz(g + 1)];
    if (!(hi - lo > 0.2)) continue;
    const double h = (hi - lo) / 2.0;
    const double step = first_step(h);
    if (h >= 2.0) {
      double a = 0.0, b = 0.0;
      SINHSAMPLE(step, h, n, s, a, b);
    } else {
      for (int j = 0; j < n; ++j)
        s[sz(j)] = step + static_cast<double>(j) * (h - 2.0 * step) / static_cast<double>(n - 1);
    }
    upper.resize(sz(n));
    for (int j = 0; j < n; ++j) {
      out.push_back(lo + s[sz(j)]);
      upper[sz(j)] = hi - s[sz(j)];
    }
    FLIPLR(upper, n, flipped);
    out.insert(out.end(), flipped.begin(), flipped.end());
  }
  for (int k = 1; k <= n_tail; ++k) out.push_back(e[3] + right.node(k));
  return out;
}

// The x samples of a single loop with n samples from a wire to the middle of a gap.
std::vector<double> single_loop_axis(double side, int shape, int n) {
  std::vector<double> mid;
  const SinhLaw law = half_side_law(side / 2.0, n, mid);  // first step side/800, at least 0.05 m
  const int t = law.outer_count(3.0 * side);
  const double w = shape == 1 ? side / 2.0 : side;
  std::vector<double> tail(sz(t));
  for (int j = 1; j <= t; ++j) tail[sz(j - 1)] = w + law.node(j);

  std::vector<double> x;
  x.reserve(sz(2 * (2 * n + t)));
  for (int i = t; i >= 1; --i) x.push_back(-tail[sz(i - 1)]);
  if (shape == 1) {
    for (int i = 0; i < n; ++i) x.push_back(mid[sz(i)] - w);
    for (int i = n - 1; i >= 0; --i) x.push_back(w - mid[sz(i)]);
  } else {
    for (int i = 0; i < n; ++i) x.push_back(mid[sz(i)] - side);
    for (int i = n - 1; i >= 0; --i) x.push_back(-mid[sz(i)]);
    for (int i = 0; i < n; ++i) x.push_back(mid[sz(i)]);
    for (int i = n - 1; i >= 0; --i) x.push_back(side - mid[sz(i)]);
  }
  x.insert(x.end(), tail.begin(), tail.end());
  return x;
}

// Depth planes down to MaxRelDepth * scale (m): log-spaced from MinDepth,
// NDecShallow per decade in the first decade and NDecDeep below, ending two steps
// beyond the first plane past the limit; then two planes beside every interface
// that lies inside the grid, and at least NMinLay planes in every layer above the
// half-space. Interfaces at or above the first plane, or below the last, are left
// out (in an inversion they move every iteration and must not end the run).
std::vector<double> depth_planes(double scale, std::span<const double> LayDepth) {
  const double limit = OrgConValues::MaxRelDepth * scale;
  if (OrgConValues::NDecDeep < 1 || !std::isfinite(limit))
    fatal("NDecDeep must be at least 1 and MaxRelDepth times the loop side finite");
  const double min_depth = OrgConValues::MinDepth;
  if (!(min_depth > 0.0) || !std::isfinite(min_depth))
    fatal("MinDepth must be positive and finite: " + ffmt::ES(min_depth, 12, 4));
  const int n_shallow = std::max(OrgConValues::NDecShallow, 0);
  const double d_shallow = n_shallow >= 1 ? 1.0 / n_shallow : 0.0;
  const double d_deep = 1.0 / OrgConValues::NDecDeep;

  const double lz1 = std::log10(min_depth);
  double z = lz1;
  int c = 1;
  if (n_shallow >= 1) {
    for (int i = 0; i < n_shallow; ++i) z += d_shallow;
    c = n_shallow + 1;
  }
  do {
    z += d_deep;
    ++c;
  } while (!(std::pow(10.0, z) > limit));
  const int nz = c + 2;

  std::vector<double> planes(sz(nz));
  double lz = lz1;
  planes[0] = std::pow(10.0, lz);
  for (int k = 1; k < nz; ++k) {
    lz += k <= n_shallow ? d_shallow : d_deep;
    planes[sz(k)] = std::pow(10.0, lz);
  }

  std::vector<double> bound{min_depth};
  for (double d : LayDepth)
    if (d > bound.back() && d > planes.front() && d <= planes.back()) bound.push_back(d);
  if (bound.size() < 2) return planes;

  int n = nz;
  std::vector<double> next;
  ADDTWOPOINTS(bound, planes, n, next);
  planes.swap(next);
  const int n_min = OrgConValues::NMinLay;
  if (n_min == 0) return planes;
  for (std::size_t l = 1; l < bound.size(); ++l) {
    const auto in_layer = [&](double v) { return bound[l - 1] < v && v <= bound[l]; };
    const int count = static_cast<int>(std::count_if(planes.begin(), planes.end(), in_layer));
    if (count >= n_min) continue;
    MAKEMIN(static_cast<int>(l), count, bound, n_min, planes, next);
    planes.swap(next);
  }
  return planes;
}

// The y side of a loop: the y extent of wire 2, or of wire 1 when that is 0.
double y_side(std::span<const double> wires) {
  const double w2 = wires.size() >= 8 ? std::abs(wires[7] - wires[5]) : 0.0;
  return w2 != 0.0 ? w2 : std::abs(wires[3] - wires[1]);
}

struct TwoLoopAxes {
  std::vector<double> x, y;
  double lmax = 0.0;
};

TwoLoopAxes two_loop_axes(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                          std::span<const double> TxWires, std::span<const double> RxWires, int n) {
  const double tx_y = y_side(TxWires), rx_y = y_side(RxWires);
  TwoLoopAxes a;
  a.lmax = std::max({TxSizeX, tx_y, RxSizeX, rx_y});
  const double reach = 3.0 * a.lmax;
  a.x = two_loop_axis(TxX, TxSizeX, RxX, RxSizeX, reach, n);
  a.y = two_loop_axis(TxY, tx_y, RxY, rx_y, reach, n);
  return a;
}

}  // namespace

TPHASEWINDOWSHAPE PHASEWINDOWSHAPE(double Incl) {
  if (std::sin(Incl * 3.141592653589793 / 180.0) < 1.0)
    return {kTiltedWindowMiddle, kTiltedWindowWidth, kTiltedWindowTop};
  return {kWindowMiddle, kWindowWidth, kWindowTop};
}

double PHASEWINDOW(double Eff, double Middle, double Width) {
  if (Eff <= Middle - 4.0 * Width) return 1.0;
  if (Eff >= Middle + 4.0 * Width) return 0.0;
  // erfc(x) by its Chebyshev fit t exp(-x^2 + P(t)), t = 1 / (1 + |x|/2)
  // (within 1.2e-7 of it, and as smooth): one exponential.
  const double x = (Eff - Middle) / Width, ax = std::abs(x);
  const double t = 1.0 / (1.0 + 0.5 * ax);
  const double p =
      -1.26551223 +
      t * (1.00002368 +
           t * (0.37409196 +
                t * (0.09678418 +
                     t * (-0.18628806 +
                          t * (0.27886807 +
                               t * (-1.13520398 + t * (1.48851587 + t * (-0.82215223 + t * 0.17087277))))))));
  const double e = t * std::exp(-ax * ax + p);
  return 0.5 * (x >= 0.0 ? e : 2.0 - e);
}

void GRADEDAXIS(std::span<const TWIRELINE> Lines, double Lo, double Hi, double Depth, double RateCap,
                double Share, double Along, double Up, std::vector<double>& Nodes,
                std::vector<double>& Weights) {
  static constexpr std::array<double, 8> gx{-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                            -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                            0.7966664774136267,  0.9602898564975363};
  static constexpr std::array<double, 8> gw{0.1012285362903763, 0.2223810344533745, 0.3137066833683718,
                                            0.3626837833783620, 0.3626837833783620, 0.3137066833683718,
                                            0.2223810344533745, 0.1012285362903763};
  Nodes.clear();
  Weights.clear();
  const double z = Depth;
  std::vector<TWIRELINE> lines;
  for (const TWIRELINE& l : Lines)
    if (l.Pos > Lo && l.Pos < Hi) lines.push_back({l.Pos, std::max(l.C, 0.0)});
  std::sort(lines.begin(), lines.end(), [](const TWIRELINE& a, const TWIRELINE& b) { return a.Pos < b.Pos; });
  std::vector<TWIRELINE> merged;
  for (const TWIRELINE& l : lines) {
    if (!merged.empty() && merged.back().Pos == l.Pos) merged.back().C = std::max(merged.back().C, l.C);
    else merged.push_back(l);
  }
  if (merged.empty() || !(z > 0.0)) return;
  // The Earth field's tilt from the vertical: the field component it sees along
  // the vertical, which falls off as 1/d (not 1/d^2) away from a wire.
  const double tilt = std::sqrt(std::max(0.0, 1.0 - Up * Up));
  // The bound of |d theta / ds| (rad/m) at s.
  const auto slope = [&](double s) {
    double r = 0.0;
    for (const TWIRELINE& l : merged) {
      if (l.C == 0.0) continue;
      const double u = std::abs(s - l.Pos) / z, w2 = 1.0 + u * u, w = std::sqrt(w2);
      r += l.C * (2.0 * u / w + 0.5) / (z * z * w2 * w);
      if (tilt > 0.0) r += l.C * tilt / (z * z * w2);
    }
    return r;
  };
  std::vector<double> s, wt, valley;
  // The ray from the line at a over length len, sign -1 toward lower s.
  const auto ray = [&](double a, double c, double len, double sign) {
    s.clear();
    wt.clear();
    const double t_end = std::asinh(len / z);
    // Under a tilted field the phase of an infinite wire at offset u depths,
    // (c / z) sqrt(1 + u^2 - (Along - u Up)^2) / (1 + u^2), falls to (nearly)
    // zero in a valley beside the wire and below the cap's phase far from it:
    // there the whole oscillation is on the rule, and the cap is lifted. The
    // intervals of t where it is below RateCap (twice the phase the cap
    // follows), from a scan kValleyStep apart.
    valley.clear();
    if (RateCap > 0.0 && tilt > 0.0 && c > 0.0) {
      constexpr double kValleyStep = 0.005;
      bool open = false;
      for (double t = 0.0; t < t_end + kValleyStep; t += kValleyStep) {
        const double u = sign * std::sinh(t), w2 = 1.0 + u * u, b = Along - u * Up;
        const bool low = c / z * std::sqrt(std::max(0.0, w2 - b * b)) / w2 < RateCap;
        if (low && !open) valley.push_back(std::max(0.0, t - kValleyStep));
        if (!low && open) valley.push_back(t);
        open = low;
      }
      if (open) valley.push_back(t_end + kValleyStep);
    }
    // The first valley interval ending after t (index into valley's pairs).
    const auto next_valley = [&](double t) {
      std::size_t k = 0;
      while (k < valley.size() && valley[k + 1] <= t) k += 2;
      return k;
    };
    const auto rate = [&](double t) {
      const double r = z * std::cosh(t) * slope(a + sign * z * std::sinh(t));
      const std::size_t k = next_valley(t);
      const bool capped = RateCap > 0.0 && !(k < valley.size() && valley[k] <= t);
      return (capped ? std::max(std::min(r, RateCap), Share * r) : r) + 1.0;
    };
    double t = 0.0;
    bool last = false;
    while (!last) {
      double h = std::min(kPanelSpan, kPanelTurn / rate(t));
      for (int it = 0; it < 3; ++it) {
        const double m = std::max({rate(t), rate(t + 0.5 * h), rate(t + h)});
        if (m * h > kPanelTurn) h = kPanelTurn / m;
      }
      // A capped panel stops where a valley starts.
      const std::size_t k = next_valley(t);
      if (k < valley.size() && valley[k] > t && valley[k] < t + h) h = valley[k] - t;
      if (t_end - t <= h) {
        h = t_end - t;
        last = true;
      }
      for (std::size_t i = 0; i < gx.size(); ++i) {
        const double u = t + 0.5 * h * (1.0 + gx[i]);
        s.push_back(a + sign * z * std::sinh(u));
        wt.push_back(0.5 * h * gw[i] * z * std::cosh(u));
      }
      t += h;
    }
  };
  for (std::size_t k = 0; k < merged.size(); ++k) {
    const double a = merged[k].Pos;
    const double left = k == 0 ? Lo : 0.5 * (merged[k - 1].Pos + a);
    const double right = k + 1 == merged.size() ? Hi : 0.5 * (a + merged[k + 1].Pos);
    ray(a, merged[k].C, a - left, -1.0);
    Nodes.insert(Nodes.end(), s.rbegin(), s.rend());
    Weights.insert(Weights.end(), wt.rbegin(), wt.rend());
    ray(a, merged[k].C, right - a, 1.0);
    Nodes.insert(Nodes.end(), s.begin(), s.end());
    Weights.insert(Weights.end(), wt.begin(), wt.end());
  }
}

void SINHSAMPLE(double FirstStep, double TotalLength, int NSamp, std::vector<double>& XMid, double& SinhA,
                double& SinhB) {
  if (NSamp < 2) fatal("Sinh sampling needs NSamp of at least 2: " + ffmt::I(NSamp, 6));
  const double r = TotalLength / FirstStep;
  if (!(r > NSamp))
    fatal("Sinh sampling needs TotalLength/FirstStep > NSamp: " + ffmt::ES(TotalLength, 12, 4) +
          ffmt::ES(FirstStep, 12, 4) + ffmt::I(NSamp, 6));
  const double g = 1.0 / static_cast<double>(NSamp - 1);
  double x = std::pow(r, g);
  for (int step = 0; step < 10; ++step) {
    const double q = 1.0 / (x * x);
    double qn = 1.0;  // q**NSamp as an integer power
    for (int i = 0; i < NSamp; ++i) qn *= q;
    x = std::pow(r * (1.0 - q) / (1.0 - qn), g);
  }
  SinhB = std::log(x);
  SinhA = FirstStep / std::sinh(SinhB);
  XMid.resize(sz(NSamp));
  double below = 0.0;  // node z_0
  for (int k = 1; k <= NSamp; ++k) {
    const double node = SinhA * std::sinh(static_cast<double>(k) * SinhB);
    XMid[sz(k - 1)] = 0.5 * (below + node);
    below = node;
  }
}

void FLIPLR(std::span<const double> XIn, int N, std::vector<double>& XOut) {
  XOut.resize(sz(N));
  for (int j = 0; j < N; ++j) XOut[sz(j)] = XIn[sz(N - 1 - j)];
}

void MAKEMIN(int LayIdx, int NInLay, std::span<const double> Bound, int NMinLay, std::span<const double> ZOld,
             std::vector<double>& ZNew) {
  const double top = Bound[sz(LayIdx - 1)], bottom = Bound[sz(LayIdx)];
  const int d = NMinLay - NInLay;
  const double step = (bottom - top) / static_cast<double>(d + 1);
  const std::size_t n_old = ZOld.size();
  std::size_t i_top = 0;
  while (i_top < n_old && !(ZOld[i_top] > top)) ++i_top;
  std::size_t i_end = 0;  // one past the layer's last sample
  while (i_end < n_old && !(ZOld[i_end] > bottom)) ++i_end;
  i_end = std::max(i_end, i_top);

  ZNew.clear();
  ZNew.reserve(n_old + sz(std::max(d, 0)));
  ZNew.insert(ZNew.end(), ZOld.begin(), ZOld.begin() + static_cast<std::ptrdiff_t>(i_top));
  std::size_t i = i_top;
  int j = 1;
  while (j <= d && i < i_end) {
    const double p = top + static_cast<double>(j) * step;
    if (p > ZOld[i]) {
      ZNew.push_back(ZOld[i++]);
    } else if (p == ZOld[i]) {
      ZNew.push_back(p);
      ZNew.push_back(ZOld[i++]);
      ++j;
    } else {
      ZNew.push_back(p);
      ++j;
    }
  }
  for (; j <= d; ++j) ZNew.push_back(top + static_cast<double>(j) * step);
  ZNew.insert(ZNew.end(), ZOld.begin() + static_cast<std::ptrdiff_t>(i), ZOld.end());
}

void ADDTWOPOINTS(std::span<const double> Bound, std::span<const double> Z, int& NZ,
                  std::vector<double>& ZOut) {
  const int nb = static_cast<int>(Bound.size());
  std::vector<double> w(Z.begin(), Z.begin() + NZ), merged, next;
  for (int k = 1; k <= nb; ++k) {
    const double top = Bound[sz(k - 1)];
    const bool last = k == nb;
    const double bottom = last ? 0.0 : Bound[sz(k)];
    std::array<double, 2> cand{};
    int n_cand = 0;
    if (nb == 1) {
      cand[sz(n_cand++)] = top + kInterfaceOffset;
    } else {
      if (k > 1) cand[sz(n_cand++)] = top + kInterfaceOffset;
      if (!last) cand[sz(n_cand++)] = bottom - kInterfaceOffset;
    }
    std::array<double, 2> add{};
    int n_add = 0;
    for (int c = 0; c < n_cand; ++c) {
      const double p = cand[sz(c)];
      if (p > top && (last || p < bottom) && (n_add == 0 || p > add[sz(n_add - 1)])) add[sz(n_add++)] = p;
    }

    const std::size_t n = w.size();
    std::size_t i_top = 0;
    while (i_top < n && !(w[i_top] >= top)) ++i_top;
    if (i_top == n) fatal("TopIndx=0 in subroutine AddTwoPoints!");
    std::size_t i_end = n;
    if (!last) {
      i_end = i_top;
      while (i_end < n && !(w[i_end] >= bottom)) ++i_end;
      if (i_end == n || i_end == 0) fatal("BottomIndx=0 in subroutine AddTwoPoints!");
    }
    merged.clear();
    int a = 0;
    for (std::size_t i = i_top; i < i_end; ++i) {
      while (a < n_add && add[sz(a)] <= w[i]) merged.push_back(add[sz(a++)]);
      merged.push_back(w[i]);
    }
    while (a < n_add) merged.push_back(add[sz(a++)]);
    next.assign(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(i_top));
    next.insert(next.end(), merged.begin(), merged.end());
    next.insert(next.end(), w.begin() + static_cast<std::ptrdiff_t>(i_end), w.end());
    w.swap(next);
  }
  NZ = static_cast<int>(w.size());
  ZOut = std::move(w);
}

void MAKEXYZVECSHALLOW(double LoopSide, int LoopShape, std::span<const double> LayDepth,
                       std::vector<double>& XVec, std::vector<double>& ZVec) {
  ZVec = depth_planes(LoopSide, LayDepth);
  XVec = single_loop_axis(LoopSide, LoopShape, OrgConValues::NSampInShallow);
}

void MAKEXYZVECDEEP(double LoopSide, int LoopShape, std::vector<double>& XVec) {
  XVec = single_loop_axis(LoopSide, LoopShape, OrgConValues::NSampInDeep);
}

void MAKEXYZVECSHALLOW2LOOPS(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                             std::span<const double> TxWires, std::span<const double> RxWires,
                             std::span<const double> LayDepth, std::vector<double>& XVec,
                             std::vector<double>& YVec, std::vector<double>& ZVec) {
  TwoLoopAxes a = two_loop_axes(TxSizeX, RxSizeX, TxX, RxX, TxY, RxY, TxWires, RxWires,
                                OrgConValues::NSampInShallow);
  XVec = std::move(a.x);
  YVec = std::move(a.y);
  ZVec = depth_planes(a.lmax, LayDepth);
}

void MAKEXYZVECDEEP2LOOPS(double TxSizeX, double RxSizeX, double TxX, double RxX, double TxY, double RxY,
                          std::span<const double> TxWires, std::span<const double> RxWires,
                          std::vector<double>& XVec, std::vector<double>& YVec) {
  TwoLoopAxes a = two_loop_axes(TxSizeX, RxSizeX, TxX, RxX, TxY, RxY, TxWires, RxWires,
                                OrgConValues::NSampInDeep);
  XVec = std::move(a.x);
  YVec = std::move(a.y);
}

}  // namespace MMRSPROCEDURES
