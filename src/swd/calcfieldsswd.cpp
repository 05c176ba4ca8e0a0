// Dispersion curves of a layered elastic earth: the stepped wavenumber search
// for each datum's mode, its root refinement and the velocity bounds of the
// search from the half-space Rayleigh velocity.
#include "swd/calcfieldsswd.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/blas_lapack.hpp"

namespace MCALCFIELDSSWD {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxModes = 10;  // modes the search state has room for
constexpr double kNotFound = 10.0;
const double kZbrentTol = double(1e-5f);
// Relative part of the refinement's tolerance: below 10 rad/m the absolute
// 1e-5 rad/m is coarser than 1e-6 of the wavenumber (at 1 Hz and 500 m/s it
// allows 8e-4 of the velocity); Brent's superlinear steps make the tighter
// bracket cost one or two more evaluations there.
constexpr double kZbrentRelTol = 1e-6;
const double kSolidStart = double(0.8f), kLiquidStart = double(0.7f), kNextStart = double(0.95f);
// Limits of one stride of the galloping search: a share of k (larger where
// every wave of every layer is evanescent) and a layer phase turn (rad).
constexpr double kMaxStride = 0.001, kMaxStrideEvanescent = 0.01, kMaxPhase = 0.5;

[[noreturn]] void fatal(const std::string& text) {
  MERROR::FATALEXIT(text + ". Fatal ERROR in subroutine CalcSWD", 1);
}

// The wavenumbers k_0, k_{j+1} = k_j - step (repeated subtraction, each result
// rounded) of a search, any one of them without forming those before it: within
// a binade [2^e, 2^(e+1)) the rounded difference takes off the same whole
// number of ulps at every step (step in ulps rounded to the nearest, unless it
// falls exactly half-way, when the values are formed one by one), so k_j is the
// run's first value less j times that decrement, exactly. A run ends a few steps
// before the binade does; the steps that leave it are taken as they are.
class SubtractionGrid {
 public:
  void reset(double k0, double step) {
    step_ = step;
    runs_.clear();
    runs_.push_back(make_run(0, k0));
  }
  double at(int j) {
    while (runs_.back().last < j) {
      const Run& r = runs_.back();
      runs_.push_back(make_run(r.last + 1, value(r, r.last) - step_));
    }
    std::size_t a = 0, b = runs_.size() - 1;  // the run holding j
    while (a < b) {
      const std::size_t m = (a + b + 1) / 2;
      if (runs_[m].j0 <= j) a = m;
      else b = m - 1;
    }
    return value(runs_[a], j);
  }

