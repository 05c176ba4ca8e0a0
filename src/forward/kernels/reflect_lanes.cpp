// Layer recursion over several wavenumbers at once (see reflect_lanes.hpp).
// Built without fused multiply-adds, without errno from sqrt and without
// trapping arithmetic (CMakeLists), so that the loops over the lanes vectorise
// (branch-free selections) and round exactly as the one-wavenumber form.
#include "forward/kernels/reflect_lanes.hpp"

#include <algorithm>
#include <cmath>

namespace reflect_lanes {
namespace {

using cd = std::complex<double>;
using Row = TGREENCACHES::LaneRow;
constexpr int W = kernel::kLanes;

// (x + i y) (u + i v), as the one-wavenumber recursion multiplies.
[[gnu::always_inline]] inline void mul(double x, double y, double u, double v, double& re, double& im) {
  re = x * u - y * v;
  im = x * v + y * u;
}

// 1 / (x + i y) with one real division; flags a squared modulus outside
// (1e-290, 1e290), where the one-wavenumber form takes the scaled division.
[[gnu::always_inline]] inline void reciprocal(double x, double y, double& re, double& im, double& outside) {
  const double n = x * x + y * y;
  outside = ((n > 1e-290) & (n < 1e290)) ? outside : 1.0;
  const double s = 1.0 / n;
  re = x * s;
  im = -y * s;
}

// u and Y = u IZ of one lane of squared wavenumber l2 over a layer of k^2 =
// kr - i b (ab = |b|) and reciprocal impedivity zr + i zi
// (kernel::vertical_wavenumber, branch-free).
[[gnu::always_inline]] inline void vertical(double l2, double kr, double b, double ab, double zr, double zi,
                                            double& ur, double& ui, double& yr, double& yi, double& outside) {
  const double a = l2 - kr, aa = std::abs(a);
  const bool safe = (aa < 1e150) & (ab < 1e150) & ((aa > 1e-150) | (ab > 1e-150));
  outside = safe ? outside : 1.0;
  const double t = std::sqrt(0.5 * (std::sqrt(a * a + b * b) + aa));
  const bool up = a >= 0.0;
  const double q = (up ? b : ab) / (2.0 * t);
  const double re = up ? t : q, im = up ? q : std::copysign(t, b);
  ur = re;
  ui = im;
  mul(re, im, zr, zi, yr, yi);
}

// The terms of one lane of a recursion step: p = Y_l (1 + g), q = Y_f (1 - g)
// and s = 1 / (p + q), with g = r_f exp(-2 u_f h_f), or g = 0 where `cut`.
[[gnu::always_inline]] inline void step_terms(double yr, double yi, double fr, double fi, double er,
                                              double ei, double gr0, double gi0, bool cut, double& pr,
                                              double& pi, double& qr, double& qi, double& sr, double& si,
                                              double& outside) {
  double e2r, e2i, gr, gi;
  mul(er, ei, er, ei, e2r, e2i);
  mul(gr0, gi0, e2r, e2i, gr, gi);
  const double c = cut ? 1.0 : 0.0;
  gr = c != 0.0 ? 0.0 : gr;
  gi = c != 0.0 ? 0.0 : gi;
  mul(yr, yi, gr + 1.0, gi, pr, pi);
  mul(fr, fi, -gr + 1.0, -gi, qr, qi);
  reciprocal(pr + qr, pi + qi, sr, si, outside);
}

// One lane of a recursion step: r_l = (p - q) / (p + q) of step_terms.
[[gnu::always_inline]] inline void coefficient(double yr, double yi, double fr, double fi, double er,
                                               double ei, double gr0, double gi0, bool cut, double& rr,
                                               double& ri, double& outside) {
  double pr, pi, qr, qi, sr, si;
  step_terms(yr, yi, fr, fi, er, ei, gr0, gi0, cut, pr, pi, qr, qi, sr, si, outside);
  mul(pr - qr, pi - qi, sr, si, rr, ri);
}

// The same step's complement 1 - r_l = 2 q / (p + q), formed without the
// subtraction (the surface step of a source in the air).
[[gnu::always_inline]] inline void complement(double yr, double yi, double fr, double fi, double er,
                                              double ei, double gr0, double gi0, bool cut, double& cr,
                                              double& ci, double& outside) {
  double pr, pi, qr, qi, sr, si;
  step_terms(yr, yi, fr, fi, er, ei, gr0, gi0, cut, pr, pi, qr, qi, sr, si, outside);
  mul(2.0 * qr, 2.0 * qi, sr, si, cr, ci);
}

// One lane of the downgoing amplitudes below a source: the waves (dr, di) down
// and (ur, ui) up in layer l of exponential e, coefficient r and the layer
// above's coefficient p, from and to the wave a entering it.
[[gnu::always_inline]] inline void down_wave(double er, double ei, double rr, double ri, double pr, double pi,
                                             double& ar, double& ai, double& dr, double& di, double& ur,
                                             double& ui, double& outside) {
  double e2r, e2i, tr, ti, cr, ci, sr, si;
  mul(er, ei, er, ei, e2r, e2i);
  mul(ar, ai, pr + 1.0, pi, tr, ti);
  mul(rr, ri, e2r, e2i, cr, ci);
  reciprocal(cr + 1.0, ci, sr, si, outside);
  mul(tr, ti, sr, si, dr, di);
  mul(dr, di, rr, ri, tr, ti);
  mul(tr, ti, e2r, e2i, ur, ui);
  mul(dr, di, er, ei, ar, ai);
}

// One layer of a run's far end (run_end): adds Re(u h) to each lane's depth; a
// lane whose depth first passes 40 in this layer ends at l. True once every
// lane has passed 40, looked at only when the lane of the smallest wavenumber
// (which passes last) has.
[[gnu::always_inline]] inline bool run_depth(const Row& u, double h, int l, int slowest, Row& depth,
                                             Row& end) {
  const double ld = l;
#pragma omp simd
  for (int k = 0; k < W; ++k) {
    const double d = depth[k] + u[k] * h;
    end[k] = ((depth[k] <= 40.0) & (d > 40.0)) ? ld : end[k];
    depth[k] = d;
  }
  return depth[slowest] > 40.0 && std::all_of(depth.begin(), depth.end(), [](double d) { return d > 40.0; });
}

// The work of one call: the lanes' squared wavenumbers and the run ends.
struct Run {
  TKERNELSTATE& S;
  TGREENCACHES::LaneWork& L;
  const cd* IZ;
  Row l2;
  int slowest = 0;  // the lane of the smallest wavenumber
  Row outside{};    // per lane: 1 where a value left the range of the vectorised forms

