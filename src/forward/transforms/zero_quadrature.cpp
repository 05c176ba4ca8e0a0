// Hankel transform of one radius by quadrature between the zeros of the Bessel
// function.
#include "forward/transforms/zero_quadrature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "numerics/gauss_legendre.hpp"

namespace hankel {

namespace {

using cd = std::complex<double>;

// Gauss-Legendre points per interval: one batch of the kernel's lanes
// (kScratchLanes), two on the intervals at the branch point, whose integrand in
// s is analytic but varies faster.
constexpr int kNodes = 8;
constexpr int kBranchNodes = 16;
constexpr int kTabulated = 2000;  // zeros refined by Newton; beyond them McMahon's series
constexpr int kMaxTail = 80;      // extrapolated partial sums at most
constexpr int kMaxIntervals = 6000;

template <int N>
struct Rule {
  std::array<double, N> x{}, w{};  // on [0, 1]
};

// Nodes and weights on [0, 1].
template <int N>
Rule<N> make_rule() {
  Rule<N> g;
  int i = 0;
  gauss_legendre::for_each_node(N, [&](double x, double w) {
    g.x[static_cast<std::size_t>(i)] = 0.5 * (1.0 - x);
    g.w[static_cast<std::size_t>(i++)] = 0.5 * w;
  });
  return g;
}

template <int N>
const Rule<N>& rule() {
  static const Rule<N> g = make_rule<N>();
  return g;
}

double bessel(int mode, double x) { return mode == 0 ? ::j0(x) : ::j1(x); }

// McMahon's expansion of the m-th zero of J_n (n = 0, 1).
double mcmahon(int mode, int m) {
  const double mu = 4.0 * mode * mode;
  const double b = (m + 0.5 * mode - 0.25) * std::numbers::pi, e = 1.0 / (8.0 * b);
  return b - (mu - 1.0) * e - 4.0 * (mu - 1.0) * (7.0 * mu - 31.0) / 3.0 * e * e * e;
}

struct Zeros {
  std::array<std::array<double, kTabulated>, 2> z{};
};

Zeros make_zeros() {
  Zeros t;
  for (int mode = 0; mode <= 1; ++mode)
    for (int m = 1; m <= kTabulated; ++m) {
      double x = mcmahon(mode, m);
      for (int it = 0; it < 8; ++it) {
        const double f = bessel(mode, x);
        const double df = mode == 0 ? -::j1(x) : ::j0(x) - ::j1(x) / x;
        const double dx = f / df;
        x -= dx;
        if (std::abs(dx) < 1e-15 * x) break;
      }
      t.z[mode][m - 1] = x;
    }
  return t;
}

// Wynn's epsilon algorithm over the partial sums fed one by one; add returns
// the latest even column's lowest entry. Two equal entries of a column mean
// that the sums (even column) or the estimates below them (odd column) no
// longer change: that value is the limit (settled), where the table would
// divide by zero.
struct Epsilon {
  std::array<cd, kMaxTail + 1> e{};
  int n = -1;
  bool settled = false;
  cd add(cd s) {
    e[++n] = s;
    if (n == 0) return s;
    cd aux2 = 0.0;
    for (int j = n; j >= 1; --j) {
      const cd aux1 = aux2;
      aux2 = e[j - 1];
      const cd diff = e[j] - aux2;
      if (!(std::abs(diff) > 1e-300 * std::abs(e[j]) + 1e-300)) {
        settled = true;
        return (n - j) % 2 == 0 ? e[j] : aux1;
      }
      e[j - 1] = aux1 + 1.0 / diff;
    }
    return n % 2 == 0 ? e[0] : e[1];
  }
};

}  // namespace

TSCRATCHLANES& ScratchLanes() {
  thread_local TSCRATCHLANES lanes;
  return lanes;
}

double bessel_zero(int Mode, int m) {
  static const Zeros t = make_zeros();
  return m <= kTabulated ? t.z[Mode][m - 1] : mcmahon(Mode, m);
}

QuadratureResult zero_quadrature(int Mode, double r, CKernelRef Kernel, int LambdaPower, double HeadEnd,
                                 double Branch, double Tol) {
  QuadratureResult out;
  const Rule<kNodes>& g = rule<kNodes>();
  const Rule<kBranchNodes>& gb = rule<kBranchNodes>();
  // The integrand at the nodes lambda[0..n), the kernel asked for them
  // kScratchLanes at a time (TSCRATCHLANES).
  TSCRATCHLANES& lanes = ScratchLanes();
  std::array<double, kBranchNodes> nodes{};
  std::array<cd, kBranchNodes> values{};
  auto f = [&](int n) {
    for (int s = 0; s < n; s += kScratchLanes) {
      const int count = std::min(kScratchLanes, n - s);
      lanes.count = count;
      ++lanes.batch;
      for (int k = 0; k < count; ++k) lanes.lambda[static_cast<std::size_t>(k)] = nodes[s + k];
      for (int k = 0; k < count; ++k) {
        const double l = nodes[s + k];
        values[s + k] = Kernel(l, kScratchIndex + k) * (std::pow(l, LambdaPower) * bessel(Mode, l * r));
      }
      lanes.count = 0;
    }
    out.evaluations += n;
  };
  // Plain rule on [a, b]; on an interval at or near the branch point (nearer
  // than its own length) the change of variable lambda = Branch -+ s^2 takes
  // the 1/sqrt out, so the rule sees an integrand analytic in s; an interval
  // holding the branch point is split there.
  auto plain = [&](double a, double b) {
    for (int i = 0; i < kNodes; ++i) nodes[i] = a + (b - a) * g.x[i];
    f(kNodes);
    cd s = 0.0;
    for (int i = 0; i < kNodes; ++i) s += g.w[i] * values[i];
    return s * (b - a);
  };
  // int over lambda from Branch + side s0^2 to Branch + side s1^2 (side = -+1).
  auto around = [&](double s0, double s1, double side) {
    for (int i = 0; i < kBranchNodes; ++i) {
      const double t = s0 + (s1 - s0) * gb.x[i];
      nodes[i] = Branch + side * t * t;
    }
    f(kBranchNodes);
    cd s = 0.0;
    for (int i = 0; i < kBranchNodes; ++i) s += gb.w[i] * (2.0 * (s0 + (s1 - s0) * gb.x[i])) * values[i];
    return s * (side * (s1 - s0));
  };
  // From Branch to hi: past 4 Branch, where sqrt(lambda + Branch) would vary on
  // a scale far inside the interval (a branch point far below 1/r), panels
  // growing fourfold, each clear of the branch point by half its length.
  auto above = [&](double hi) {
    const double e = std::min(hi, 4.0 * Branch);
    cd s = around(0.0, std::sqrt(e - Branch), 1.0);
    for (double lo = e; lo < hi;) {
      const double next = std::min(hi, 4.0 * lo);
      s += plain(lo, next);
      lo = next;
    }
    return s;
  };
  auto interval = [&](double a, double b) {
    if (!(Branch > 0.0)) return plain(a, b);
    const double L = b - a;
    if (Branch > a && Branch < b) return around(std::sqrt(Branch - a), 0.0, -1.0) + above(b);
    if (Branch <= a && a - Branch < L) return around(std::sqrt(a - Branch), std::sqrt(b - Branch), 1.0);
    if (Branch >= b && Branch - b < L) return around(std::sqrt(Branch - a), std::sqrt(Branch - b), -1.0);
    return plain(a, b);
  };
  // The first interval holds the whole of a kernel that decays far inside 1/r
  // (exp(-lambda d), d >> r: an airborne dipole at height over a short coil
  // separation); halved until the halves agree with the whole.
  auto first = [&](auto& self, double lo, double hi, cd whole, int depth) -> cd {
    const double mid = 0.5 * (lo + hi);
    const cd left = plain(lo, mid), right = plain(mid, hi);
    if (depth >= 12 || std::abs(left + right - whole) <= 1e-3 * Tol * (std::abs(left) + std::abs(right)))
      return left + right;
    return self(self, lo, mid, left, depth + 1) + self(self, mid, hi, right, depth + 1);
  };
  // A result is accepted only if finite and within the sum of the moduli of
  // the intervals' contributions, which bounds every sum of them.
  double size = 0.0;
  auto accept = [&](cd v) {
    out.value = v;
    out.converged = std::isfinite(v.real()) && std::isfinite(v.imag()) && std::abs(v) <= size;
    return out;
  };
  cd S = 0.0, prev = 0.0;
  double a = 0.0;
  Epsilon eps;
  int stable = 0;
  for (int m = 1; m <= kMaxIntervals; ++m) {
    const double b = bessel_zero(Mode, m) / r;
    const bool smooth = !(Branch > 0.0) || Branch > 2.0 * b;
    const cd part = m == 1 && smooth ? [&] { const cd w = plain(a, b); return first(first, a, b, w, 0); }()
                                     : interval(a, b);
    S += part;
    size += std::abs(part);
    a = b;
    if (b < HeadEnd) continue;
    const cd est = eps.add(S);
    if (eps.settled) return accept(est);
    if (eps.n >= 3 && std::abs(est - prev) <= Tol * std::abs(est)) {
      if (++stable >= 2) return accept(est);
    } else {
      stable = 0;
    }
    prev = est;
    if (eps.n == kMaxTail) break;
  }
  out.value = prev;
  return out;
}

}  // namespace hankel