 private:
  struct Run {
    int j0 = 0, last = 0;  // the indices it holds
    double k0 = 0.0, dec = 0.0;
    std::vector<double> plain;  // its values one by one, where dec does not hold
  };
  static double value(const Run& r, int j) {
    return r.plain.empty() ? r.k0 - static_cast<double>(j - r.j0) * r.dec
                           : r.plain[static_cast<std::size_t>(j - r.j0)];
  }
  Run make_run(int j0, double k0) const {
    Run r;
    r.j0 = r.last = j0;
    r.k0 = k0;
    int e = 0;
    std::frexp(k0, &e);
    const double floor_e = std::ldexp(1.0, e - 1), ulp = std::ldexp(1.0, e - 53);
    const double t = step_ / ulp, q = std::floor(t), f = t - q;
    const double dec = (q + (f > 0.5 ? 1.0 : 0.0)) * ulp;
    if (!(k0 > 0.0) || !std::isfinite(k0) || !(dec > 0.0) || f == 0.5 || q >= 4503599627370496.0) {
      // Formed one by one, to the binade's end (at least one value).
      r.plain.push_back(k0);
      while (r.plain.size() < 4096 && r.plain.back() - step_ >= floor_e && std::isfinite(r.plain.back()))
        r.plain.push_back(r.plain.back() - step_);
      r.last = j0 + static_cast<int>(r.plain.size()) - 1;
      return r;
    }
    r.dec = dec;
    const double steps = std::floor((k0 - floor_e - step_) / dec) - 2.0;
    r.last = j0 + static_cast<int>(std::clamp(steps, 0.0, 1e8));
    return r;
  }
  double step_ = 0.0;
  std::vector<Run> runs_;
};

// The search state of one data set: the earth, the wavenumber k, the last two
// secular values, and the evaluation count.
//
// The search of one root steps k down a grid k_0 = k, k_{j+1} = k_j − Step
// (repeated subtraction) and stops at the first index j at which the sign has
// turned (F(k_j)·s < 0: found, k = k_j), or at the last index at or above the
// bound ω/VR_high (k_{j+1} below it), where the interval down to the bound
// itself is tried last: a turn at the edge just below the bound is a root
// there (k = the edge, Kprev = k_j), else the root is not found (k = k_{j+1}).
// F and Fprev are then F(k) and the value before it (at Kprev: F(k_{j−1}), or
// F's value on entry for j = 0). A root of a uniform half-space lies exactly
// on the bound, and a curve can come within one step of it.
// `stepped` walks the grid one index at a time (the reference); `galloped`
// returns the same index from far fewer evaluations.
struct Search {
  int N, Liquid;
  const double *h, *Vs, *Vp, *Rho;
  double Step;
  bool Plain;
  double k = 0.0, F = 0.0, Fprev = 0.0, Kprev = 0.0;
  std::int64_t Evaluations = 0;
  SubtractionGrid Grid;  // k_0, k_1, ... of the current root search
  // For the next fundamental-mode search: every wavenumber at or above Above
  // lies above the root, and the root is expected within a relative Spread of
  // Expected (Above 0: no hint).
  double Above = 0.0, Expected = 0.0, Spread = 0.0;
  // Set by a hinted search whose root lies outside the expected range.
  bool OffHint = false;

  double secular(double kk, double w) {
    double v = 0.0;
    MATRIX_FUN(kk, N, h, Vs, Vp, Rho, w, v, Liquid);
    ++Evaluations;
    return v;
  }

  // The galloping search can stride over two close sign changes; where it
  // reaches the bound without a turn, the same range is stepped.
  bool root_search(double s, double w, double bound, bool hinted = false) {
    if (Plain) return stepped(s, w, bound);
    const double k_in = k, f_in = F;
    if (galloped(s, w, bound, hinted && Above > 0.0)) {
      if (!OffHint) return true;
      // A root outside the expected range may be a higher branch past two
      // close roots between the hint's samples: searched again without it.
      k = k_in;
      F = f_in;
      if (galloped(s, w, bound)) return true;
    }
    k = k_in;
    F = f_in;
    return stepped(s, w, bound);
  }

  // The last grid wavenumber kj at or above the bound has not turned (value
  // fj): a turn at the bound itself brackets a root in [bound, kj].
  bool edge_of_bound(double s, double w, double bound, double kj, double fj) {
    const double edge = bound;
    const double fe = secular(edge, w);
    if (fe * s >= 0.0) return false;
    F = fe;
    Fprev = fj;
    Kprev = kj;
    k = edge;
    return true;
  }

  // Eight grid wavenumbers are evaluated together and taken in order, so the
  // result is that of single steps; Evaluations counts the steps taken.
  bool stepped(double s, double w, double bound) {
    double kk[kSecularLanes], v[kSecularLanes];
    for (;;) {
      kk[0] = k;
      for (int j = 1; j < kSecularLanes; ++j) kk[j] = kk[j - 1] - Step;
      matrix_fun_lanes(kk, N, h, Vs, Vp, Rho, w, v, Liquid);
      for (int j = 0; j < kSecularLanes; ++j) {
        Fprev = F;
        F = v[j];
        ++Evaluations;
        // Written so that a bound that is not a number ends the search too.
        if (!(kk[j] >= bound)) {  // entered below the bound
          k = kk[j] - Step;
          return false;
        }
        if (!(F * s >= 0.0)) {
          k = kk[j];
          Kprev = k + Step;
          return true;
        }
        if (!(kk[j] - Step >= bound)) {
          const double fj = F, fprev = Fprev;
          if (edge_of_bound(s, w, bound, kk[j], fj)) return true;
          F = fj;
          Fprev = fprev;
          k = kk[j] - Step;
          return false;
        }
        k = kk[j] - Step;
      }
    }
  }