  // u_l and Y_l = u_l IZ_l of every lane (kernel::vertical_wavenumber, branch-free).
  [[gnu::always_inline]] void layer(int l) {
    const double kr = S.KSquared[l].real(), b = 0.0 - S.KSquared[l].imag() + 0.0, ab = std::abs(b);
    const double zr = IZ[l].real(), zi = IZ[l].imag();
    Row &ur = L.ur[l], &ui = L.ui[l], &yr = L.yr[l], &yi = L.yi[l];
#pragma omp simd
    for (int k = 0; k < W; ++k) vertical(l2[k], kr, b, ab, zr, zi, ur[k], ui[k], yr[k], yi[k], outside[k]);
  }

  // exp(-u_l h_l) of layer l.
  [[gnu::always_inline]] void decays(int l) {
    const double h = S.Thick[l];
    const Row &ur = L.ur[l], &ui = L.ui[l];
    Row &er = L.er[l], &ei = L.ei[l];
#pragma omp simd
    for (int k = 0; k < W; ++k) decay(ur[k] * h, ui[k] * h, er[k], ei[k], outside[k]);
  }

  // r_l = (Y_l (1 + g) - Y_f (1 - g)) / (Y_l (1 + g) + Y_f (1 - g)) into (cr, ci)[l],
  // f = l + s, with g = r_f exp(-2 u_f h_f), or 0 where the lane's run ends at f
  // or before it (its end layer acts as the half-space).
  [[gnu::always_inline]] void step(int l, int f, bool last, const Row& end, int s,
                                   std::array<Row, TGREENCACHES::kL>& cr,
                                   std::array<Row, TGREENCACHES::kL>& ci) {
    const Row &yr = L.yr[l], &yi = L.yi[l], &fr = L.yr[f], &fi = L.yi[f];
    const Row &er = L.er[f], &ei = L.ei[f], &gr0 = cr[f], &gi0 = ci[f];
    Row &rr = cr[l], &ri = ci[l];
    // g is cut where (f - end) s >= 0, and for all lanes at the far end of the
    // longest run (nothing is formed beyond it).
    const double fs = last ? 1e9 : f * s, es = s;
#pragma omp simd
    for (int k = 0; k < W; ++k)
      coefficient(yr[k], yi[k], fr[k], fi[k], er[k], ei[k], gr0[k], gi0[k], fs >= end[k] * es, rr[k], ri[k],
                  outside[k]);
  }