  // The largest change of a layer phase x = ν·h of a propagating wave (k <
  // ω/v) between the wavenumbers ka and kb.
  double phase_change(double ka, double kb, double w) const {
    double most = 0.0;
    for (int i = 0; i + 1 < N; ++i) {
      for (int p = 0; p < 2; ++p) {
        if (p == 1 && i == 0 && Liquid != 0) continue;
        const double wv = w / (p == 0 ? Vp[i] : Vs[i]);
        auto phase = [&](double kk) { return kk < wv ? std::sqrt((wv + kk) * (wv - kk)) * h[i] : 0.0; };
        most = std::max(most, std::abs(phase(ka) - phase(kb)));
      }
    }
    return most;
  }

  // The largest turning wavenumber ω/v (v a P or S velocity of any layer) in
  // the open interval (kb, ka), or 0 when there is none.
  double turning_point(double ka, double kb, double w) const {
    double best = 0.0;
    for (int i = 0; i < N; ++i)
      for (double v : {Vp[i], Vs[i]}) {
        const double t = w / v;
        if (t < ka && t > kb) best = std::max(best, t);
      }
    return best;
  }

  // The same first index from samples. A stride from the last sample ja
  // ends at the first grid wavenumber past a turning wavenumber ω/v of any
  // layer (the secular function changes its form there), turns no layer
  // phase by more than 0.5 rad and spans at most 0.2 % of k; it doubles
  // while the sampled function keeps its sign smoothly (each end value within
  // a factor of about 2 of the start value and near the line through the two
  // samples before, the line not reaching zero within the next stride) and is
  // cut to a quarter otherwise. The first turned index between the last two
  // samples is then found by eight-point sections.
  //
  // With a hint the first samples are taken where the root is expected: two
  // between Above and the expected range and six across it, all in one call.
  // Where the first turned sample lies inside the range and the samples above
  // it have not turned, its stride is sectioned as above; where none has
  // turned the search goes on from the last sample; where a sample above the
  // range has turned the hint is dropped and the search starts afresh. The
  // hint is not used where two of its samples lie farther apart than one
  // stride may (a layer phase turn above kMaxPhase), and a root it finds
  // outside the expected range sets OffHint.
  bool galloped(double s, double w, double bound, bool hinted = false) {
    const double f_in = F;
    OffHint = false;
    int range_top = -1, range_low = -1;  // grid indices of the expected range, where the hint is used
    Grid.reset(k, Step);
    // jb: the last index whose successor is at or above the bound (k_{jb+1}
    // is the first below it, from k_1 on; a bound that is not a number fails at
    // once); the grid decreases.
    int jb = 0;
    if (Grid.at(1) >= bound) {
      // k_j lies within j/2 ulps of k_0 - j Step: start a little below that.
      int j = static_cast<int>(std::clamp((Grid.at(0) - bound) / Step - 3.0, 1.0, 1e9));
      while (j > 1 && !(Grid.at(j) >= bound)) j /= 2;
      while (Grid.at(j + 1) >= bound) ++j;
      jb = j;
    }
    // The first index in [a, b] whose wavenumber is at or below kw, b + 1 when none.
    auto first_at_or_below = [&](int a, int b, double kw) {
      int lo = a, hi = b + 1;
      while (lo < hi) {
        const int m = lo + (hi - lo) / 2;
        if (!(Grid.at(m) > kw)) hi = m;
        else lo = m + 1;
      }
      return lo;
    };
    auto turned = [s](double v) { return !(v * s >= 0.0); };
    const double vs_min = *std::min_element(Vs + (Liquid != 0 && N >= 2 ? 1 : 0), Vs + N);

    int ja = -1, jp = -1;  // the last two samples that have not turned
    double fa = f_in, fp = 0.0;
    int stride = 1;
    int hi = -1;
    double fhi = 0.0;
    double kk[kSecularLanes], v[kSecularLanes];
    int plan[kSecularLanes], next_stride[kSecularLanes];
    bool searching = true;
    // The last grid index whose wavenumber is at or above kw (at most jb, at
    // least 0).
    auto index_of = [&](double kw) {
      int lo = 0, hi = jb;
      while (lo < hi) {
        const int m = lo + (hi - lo + 1) / 2;
        if (Grid.at(m) >= kw) lo = m;
        else hi = m - 1;
      }
      return lo;
    };
    if (hinted && Above < Grid.at(0)) {
      const int j_above = index_of(Above);
      const int j_top = std::max(index_of(std::min(Above, Expected * (1.0 + Spread))), j_above + 3);
      const int j_low = std::max(index_of(Expected * (1.0 - Spread)), j_top + 5);
      int count = 0, last = j_above;
      auto take = [&](int j) {
        j = std::min(j, jb - 1);
        if (j <= last) return;
        plan[count] = j;
        kk[count++] = Grid.at(j);
        last = j;
      };
      take(j_above + (j_top - j_above) / 3);
      take(j_above + 2 * (j_top - j_above) / 3);
      take(j_top);
      const int above_range = count;  // the samples after these lie in the expected range
      for (int m = 1; m <= 5; ++m) take(j_top + m * (j_low - j_top) / 5);
      // Two roots between two samples would pass unseen: as a stride of the
      // search below, no two samples turn a layer phase by more than kMaxPhase,
      // else the hint is dropped.
      bool close = above_range == 3;
      for (int i = 0, prev = j_above; close && i < count; prev = plan[i++])
        close = phase_change(Grid.at(prev), kk[i], w) <= kMaxPhase;
      if (close) {
        range_top = j_top;
        range_low = j_low;
        for (int i = count; i < kSecularLanes; ++i) kk[i] = kk[count - 1];
        matrix_fun_lanes(kk, N, h, Vs, Vp, Rho, w, v, Liquid);
        Evaluations += count;
        int first = -1;
        for (int i = 0; i < count && first < 0; ++i)
          if (turned(v[i])) first = i;
        if (first < 0) {  // on from the last sample
          jp = plan[count - 2];
          fp = v[count - 2];
          ja = plan[count - 1];
          fa = v[count - 1];
        } else if (first >= above_range) {
          ja = plan[first - 1];
          fa = v[first - 1];
          hi = plan[first];
          fhi = v[first];
          searching = false;
        }
      }
    }
    while (searching) {
      // Up to eight samples, each from the one before by the stride rules.
      int count = 0;
      for (int prev = ja, st = stride; count < kSecularLanes;) {
        int t = prev + st;
        if (t > jb) t = jb;
        bool reset = false;
        if (prev >= 0 && t > prev + 1) {
          const double kp = Grid.at(prev);
          const double share = kp > w / vs_min ? kMaxStrideEvanescent : kMaxStride;
          t = std::min(t, prev + std::max(1, static_cast<int>(share * kp / Step)));
          const double tp = turning_point(kp, Grid.at(t), w);
          if (tp > 0.0) {  // the first grid index at or below the turning point
            t = std::max(prev + 1, first_at_or_below(prev, t, tp));
          }
          while (t > prev + 1 && phase_change(kp, Grid.at(t), w) > kMaxPhase) t = prev + (t - prev) / 2;
        }
        if (prev >= 0) reset = turning_point(Grid.at(prev), Grid.at(t) - 0.5 * Step, w) > 0.0;
        plan[count] = t;
        kk[count] = Grid.at(t);
        st = reset ? 1 : 2 * (t - prev);
        next_stride[count++] = st;
        if (t == jb) break;
        prev = t;
      }
      for (int i = count; i < kSecularLanes; ++i) kk[i] = kk[count - 1];
      matrix_fun_lanes(kk, N, h, Vs, Vp, Rho, w, v, Liquid);
      Evaluations += count;
      for (int i = 0; i < count; ++i) {
        const int t = plan[i];
        const double ft = v[i];
        if (turned(ft)) {
          hi = t;
          fhi = ft;
          searching = false;
          break;
        }
        if (t == jb) {  // the last index at or above the bound, not turned
          if (Grid.at(t) >= bound && edge_of_bound(s, w, bound, Grid.at(t), ft)) return true;
          F = ft;
          Fprev = t - 1 == ja ? fa : secular(Grid.at(t - 1), w);
          k = Grid.at(t) - Step;
          return false;
        }
        bool smooth = ja < 0 || std::abs(ft - fa) <= 0.5 * std::min(std::abs(ft), std::abs(fa));
        if (smooth && jp >= 0) {
          const double line = fa + (fa - fp) / (ja - jp) * (t - ja);
          smooth = std::abs(ft - line) <= 0.25 * std::abs(ft);
        }
        if (!smooth && t - ja > 1) {
          stride = std::max(1, (t - ja) / 4);  // a shorter stride from the same sample
          break;
        }
        jp = ja;
        fp = fa;
        ja = t;
        fa = ft;
        stride = next_stride[i];
      }
    }

    // The first turned index in (ja, hi]: eight points of the open interval at
    // a time, or all of them when there are at most eight.
    int lo = ja;
    double flo = fa;
    int at[kSecularLanes];
    while (hi - lo > 1) {
      const int inner = hi - lo - 1;
      const int n = std::min(inner, kSecularLanes);
      for (int i = 0; i < kSecularLanes; ++i) {
        at[i] = inner <= kSecularLanes
                    ? lo + 1 + std::min(i, n - 1)
                    : lo + static_cast<int>((static_cast<std::int64_t>(i + 1) * (hi - lo)) / 9);
        kk[i] = Grid.at(at[i]);
      }
      matrix_fun_lanes(kk, N, h, Vs, Vp, Rho, w, v, Liquid);
      Evaluations += n;
      int first = -1;
      for (int i = 0; i < n; ++i)
        if (turned(v[i])) {
          first = i;
          break;
        }
      if (first < 0) {
        lo = at[n - 1];
        flo = v[n - 1];
      } else {
        hi = at[first];
        fhi = v[first];
        if (first > 0) {
          lo = at[first - 1];
          flo = v[first - 1];
        }
      }
    }
    F = fhi;
    Fprev = lo < 0 ? f_in : flo;
    if (!(Grid.at(hi) >= bound)) {  // entered below the bound
      k = Grid.at(hi) - Step;
      return false;
    }
    k = Grid.at(hi);
    Kprev = k + Step;
    OffHint = range_top >= 0 && (hi < range_top || hi > range_low);
    return true;
  }
};

}  // namespace