  // 1 - r_0 of the surface step (step(0, 1, last, end, 1, ...) formed first).
  [[gnu::always_inline]] void surface_complement(bool last, const Row& end, Row& cr, Row& ci) {
    const Row &yr = L.yr[0], &yi = L.yi[0], &fr = L.yr[1], &fi = L.yi[1];
    const Row &er = L.er[1], &ei = L.ei[1], &gr0 = L.rdr[1], &gi0 = L.rdi[1];
    const double fs = last ? 1e9 : 1.0;
#pragma omp simd
    for (int k = 0; k < W; ++k)
      complement(yr[k], yi[k], fr[k], fi[k], er[k], ei[k], gr0[k], gi0[k], fs >= end[k], cr[k], ci[k],
                 outside[k]);
  }

  // The far end of the run of each lane from the source layer n in direction s
  // (+1 down, -1 up): the first layer beyond the amplitude layers at which
  // Re(sum u h) passes 40, else the last layer (N or 0); u and Y are formed for
  // every layer up to the farthest end, which is returned.
  [[gnu::always_inline]] int run_end(int n, int s, int lo, int hi, Row& end) {
    const int N = S.NLay, last = s > 0 ? N : 0;
    Row depth{};
    end.fill(last);
    for (int l = n + s;; l += s) {
      layer(l);
      if (l == last) return l;
      if (s > 0 ? l <= hi : l >= lo) continue;  // amplitude layers always belong to the run
      // Re(u h) >= 0: depth grows with l, so a lane's end is where it first
      // passes 40. It grows with lambda too (Re sqrt(lambda^2 - k^2) does), so
      // the lane of the smallest wavenumber ends last: only when it has ended
      // are the others looked at (a tie in rounding keeps the run going).
      // The depths below a source in the air stay for restart().
      const bool ended = run_depth(L.ur[l], S.Thick[l], l, slowest, depth, end);
      if (s > 0) L.depth[l] = depth;
      if (ended) return l;
    }
  }
};

// One version per instruction set, chosen when the program loads: the lanes
// fill one 512-bit vector, two 256-bit or four 128-bit ones. The helpers above
// are inlined, so each version is built entirely for its instruction set. The
// versions belong to this file alone and are declared where they are defined:
// a compiler that has seen a plain declaration first (clang, the header's)
// builds the first version only, with no choice at load, and that ends in an
// illegal instruction on a processor without it. (clang 14's choice takes the
// default version: it does not test for the x86-64-v3 and v4 levels.) Under
// ThreadSanitizer the choice itself is instrumented and runs before the
// sanitizer is set up, which crashes at load: that build has the default
// version only.
#if defined(__SANITIZE_THREAD__)
#define REFLECT_LANES_ONE_VERSION 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define REFLECT_LANES_ONE_VERSION 1
#endif
#endif
#if defined(REFLECT_LANES_ONE_VERSION)
#define REFLECT_LANES_VERSIONS
#else
#define REFLECT_LANES_VERSIONS [[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif
REFLECT_LANES_VERSIONS bool recursion_versions(TKERNELSTATE& S, const cd* IZ, const double* Lambda, int Count,
                                               const LaneOutput* Out, int n, int lo, int hi, AirRun* run) {
  const int N = S.NLay;
  Run R{S, S.Green.lanes, IZ, {}};
  TGREENCACHES::LaneWork& L = R.L;
  for (int k = 0; k < W; ++k) {
    const double x = Lambda[k < Count ? k : 0];  // spare lanes repeat the first
    R.l2[k] = x * x;
    if (R.l2[k] < R.l2[R.slowest]) R.slowest = k;
  }
  R.layer(n);
  int bottom = n, top = n;  // the layers whose u the lanes formed
  Row endDown{};
  // A source in the air, TM table: 1 - r_0 (RUp).
  const bool airComplement = n == 0 && IZ == S.Green.ZYHat[1].data();
  Row compr{}, compi{};
  if (n < N) {
    Row& end = endDown;
    bottom = R.run_end(n, 1, lo, hi, end);
    // Each layer's exponential is formed one step before the step that needs
    // it, so that it overlaps the serial chain of reciprocals.
    for (int l = bottom - 1; l >= n; --l) {
      if (l > n) R.decays(l);
      R.step(l, l + 1, l == bottom - 1, end, 1, L.rdr, L.rdi);
    }
    if (airComplement) R.surface_complement(bottom == 1, end, compr, compi);
  }
  if (n >= 1) {
    Row end;
    top = R.run_end(n, -1, lo, hi, end);
    for (int l = top + 1; l <= n; ++l) {
      if (l < n) R.decays(l);
      R.step(l, l - 1, l == top + 1, end, -1, L.rur, L.rui);
    }
  }
  // Below the source: unit downgoing wave at the bottom of layer n.
  const int last = std::min(hi, N - 1);
  if (n < N && hi > n) {
    Row ar, ai;
    ar.fill(1.0);
    ai.fill(0.0);
    for (int l = n + 1; l <= last; ++l) {
      const Row &er = L.er[l], &ei = L.ei[l], &rr = L.rdr[l], &ri = L.rdi[l];
      const Row &pr = L.rdr[l - 1], &pi = L.rdi[l - 1];
      Row &dr = L.downr[l], &di = L.downi[l], &ur = L.upr[l], &ui = L.upi[l];
#pragma omp simd
      for (int k = 0; k < W; ++k)
        down_wave(er[k], ei[k], rr[k], ri[k], pr[k], pi[k], ar[k], ai[k], dr[k], di[k], ur[k], ui[k],
                  R.outside[k]);
    }
    if (hi >= N) {
      const Row &pr = L.rdr[N - 1], &pi = L.rdi[N - 1];
      for (int k = 0; k < W; ++k) mul(ar[k], ai[k], pr[k] + 1.0, pi[k], L.downr[N][k], L.downi[N][k]);
    }
  }
  // Above the source: unit upgoing wave at the top of layer n, each layer's
  // upgoing wave kept at its bottom.
  const int first = std::max(lo, 1);
  if (n >= 1 && lo < n) {
    Row cr, ci;
    cr.fill(1.0);
    ci.fill(0.0);
    for (int l = n - 1; l >= first; --l) {
      const Row &er = L.er[l], &ei = L.ei[l], &rr = L.rur[l], &ri = L.rui[l];
      const Row &pr = L.rur[l + 1], &pi = L.rui[l + 1];
      Row &dr = L.downr[l], &di = L.downi[l], &ur = L.upr[l], &ui = L.upi[l];
#pragma omp simd
      for (int k = 0; k < W; ++k) {
        double e2r, e2i, tr, ti, xr, xi, sr, si;
        mul(cr[k], ci[k], pr[k] + 1.0, pi[k], tr, ti);
        mul(er[k], ei[k], er[k], ei[k], e2r, e2i);
        mul(rr[k], ri[k], e2r, e2i, xr, xi);
        reciprocal(xr + 1.0, xi, sr, si, R.outside[k]);
        mul(tr, ti, sr, si, ur[k], ui[k]);
        mul(ur[k], ui[k], er[k], ei[k], cr[k], ci[k]);
        mul(rr[k], ri[k], cr[k], ci[k], dr[k], di[k]);
      }
    }
    if (lo <= 0) {  // 1 + r_1 as 2 Y_1 / (Y_1 + Y_0) (reflect.cpp: the TM mode's r_1 is -1 within y_0/y_1)
      const Row &y1r = L.yr[1], &y1i = L.yi[1], &y0r = L.yr[0], &y0i = L.yi[0];
      for (int k = 0; k < W; ++k) {
        double sr, si, tr, ti;
        reciprocal(y1r[k] + y0r[k], y1i[k] + y0i[k], sr, si, R.outside[k]);
        mul(2.0 * y1r[k], 2.0 * y1i[k], sr, si, tr, ti);
        mul(cr[k], ci[k], tr, ti, L.upr[0][k], L.upi[0][k]);
      }
    }
  }
  for (int k = 0; k < W; ++k)
    if (R.outside[k] != 0.0) return false;
  if (run != nullptr) *run = {endDown, bottom, bottom, bottom - 1, {}};

  // u of the source layer and the amplitude layers (all that the kernels read).
  const int uFirst = std::max(std::min(lo, n), top), uLast = std::min(std::max(hi, n), bottom);
  for (int k = 0; k < Count; ++k) {
    const LaneOutput& o = Out[k];
    for (int l = uFirst; l <= uLast; ++l) o.U[l] = {L.ur[l][k], L.ui[l][k]};
    *o.RDown = n < N ? cd(L.rdr[n][k], L.rdi[n][k]) : cd(0.0);
    *o.RUp = n >= 1 ? cd(L.rur[n][k], L.rui[n][k]) : cd(compr[k], compi[k]);
    for (int l = first; l <= last; ++l) {  // the amplitude layers of the two blocks above
      if (l == n) continue;
      o.DownAmp[l] = {L.downr[l][k], L.downi[l][k]};
      o.UpAmp[l] = {L.upr[l][k], L.upi[l][k]};
    }
    if (n < N && hi >= N) {
      o.DownAmp[N] = {L.downr[N][k], L.downi[N][k]};
      o.UpAmp[N] = 0.0;
    }
    if (n >= 1 && lo <= 0) {
      o.DownAmp[0] = 0.0;
      o.UpAmp[0] = {L.upr[0][k], L.upi[0][k]};
    }
  }
  return true;
}

// Whether a variant that changes Re(u h) of layer p (p - 1 below the amplitude
// layers, p within the base's run) ends every lane's run where the base's did:
// below p its depths are the base's shifted by that change, so a lane ending at
// E >= p keeps E while its shifted depth is still within 40 after layer E - 1
// and beyond it after E. Without amplitude layers only: the shifted sum may
// differ from the variant's own in the last bit, which moves no coefficient
// beyond rounding (the cut wave is exp(-40) there).
[[gnu::always_inline]] inline bool base_ends_hold(const TGREENCACHES::LaneWork& L, const AirRun& B,
                                                  const Row& ur, double thick, double baseThick, int p,
                                                  int N) {
  if (B.Bottom < p) return false;
  bool hold = true;
  const Row& bu = L.ur[static_cast<std::size_t>(p)];
  for (int k = 0; k < W; ++k) {
    const int e = static_cast<int>(B.End[k]);
    if (e < p) continue;
    const double shift = ur[k] * thick - bu[k] * baseThick;
    const double before = e - 1 >= p ? L.depth[static_cast<std::size_t>(e - 1)][k] + shift
                                     : L.depth[static_cast<std::size_t>(p - 1)][k];
    const bool passes = e >= N || L.depth[static_cast<std::size_t>(e)][k] + shift > 40.0;
    hold = hold && before <= 40.0 && passes;
  }
  return hold;
}

// The restart of reflect_lanes.hpp for up to kGroup variants at once: their
// serial chains of coefficients are interleaved layer by layer, so that one
// variant's divisions overlap another's. Rows of the base earth that the base
// run did not form (a variant's run may end deeper) are formed into the lane
// work for every variant after it; each variant's own layer is kept apart.
constexpr int kGroup = 4;
struct VariantRun {
  const VariantLayer* V = nullptr;
  Row pur, pui, pyr, pyi, per{}, pei{};  // its layer's u, Y and exp(-u h)
  Row end, outside{};
  int bottom = 0, start = -1;
  bool prefix = false;                       // r_0 from the base's composed steps above p - 1
  std::array<Row, TGREENCACHES::kL> rr, ri;  // its coefficients of layers 0..start
};

// The steps of the base's coefficient chain above a layer, composed: each step
// r_l = (rho_l + g) / (1 + rho_l g), g = r_(l+1) exp(-2 u_(l+1) h_(l+1)) (g = 0
// where the lane's run is cut), is the Moebius map of r_(l+1) with the matrix
// [[e2, rho], [rho e2, 1]] ([[0, rho], [0, 1]] where cut), so that the surface
// coefficient of a variant whose layer p lies below the base's unchanged layers
// 0..p-1 is T_(p-2) applied to its own r_(p-1): a variant then costs two steps
// and one map instead of p + 1 steps. Row q holds T_q = M_0 M_1 ... M_q.
struct Prefix {
  std::array<Row, TGREENCACHES::kL> ar, ai, br, bi, cr, ci, dr, di;
  int formed = -1;  // T_0..T_formed hold for the current base
};

REFLECT_LANES_VERSIONS void restart_versions(TKERNELSTATE& S, const cd* IZ, AirRun& B, const VariantLayer* Vs,
                                             int NV, const double* Lambda, int Count,
                                             const LaneOutput* const* Outs, int lo, int hi, int* ULast) {
  const int N = S.NLay;
  TGREENCACHES::LaneWork& L = S.Green.lanes;
  Row l2;
  int slowest = 0;
  for (int k = 0; k < W; ++k) {
    const double x = Lambda[k < Count ? k : 0];
    l2[k] = x * x;
    if (l2[k] < l2[slowest]) slowest = k;
  }
  auto form = [&](int l) {  // u and Y of base layer l into the lane work
    for (; B.Formed < l; ++B.Formed) {
      const int m = B.Formed + 1;
      const double kr = S.KSquared[m].real(), b = 0.0 - S.KSquared[m].imag() + 0.0, ab = std::abs(b);
      const double zr = IZ[m].real(), zi = IZ[m].imag();
#pragma omp simd
      for (int k = 0; k < W; ++k)
        vertical(l2[k], kr, b, ab, zr, zi, L.ur[m][k], L.ui[m][k], L.yr[m][k], L.yi[m][k], B.ExtraOutside[k]);
    }
  };
  auto decay_to = [&](int l) {  // exp(-u h) of the base layers up to l
    for (; B.Decayed < l; ++B.Decayed) {
      const int m = B.Decayed + 1;
      const double h = S.Thick[m];
#pragma omp simd
      for (int k = 0; k < W; ++k)
        decay(L.ur[m][k] * h, L.ui[m][k] * h, L.er[m][k], L.ei[m][k], B.ExtraOutside[k]);
    }
  };
  // Large (the coefficient rows): kept per thread, not on the stack.
  thread_local std::array<VariantRun, kGroup> runs;
  thread_local Prefix T;
  if (B.PrefixStale) {
    T.formed = -1;
    B.PrefixStale = false;
  }
  // T_q from T_(q-1) and the base's rows of layers q and q + 1.
  auto compose_to = [&](int q) __attribute__((always_inline)) {
    for (; T.formed < q; ++T.formed) {
      const int l = T.formed + 1, f = l + 1;
      const Row &y = L.yr[l], &z = L.yi[l], &fr = L.yr[f], &fi = L.yi[f], &e = L.er[f], &h = L.ei[f];
      const double fs = f;
      const bool first = l == 0;
      const Row &pa = T.ar[first ? 0 : l - 1], &pai = T.ai[first ? 0 : l - 1], &pb = T.br[first ? 0 : l - 1],
                &pbi = T.bi[first ? 0 : l - 1], &pc = T.cr[first ? 0 : l - 1], &pci = T.ci[first ? 0 : l - 1],
                &pd = T.dr[first ? 0 : l - 1], &pdi = T.di[first ? 0 : l - 1];
      Row &na = T.ar[l], &nai = T.ai[l], &nb = T.br[l], &nbi = T.bi[l], &nc = T.cr[l], &nci = T.ci[l],
          &nd = T.dr[l], &ndi = T.di[l];
#pragma omp simd
      for (int k = 0; k < W; ++k) {
        double sr, si, rr, ri, e2r, e2i;
        reciprocal(y[k] + fr[k], z[k] + fi[k], sr, si, B.PrefixOutside[k]);
        mul(y[k] - fr[k], z[k] - fi[k], sr, si, rr, ri);
        mul(e[k], h[k], e[k], h[k], e2r, e2i);
        const bool cut = fs >= B.End[k];
        e2r = cut ? 0.0 : e2r;
        e2i = cut ? 0.0 : e2i;
        // The previous map (identity before layer 0) times M_l.
        const double a0 = first ? 1.0 : pa[k], a1 = first ? 0.0 : pai[k], b0 = first ? 0.0 : pb[k],
                     b1 = first ? 0.0 : pbi[k], c0 = first ? 0.0 : pc[k], c1 = first ? 0.0 : pci[k],
                     d0 = first ? 1.0 : pd[k], d1 = first ? 0.0 : pdi[k];
        double tr, ti, xr, xi;
        mul(b0, b1, rr, ri, tr, ti);
        mul(a0 + tr, a1 + ti, e2r, e2i, na[k], nai[k]);
        mul(a0, a1, rr, ri, xr, xi);
        nb[k] = xr + b0;
        nbi[k] = xi + b1;
        mul(d0, d1, rr, ri, tr, ti);
        mul(c0 + tr, c1 + ti, e2r, e2i, nc[k], nci[k]);
        mul(c0, c1, rr, ri, xr, xi);
        nd[k] = xr + d0;
        ndi[k] = xi + d1;
      }
    }
  };
  int top = -1;  // the highest layer a chain starts at
  for (int g = 0; g < NV; ++g) {
    VariantRun& R = runs[static_cast<std::size_t>(g)];
    const VariantLayer& V = Vs[g];
    R.V = &V;
    const int p = V.Layer;
    {
      const double kr = V.KSquared.real(), b = 0.0 - V.KSquared.imag() + 0.0, ab = std::abs(b);
      const double zr = V.IZ.real(), zi = V.IZ.imag();
#pragma omp simd
      for (int k = 0; k < W; ++k)
        vertical(l2[k], kr, b, ab, zr, zi, R.pur[k], R.pui[k], R.pyr[k], R.pyi[k], R.outside[k]);
    }
    // The variant's run end (run_end below a source in the air). Above its
    // layer the run is the base's: where the base's ended there, so does the
    // variant's; else it goes on from the base's depths and lane ends after
    // layer p - 1 (those of the lanes that passed 40 above p).
    Row depth{};
    R.end.fill(N);
    R.bottom = N;
    int from = 1;
    if (p - 1 > hi && B.Bottom < p) {
      R.end = B.End;
      R.bottom = B.Bottom;
      from = 0;
    } else if (p - 1 > hi && hi < 1 && base_ends_hold(L, B, R.pur, V.Thick, S.Thick[p], p, N)) {
      R.end = B.End;
      R.bottom = B.Bottom;
      from = 0;
    } else if (p - 1 > hi) {
      depth = L.depth[static_cast<std::size_t>(p - 1)];
      for (int k = 0; k < W; ++k) R.end[k] = B.End[k] < p ? B.End[k] : N;
      from = p;
    }
    for (int l = from; from > 0; ++l) {
      if (B.Formed < l) form(l);
      if (l == N) break;
      if (l <= hi) continue;
      if (run_depth(l == p ? R.pur : L.ur[l], l == p ? V.Thick : S.Thick[l], l, slowest, depth, R.end)) {
        R.bottom = l;
        break;
      }
    }
    if (R.bottom > B.Bottom) {
      decay_to(R.bottom - 1);
      for (int k = 0; k < W; ++k) R.outside[k] = B.ExtraOutside[k] != 0.0 ? 1.0 : R.outside[k];
    }
    if (p < R.bottom) {
#pragma omp simd
      for (int k = 0; k < W; ++k)
        decay(R.pur[k] * V.Thick, R.pui[k] * V.Thick, R.per[k], R.pei[k], R.outside[k]);
    }
    // The coefficients of the base hold below the layer the variant changes
    // where its run ends at the base's layers.
    const bool same = R.bottom == B.Bottom && R.end == B.End;
    R.start = !same ? R.bottom - 1 : (p > R.bottom ? -1 : std::min(p, R.bottom - 1));
    // Without amplitude layers only r_0 is wanted: from layer 2 down, where the
    // base's chain above p - 1 is the variant's, the composed steps give it.
    R.prefix = same && hi < 1 && p >= 3 && p <= R.bottom - 1;
    if (R.prefix) compose_to(p - 2);
    top = std::max(top, R.start);
  }
  auto yr = [&](const VariantRun& R, int l) -> const Row& { return l == R.V->Layer ? R.pyr : L.yr[l]; };
  auto yi = [&](const VariantRun& R, int l) -> const Row& { return l == R.V->Layer ? R.pyi : L.yi[l]; };
  auto er = [&](const VariantRun& R, int l) -> const Row& { return l == R.V->Layer ? R.per : L.er[l]; };
  auto ei = [&](const VariantRun& R, int l) -> const Row& { return l == R.V->Layer ? R.pei : L.ei[l]; };
  auto cr = [&](const VariantRun& R, int l) -> const Row& { return l <= R.start ? R.rr[l] : L.rdr[l]; };
  auto ci = [&](const VariantRun& R, int l) -> const Row& { return l <= R.start ? R.ri[l] : L.rdi[l]; };
  auto chain_step = [&](VariantRun & R, int l) __attribute__((always_inline)) {
    const int f = l + 1;
    const Row &y = yr(R, l), &z = yi(R, l), &fr = yr(R, f), &fi = yi(R, f), &e = er(R, f), &q = ei(R, f),
              &gr = cr(R, f), &gi = ci(R, f);
    const double fs = l == R.bottom - 1 ? 1e9 : f;
    Row &outr = R.rr[l], &outi = R.ri[l];
#pragma omp simd
    for (int k = 0; k < W; ++k)
      coefficient(y[k], z[k], fr[k], fi[k], e[k], q[k], gr[k], gi[k], fs >= R.end[k], outr[k], outi[k],
                  R.outside[k]);
  };
  // The two steps of the variants that take the composed ones, side by side
  // (their layers differ); then the whole chains of the others, interleaved.
  for (int s = 0; s < 2; ++s)
    for (int g = 0; g < NV; ++g) {
      VariantRun& R = runs[static_cast<std::size_t>(g)];
      if (R.prefix) chain_step(R, R.V->Layer - s);
    }
  for (int l = top; l >= 0; --l)
    for (int g = 0; g < NV; ++g) {
      VariantRun& R = runs[static_cast<std::size_t>(g)];
      if (l <= R.start && !R.prefix) chain_step(R, l);
    }
  // r_0 = T_(p-2)(r_(p-1)) where the composed steps serve.
  for (int g = 0; g < NV; ++g) {
    VariantRun& R = runs[static_cast<std::size_t>(g)];
    if (!R.prefix) continue;
    const int q = R.V->Layer - 2;
    const Row &a = T.ar[q], &ai = T.ai[q], &b = T.br[q], &bi = T.bi[q], &c = T.cr[q], &ci = T.ci[q],
              &d = T.dr[q], &di = T.di[q], &r = R.rr[q + 1], &ri = R.ri[q + 1];
    Row &outr = R.rr[0], &outi = R.ri[0];
#pragma omp simd
    for (int k = 0; k < W; ++k) {
      double nr, ni, mr, mi, sr, si;
      mul(a[k], ai[k], r[k], ri[k], nr, ni);
      mul(c[k], ci[k], r[k], ri[k], mr, mi);
      reciprocal(mr + d[k], mi + di[k], sr, si, R.outside[k]);
      mul(nr + b[k], ni + bi[k], sr, si, outr[k], outi[k]);
      R.outside[k] = B.PrefixOutside[k] != 0.0 ? 1.0 : R.outside[k];
    }
  }
  // Below the source: unit downgoing wave at the surface, the amplitudes of
  // layers first..last.
  const int last = std::min(hi, N - 1), first = std::max(lo, 1);
  for (int g = 0; g < NV; ++g) {
    VariantRun& R = runs[static_cast<std::size_t>(g)];
    const LaneOutput* Out = Outs[g];
    Row ar, ai;
    ar.fill(1.0);
    ai.fill(0.0);
    for (int l = 1; l <= last; ++l) {
      const Row &e = er(R, l), &q = ei(R, l), &r = cr(R, l), &t = ci(R, l), &pr = cr(R, l - 1),
                &pi = ci(R, l - 1);
      Row dr, di, ur, ui;
#pragma omp simd
      for (int k = 0; k < W; ++k)
        down_wave(e[k], q[k], r[k], t[k], pr[k], pi[k], ar[k], ai[k], dr[k], di[k], ur[k], ui[k],
                  R.outside[k]);
      if (l < first) continue;
      for (int k = 0; k < Count; ++k) {
        Out[k].DownAmp[l] = {dr[k], di[k]};
        Out[k].UpAmp[l] = {ur[k], ui[k]};
      }
    }
    if (hi >= N) {
      const Row &pr = cr(R, N - 1), &pi = ci(R, N - 1);
      for (int k = 0; k < Count; ++k) {
        double nr, ni;
        mul(ar[k], ai[k], pr[k] + 1.0, pi[k], nr, ni);
        Out[k].DownAmp[N] = {nr, ni};
        Out[k].UpAmp[N] = 0.0;
      }
    }
    bool ok = true;
    for (int k = 0; k < W; ++k) ok = ok && R.outside[k] == 0.0;
    ULast[g] = -1;
    if (!ok) continue;
    const int p = R.V->Layer, uLast = std::min(std::max(hi, 0), R.bottom);
    const Row &r0 = cr(R, 0), &i0 = ci(R, 0);
    for (int k = 0; k < Count; ++k) {
      const LaneOutput& o = Out[k];
      for (int l = 0; l <= uLast; ++l) o.U[l] = l == p ? cd(R.pur[k], R.pui[k]) : cd(L.ur[l][k], L.ui[l][k]);
      *o.RDown = cd(r0[k], i0[k]);
      *o.RUp = cd(0.0);
    }
    ULast[g] = uLast;
  }
}

}  // namespace

bool recursion(TKERNELSTATE& S, const cd* IZ, const double* Lambda, int Count, const LaneOutput* Out, int n,
               int lo, int hi, AirRun* run) {
  return recursion_versions(S, IZ, Lambda, Count, Out, n, lo, hi, run);
}

void restart(TKERNELSTATE& S, const cd* IZ, AirRun& base, std::span<const VariantLayer> v,
             const double* Lambda, int Count, const LaneOutput* const* Out, int lo, int hi, int* ULast) {
  for (std::size_t g = 0; g < v.size(); g += kGroup) {
    const int n = static_cast<int>(std::min<std::size_t>(kGroup, v.size() - g));
    restart_versions(S, IZ, base, v.data() + g, n, Lambda, Count, Out + g, lo, hi, ULast + g);
  }
}

}  // namespace reflect_lanes