void ZBRENT(double fa, double a, double fb, double b, double tol, int N, const double* h, const double* Vs,
            const double* Vp, const double* rho, double omega, double& root, int Liquid) {
  int evaluations = 0;
  root = zbrent(
      [&](double k) {
        double v = 0.0;
        MATRIX_FUN(k, N, h, Vs, Vp, rho, omega, v, Liquid);
        return v;
      },
      fa, a, fb, b, tol, evaluations);
}

void INDEXX(int n, const double* keys, int* index) {
  if (n < 1) return;
  std::iota(index, index + n, 1);
  std::stable_sort(index, index + n, [keys](int i, int j) { return keys[i - 1] < keys[j - 1]; });
}

void rayleigh_cubic_roots(double Vp, double Vs, double (&wr)[3], double (&wi)[3]) {
  const double vp2 = Vp * Vp, vs2 = Vs * Vs;
  const double r = vs2 / vp2;
  // Companion matrix of ξ³ − 8ξ² + (24 − 16r)ξ − 16(1 − r), column-major.
  double c[9] = {8.0, 1.0, 0.0, -(24.0 - 16.0 * r), 0.0, 1.0, 16.0 * (1.0 - r), 0.0, 0.0};
  const int n = 3, lwork = 16, one = 1;
  int ilo = 0, ihi = 0, info = 0;
  double scale[3], work[16], z[1];
  dgebal_("S", &n, c, &n, &ilo, &ihi, scale, &info, 1);
  if (info == 0) dhseqr_("E", "N", &n, &ilo, &ihi, c, &n, wr, wi, z, &one, work, &lwork, &info, 1, 1);
  if (info != 0)
    MERROR::FATALEXIT("Eigenvalues of the Rayleigh cubic not found. Fatal ERROR in subroutine Homogeneous",
                      1);
  // Insertion sort by ascending real part; equal real parts keep their order.
  for (int j = 1; j < 3; ++j) {
    const double a = wr[j], b = wi[j];
    int i = j - 1;
    for (; i >= 0 && wr[i] > a; --i) {
      wr[i + 1] = wr[i];
      wi[i + 1] = wi[i];
    }
    wr[i + 1] = a;
    wi[i + 1] = b;
  }
}

void HOMOGENEOUS(double& V, double Vp, double Vs) {
  const double vp2 = Vp * Vp, vs2 = Vs * Vs;
  const double nu = 0.5 * (vp2 - vs2 - vs2) / (vp2 - vs2);
  double wr[3], wi[3];
  rayleigh_cubic_roots(Vp, Vs, wr, wi);
  double v[3], d[3];
  const double va = Vs * (double(0.862f) + double(1.14f) * nu) / (1.0 + nu);
  for (int j = 0; j < 3; ++j) {
    v[j] = Vs * std::sqrt(wr[j]);
    d[j] = std::abs(v[j] - va);
  }
  if (d[2] < d[0] && d[2] < d[1]) V = v[2];
  else if (d[1] < d[0]) V = v[1];
  else V = v[0];
}

TSWDEARTH swd_earth(const TSWDMODEL& Model, int Method, double Step) {
  const int N = static_cast<int>(Model.Vs.size());
  const std::vector<double>& nu = Model.Poisson;
  // With one layer there is no liquid top: the half-space is solid.
  const bool liquid_top = Method != 0 && N >= 2;

  for (int i = 0; i < N; ++i)
    if (!(nu[i] > 0.0)) fatal("Poissons ratio equal to zero or smaller");
  if (liquid_top && Method == 1 && nu[0] > 0.5) fatal("Poissons ratio Greater than 0.5");
  for (int i = liquid_top ? 1 : 0; i < N; ++i)
    if (nu[i] >= 0.5) fatal("Poissons ratio Greater than or equal to 0.5");
  if (!(Step > 0.0))
    MERROR::FATALEXIT("SWDSearchStep must be greater than 0. Fatal ERROR in subroutine CalcSWD", 1);

  TSWDEARTH e{Model, std::vector<double>(static_cast<std::size_t>(N)), Method, Step};
  for (int i = 0; i < N; ++i) {
    const double x = 2.0 * nu[i];
    e.Vp[i] = Model.Vs[i] * std::sqrt((2.0 - x) / (1.0 - x));
  }
  if (liquid_top) e.Vp[0] = Model.Vs[0];

  // Bounds of the search in phase velocity; a liquid top's velocity is left
  // out (it would give the half-space velocity of Vp = Vs, which is not
  // defined).
  const int lo = liquid_top ? 1 : 0;
  const auto [vpmin, vpmax] = std::minmax_element(e.Vp.begin() + lo, e.Vp.end());
  const auto [vsmin, vsmax] = std::minmax_element(Model.Vs.begin() + lo, Model.Vs.end());
  HOMOGENEOUS(e.VRLow, *vpmin, *vsmin);
  HOMOGENEOUS(e.VRHigh, *vpmax, *vsmax);
  e.VBound = Model.Vs[static_cast<std::size_t>(N - 1)];
  return e;
}

std::int64_t dispersion_curve(const TSWDEARTH& E, std::span<const double> Freq, std::span<const double> Mode,
                              std::span<double> Resp, bool Stepped) {
  const TSWDMODEL& Model = E.Model;
  const int N = static_cast<int>(Model.Vs.size());
  const int ndata = static_cast<int>(Freq.size());
  const int Method = E.Method;
  const double Step = E.Step, vr_low = E.VRLow, v_bound = E.VBound;
  std::vector<double> omega(static_cast<std::size_t>(ndata));
  for (int i = 0; i < ndata; ++i) omega[i] = kTwoPi * Freq[i];
  std::vector<int> order(static_cast<std::size_t>(ndata));
  INDEXX(ndata, omega.data(), order.data());
  double mode_max = 0.0;
  for (double m : Mode) mode_max = std::max(mode_max, m);
  const int M = static_cast<int>(std::min(mode_max, 1e9));
  if (ndata <= 0) return 0;

  const double wmax = omega[order[ndata - 1] - 1];
  Search S{N,
           Method,
           Model.H.data(),
           Model.Vs.data(),
           E.Vp.data(),
           Model.Rho.data(),
           Step,
           Stepped,
           0.0,
           0.0,
           0.0,
           0.0,
           0,
           {},
           0.0,
           0.0,
           0.0};
  S.k = Method == 1 ? wmax / (kLiquidStart * *std::min_element(Model.Vs.begin(), Model.Vs.end()))
                    : wmax / (kSolidStart * vr_low);
  // The search walks the grid from the start wavenumber down to the bound of
  // the lowest frequency at most: a step that leaves k unchanged, or that
  // would take more than kMaxSearchSteps steps there, could not end.
  const double wmin = omega[order[0] - 1];
  if (!(S.k - Step < S.k) || !((S.k - wmin / v_bound) / Step <= kMaxSearchSteps))
    MERROR::FATALEXIT("SWDSearchStep " + ffmt::ES(Step, 10, 3) +
                          " too small: more than 1e8 wavenumber steps. Fatal ERROR in subroutine CalcSWD",
                      1);
  // The start of the next frequency's search: above its fundamental root (a
  // mode's wavenumber grows with the frequency), kept where a frequency's
  // fundamental is not found.
  double k_next = S.k;
  // The last two fundamental roots (grid wavenumbers) and their frequencies,
  // and the relative spread of the next hint.
  double found_w[2] = {}, found_k[2] = {}, spread = 0.0;
  int n_found = 0;
  auto found = [&](double w, double k1) {
    spread = S.Above > 0.0 ? std::clamp(3.0 * std::abs(k1 - S.Expected) / k1 + 1e-3, 1e-3, 0.05) : 0.03;
    found_w[1] = found_w[0];
    found_k[1] = found_k[0];
    found_w[0] = w;
    found_k[0] = k1;
    n_found = std::min(n_found + 1, 2);
  };
  std::vector<int> group, by_mode;
  std::vector<double> modes;
  for (int done = 0; done < ndata;) {
    const int d0 = order[ndata - 1 - done] - 1;
    group.assign(1, d0);
    if (M > 1) {
      const int look = std::min(ndata - done - 1, M - 1);
      for (int j = 1; j <= look; ++j) {
        const int d = order[ndata - 1 - done - j] - 1;
        if (omega[d] == omega[d0]) group.push_back(d);
      }
      const int n = static_cast<int>(group.size());
      modes.resize(group.size());
      by_mode.resize(group.size());
      for (int j = 0; j < n; ++j) modes[j] = Mode[group[j]];
      INDEXX(n, modes.data(), by_mode.data());
      for (int j = 0; j < n; ++j) by_mode[j] = group[by_mode[j] - 1];
      group.swap(by_mode);
    }
    done += static_cast<int>(group.size());

    // Where the last fundamental roots put this one: its phase velocity
    // continued from the last two linearly in log(omega); the wavenumber of a
    // mode grows with the frequency (its group velocity is positive), so the
    // root lies below the last one found.
    S.Above = 0.0;
    if (n_found >= 1) {
      const double w0 = omega[d0];
      const double c1 = found_w[0] / found_k[0];
      double c = c1;
      if (n_found >= 2 && found_w[1] != found_w[0])
        c = c1 +
            (c1 - found_w[1] / found_k[1]) * std::log(w0 / found_w[0]) / std::log(found_w[0] / found_w[1]);
      if (!(c > 0.0) || !std::isfinite(c)) c = c1;
      S.Above = found_k[0] + Step;
      S.Expected = std::min(w0 / c, S.Above);
      S.Spread = spread;
    }
    S.F = 1.0;
    int a = 1;
    bool exhausted = false;  // a search of this frequency reached the bound: no higher mode lies above it
    for (const int d : group) {
      const double w = omega[d];
      const double bound = w / v_bound;
      const double md = Mode[d];
      // A mode above one not found here, or a mode number the counter cannot
      // meet (passed already in this group, beyond the flags, or not whole),
      // is not found.
      if (exhausted || !(md >= a) || md > kMaxModes || md != std::floor(md)) {
        Resp[d] = w / (w / kNotFound);
        ++a;
        continue;
      }
      const int m = static_cast<int>(md);
      bool reached = true;
      for (; a != m; ++a) {  // pass the roots of the modes below m
        const double sa = a % 2 == 1 ? 1.0 : -1.0;
        if (S.F * sa >= 0.0) {
          if (!S.root_search(sa, w, bound, a == 1)) {
            if (a == 1) n_found = 0;
            reached = false;
            break;
          }
          if (a == 1) found(w, S.k);
        } else {
          S.k += Step;
        }
        if (a == 1) k_next = S.k / kNextStart;
      }
      if (!reached) {
        Resp[d] = w / (w / kNotFound);
        exhausted = true;
        a = m + 1;
        continue;
      }
      const double s = m % 2 == 1 ? 1.0 : -1.0;
      double kb = S.k + Step, kprev = kb + Step;
      if (S.F * s >= 0.0) {
        if (!S.root_search(s, w, bound, m == 1)) {
          if (m == 1) n_found = 0;
          Resp[d] = w / (w / kNotFound);
          exhausted = true;
          ++a;
          continue;
        }
        kb = S.k;
        kprev = S.Kprev;
      }
      S.k = kb;
      if (m == 1) {
        k_next = kb / kNextStart;
        found(w, kb);
      }
      double root = kb;
      if (S.F != 0.0) {
        int evaluations = 0;
        root = zbrent(
            [&](double k) {
              double v = 0.0;
              MATRIX_FUN(k, N, S.h, S.Vs, S.Vp, S.Rho, w, v, Method);
              return v;
            },
            S.F, kb, S.Fprev, kprev, std::min(kZbrentTol, kZbrentRelTol * std::abs(kb)), evaluations);
        S.Evaluations += evaluations;
      }
      Resp[d] = w / root;
      ++a;
    }
    S.k = k_next;
  }
  return S.Evaluations;
}

void CALCSWD(std::span<double> Resp, std::span<const double> Model, int NData, int NPar, int DSet) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const int mnum = dat.SetModel(1, DSet);
  TSWDMODEL m;
  auto take = [&](std::vector<double>& out, int from, int n) {
    out.assign(Model.begin() + from, Model.begin() + from + n);
  };
  if (dat.SetModel(2, DSet) == 3) {
    const int n = (NPar + 1) / 4;
    take(m.Vs, 0, n);
    take(m.Rho, n, n);
    take(m.Poisson, 2 * n, n);
    take(m.H, 3 * n, n - 1);
  } else {
    const int n = (NPar + 1) / 2;
    take(m.Vs, 0, n);
    take(m.H, n, n - 1);
    const std::vector<MMODEL::TSWDLAYERS>& all = MMODEL::Mod->SWDLayers;
    if (mnum < 1 || mnum > static_cast<int>(all.size()) ||
        static_cast<int>(all[static_cast<std::size_t>(mnum - 1)].Density.size()) < n ||
        static_cast<int>(all[static_cast<std::size_t>(mnum - 1)].Poisson.size()) < n)
      fatal("Fixed densities and Poissons ratios missing for model # " + ffmt::I(mnum, 5));
    const MMODEL::TSWDLAYERS& fixed = all[static_cast<std::size_t>(mnum - 1)];
    m.Rho.assign(fixed.Density.begin(), fixed.Density.begin() + n);
    m.Poisson.assign(fixed.Poisson.begin(), fixed.Poisson.begin() + n);
  }
  const TSWDEARTH earth = swd_earth(m, OrgConValues::SWDMethod, OrgConValues::SWDSearchStep);
  std::span<const double> freq, mode;
  if (NData > 0) {
    const int first = dat.DataSet[static_cast<std::size_t>(DSet - 1)].IDataFirst;
    freq = {&MEMINV::DataTable(first, 1), static_cast<std::size_t>(NData)};
    mode = {&MEMINV::DataTable(first, 4), static_cast<std::size_t>(NData)};
  }
  dispersion_curve(earth, freq, mode, Resp.first(NData > 0 ? NData : 0));
}

}  // namespace MCALCFIELDSSWD
