// Reflection coefficients and layer amplitudes (see reflect.hpp).
#include "forward/kernels/reflect.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect_lanes.hpp"
#include "numerics/special_functions.hpp"

namespace {

using cd = std::complex<double>;
constexpr int kL = kernel::kMaxLayers + 1;

// k_l^2 = Omega^2 mu0 MyR eps0 Epsi - i Omega mu0 MyR Sigma (complex Sigma), and
// the air's mu0 eps0 Omega^2.
cd ksquared(double w, cd sigma, double epsi, double myr) {
  const double wmu = w * phys::kMu0, m = wmu * myr;
  return {m * (w * phys::kEps0Kernel * epsi + sigma.imag()), -m * sigma.real()};
}
void rebuild_ksquared(TKERNELSTATE& S) {
  const double w = S.Omega;
  S.KSquared[0] = {phys::kMu0Eps0Kernel * S.AirEpsFactor * w * w, 0.0};
  for (int l = 1; l <= S.NLay; ++l) S.KSquared[l] = ksquared(w, S.Sigma[l], S.Epsi[l], S.MyR[l]);
}

// The reciprocal TE impedivity 1 / (i omega mu0 MyR) of a layer.
cd te_impedivity(double w, double myr) { return {0.0, -1.0 / (w * phys::kMu0 * myr)}; }
// The reciprocal TM admittivity of a layer.
cd tm_impedivity(double w, cd sigma, double epsi) {
  return 1.0 / (sigma + cd(0.0, w * phys::kEps0Kernel * epsi));
}

using kernel::reciprocal;

// a b without the library's NaN recovery (the operands are finite here).
inline cd mul(cd a, cd b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// exp(-z) for Re z >= 0 in the form the recursion over lanes takes (the
// library's sine and cosine for a phase beyond its range).
inline cd decay(cd z) {
  double er, ei;
  double outside = 0.0;
  reflect_lanes::decay(z.real(), z.imag(), er, ei, outside);
  if (outside == 0.0) return {er, ei};
  const double e = std::exp(-z.real());
  return {e * std::cos(z.imag()), -e * std::sin(z.imag())};
}

// The layer recursion of one wavenumber for a source in layer n, Y_l = U[l] IZ[l]
// the characteristic quantity of layer l. Looking from n towards each end, the
// coefficient at the far side of layer l is g = r_(l+s) exp(-2 u_(l+s) h_(l+s))
// (0 at the end layer), and
//     r_l = (Y_l (1 + g) - Y_(l+s) (1 - g)) / (Y_l (1 + g) + Y_(l+s) (1 - g)),
// the admittance recursion Y (Yhat + Y tanh) / (Y + Yhat tanh) and the
// coefficient (Y - Yhat) / (Y + Yhat) folded into one reciprocal per layer.
// The amplitudes are formed for the layers lo..hi only (see reflect.hpp).
void recursion(TKERNELSTATE& S, const cd* IZ, double Lambda, cd* DownAmp, cd* UpAmp, cd* U, cd& RDown,
               cd& RUp, int n, int lo, int hi) {
  const int N = S.NLay;
  const double l2 = Lambda * Lambda;
  const double* h = S.Thick.data();
  // Work arrays: Y_l, exp(-u_l h_l), the coefficients looking down and up.
  cd* Y = S.Green.y.data();
  cd* E = S.Green.e.data();
  cd* rd = S.Green.r.data();
  cd* ru = S.Green.ru.data();
  auto layer = [&](int l) {
    U[l] = kernel::vertical_wavenumber(l2, S.KSquared[l]);
    Y[l] = mul(U[l], IZ[l]);
  };
  // Once the layers beyond the amplitude layers decay by more than Re(sum u h)
  // = 40 on the way down to a layer's bottom, what lies below it no longer
  // reaches them (two ways exp(-80) < 2e-35, times factors |dr/dg| of order one
  // per layer; 1 +- g is 1 to the last bit), and the recursion takes the
  // thick-layer limit that tanh = 1 gives: that layer acts as the half-space,
  // and the layers beyond are not formed. The wavenumbers of the run come
  // first, in a loop of independent steps without calls (their square roots
  // overlap), then the exponentials exp(-u h) of the layers inside the run.
  // Returns true at the layer that ends the run.
  double depth = 0.0;
  auto ends_run = [&](int l, bool amplitude) {
    if (amplitude) return false;
    depth += (U[l] * h[l]).real();
    return depth > 40.0;
  };
  auto decays = [&](int from, int to) {
    for (int l = from; l <= to; ++l) E[l] = decay(U[l] * h[l]);
  };
  auto step = [&](int l, int far, cd g) {
    const cd P = mul(Y[l], 1.0 + g), Q = mul(Y[far], 1.0 - g);
    return mul(P - Q, reciprocal(P + Q));
  };
  layer(n);
  RDown = 0.0;
  if (n < N) {
    int end = n + 1;
    for (;; ++end) {
      layer(end);
      if (end == N || ends_run(end, end <= hi)) break;
    }
    decays(n + 1, end - 1);
    cd g = 0.0;
    for (int l = end - 1;; --l) {
      rd[l] = step(l, l + 1, g);
      if (l == n) break;
      g = mul(rd[l], mul(E[l], E[l]));
    }
    RDown = rd[n];
    // A source in the air, TM table: RUp carries 1 - r_0 = 2 Q / (P + Q), which
    // r_0 (within y_0/y_1 of 1) would lose to the subtraction.
    if (n == 0) {
      const cd P = mul(Y[0], 1.0 + g), Q = mul(Y[1], 1.0 - g);
      RUp = IZ == S.Green.ZYHat[1].data() ? 2.0 * mul(Q, reciprocal(P + Q)) : cd(0.0);
    }
  }
  if (n >= 1) RUp = 0.0;
  if (n >= 1) {
    int end = n - 1;
    depth = 0.0;
    for (;; --end) {
      layer(end);
      if (end == 0 || ends_run(end, end >= lo)) break;
    }
    decays(end + 1, n - 1);
    cd g = 0.0;
    for (int l = end + 1;; ++l) {
      ru[l] = step(l, l - 1, g);
      if (l == n) break;
      g = mul(ru[l], mul(E[l], E[l]));
    }
    RUp = ru[n];
  }
  // Below the source: unit downgoing wave at the bottom of layer n.
  if (n < N && hi > n) {
    cd a = 1.0;
    const int last = std::min(hi, N - 1);
    for (int l = n + 1; l <= last; ++l) {
      const cd e2 = E[l] * E[l];
      DownAmp[l] = a * (1.0 + rd[l - 1]) * reciprocal(1.0 + rd[l] * e2);
      UpAmp[l] = DownAmp[l] * rd[l] * e2;
      a = DownAmp[l] * E[l];
    }
    if (hi >= N) {
      DownAmp[N] = a * (1.0 + rd[N - 1]);
      UpAmp[N] = 0.0;
    }
  }
  // Above the source: unit upgoing wave at the top of layer n. The potential at
  // the top of layer l+1 is c (1 + ru_(l+1)), c the upgoing amplitude there.
  // The upgoing wave of layer l is kept at its bottom, where it enters, so that
  // a receiver near the bottom multiplies it by a decaying exponential only.
  if (n >= 1 && lo < n) {
    cd c = 1.0;
    for (int l = n - 1; l >= std::max(lo, 1); --l) {
      UpAmp[l] = c * (1.0 + ru[l + 1]) * reciprocal(1.0 + ru[l] * (E[l] * E[l]));
      c = UpAmp[l] * E[l];
      DownAmp[l] = ru[l] * c;
    }
    if (lo <= 0) {
      // 1 + ru_1 as 2 Y_1 / (Y_1 + Y_0): the TM mode's ru_1 differs from -1 by a
      // share of order y_0/y_1 (the air's admittivity i Omega eps0 over the
      // earth's), which the sum would lose, and the air's electric field is this
      // amplitude divided by y_0.
      DownAmp[0] = 0.0;
      UpAmp[0] = c * 2.0 * mul(Y[1], reciprocal(Y[1] + Y[0]));
    }
  }
}

// The reciprocal TE impedivities (Mode 1, REFLECT and REFLECT1) and TM
// admittivities (Mode 2), rebuilt with KSquared while NewModel = 1 or after a
// model change; the TM row (a complex division per layer) only when a TM
// recursion asks for it, which the loop and line sources never do.
const cd* layer_table(TKERNELSTATE& S, int Mode) {
  TGREENCACHES& G = S.Green;
  std::array<std::array<cd, kL>, 2>& IZ = G.ZYHat;
  const double w = S.Omega;
  if (S.NewModel == 1 || !G.ZYHatValid) {
    IZ[0][0] = {0.0, -1.0 / (w * phys::kMu0)};
    for (int l = 1; l <= S.NLay; ++l) IZ[0][l] = te_impedivity(w, S.MyR[l]);
    rebuild_ksquared(S);
    G.ZYHatValid = true;
    G.ZYHatTMValid = false;
  }
  if (Mode == 2 && !G.ZYHatTMValid) {
    IZ[1][0] = {0.0, -1.0 / (w * (phys::kEps0Kernel * S.AirEpsFactor))};
    for (int l = 1; l <= S.NLay; ++l) IZ[1][l] = tm_impedivity(w, S.Sigma[l], S.Epsi[l]);
    G.ZYHatTMValid = true;
  }
  return IZ[Mode - 1].data();
}

// The model-set entries that one recursion over the lanes fills: J and the
// next invalid entries in the direction the transform travels (towards larger
// j, smaller wavenumbers, unless the entry J + 1 is already valid), their
// wavenumbers stepped from Lambda by the grid ratio as the transform steps
// them (the entry j holds the terms of lambda ~ 10^(-j/10)).
struct LaneBatch {
  int count = 0;
  std::array<int, kernel::kLanes> j{};
  std::array<double, kernel::kLanes> lambda{};                // zero beyond count: batches compare whole
  std::array<reflect_lanes::LaneOutput, kernel::kLanes> out;  // set for the lanes below count
};

// An off-grid wavenumber (scratch slot): on lane 0 of the quadrature's batch
// the batch's wavenumbers on their scratch slots, else the wavenumber alone.
template <class Valid>
void gather(LaneBatch& B, int J, double Lambda, Valid valid) {
  if (J >= hankel::kScratchIndex) {
    const hankel::TSCRATCHLANES& q = hankel::ScratchLanes();
    if (J == hankel::kScratchIndex && q.count > 1 && q.lambda[0] == Lambda) {
      for (int k = 0; k < q.count; ++k) {
        B.j[k] = J + k;
        B.lambda[k] = q.lambda[static_cast<std::size_t>(k)];
      }
      B.count = q.count;
      return;
    }
    B.j[0] = J;
    B.lambda[0] = Lambda;
    B.count = 1;
    return;
  }
  const int s = J < kernel::kLambdaLast && valid(J + 1) ? -1 : 1;
  // The transforms' grid wavenumbers where Lambda is one (the batch's other
  // lanes then hold what the transform will ask for), else steps from Lambda.
  const bool grid = Lambda == hankel::grid_wavenumber(J);
  double lambda = Lambda;
  for (int j = J; B.count < kernel::kLanes && j >= kernel::kLambdaFirst && j <= kernel::kLambdaLast; j += s) {
    if (j != J && valid(j)) break;
    B.j[B.count] = j;
    B.lambda[B.count++] = grid ? hankel::grid_wavenumber(j) : lambda;
    if (!grid) lambda = s > 0 ? lambda / hankel::kGridRatio : lambda * hankel::kGridRatio;
  }
}

// The lanes' recursion, or one wavenumber at a time where a value leaves the
// range of the vectorised forms.
// Returns whether the lanes formed them (and filled `run`).
bool lane_recursion(TKERNELSTATE& S, const cd* IZ, const LaneBatch& B, int n, int lo, int hi,
                    reflect_lanes::AirRun* run = nullptr) {
  if (reflect_lanes::recursion(S, IZ, B.lambda.data(), B.count, B.out.data(), n, lo, hi, run)) return true;
  for (int k = 0; k < B.count; ++k) {
    const reflect_lanes::LaneOutput& o = B.out[k];
    recursion(S, IZ, B.lambda[k], o.DownAmp, o.UpAmp, o.U, *o.RDown, *o.RUp, n, lo, hi);
  }
  return false;
}

// ---- variant earths (reflect.hpp) -------------------------------------------

enum class VariantUse { off, record, replay };

// This thread's kept terms: per batch (by its model set and first entry j) the
// variants' terms, each [RDown of the lanes, then DownAmp, UpAmp and U of the
// lanes over layers 0..Hi], and the last layer of that U (-1: not formed).
// Model sets: 0 the surface set, 1 and 2 the dipole set of a source in the air
// in mode 1 (TE) and 2 (TM).
struct TVARIANTTERMS {
  VariantUse use = VariantUse::off;
  int replaying = -1;
  std::vector<lane_variants::TVARIANT> variants;
  double omega = -1.0;
  struct TBATCH {
    int count = 0, hi = 0;
    std::array<double, kernel::kLanes> lambda{};
    std::size_t first = 0, offset = 0;  // of its variants in `ulast`, of their terms in `values`
  };
  std::array<std::array<int, kernel::kNSlots>, 3> batchOf{};
  std::vector<TBATCH> batches;
  std::vector<cd> values;
  std::vector<int> ulast;
  long restarted = 0, replayed = 0;
  // Work of one record.
  std::vector<reflect_lanes::VariantLayer> layers;
  std::vector<std::array<reflect_lanes::LaneOutput, kernel::kLanes>> outs;
  std::vector<const reflect_lanes::LaneOutput*> outPtrs;

  static std::size_t stride(int hi) { return kernel::kLanes * (1 + 3 * static_cast<std::size_t>(hi + 1)); }
  void clear_terms(double w) {
    omega = w;
    for (auto& s : batchOf) s.fill(-1);
    batches.clear();
    values.clear();
    ulast.clear();
  }
  // Destinations of variant v's terms in batch b.
  std::array<reflect_lanes::LaneOutput, kernel::kLanes> outputs(const TBATCH& b, std::size_t v, cd* rup) {
    cd* t = values.data() + b.offset + v * stride(b.hi);
    const std::size_t n = static_cast<std::size_t>(b.hi + 1);
    cd* down = t + kernel::kLanes;
    cd* up = down + kernel::kLanes * n;
    cd* u = up + kernel::kLanes * n;
    std::array<reflect_lanes::LaneOutput, kernel::kLanes> o;
    for (std::size_t k = 0; k < kernel::kLanes; ++k) o[k] = {down + k * n, up + k * n, u + k * n, t + k, rup};
    return o;
  }
  int& batch_of(int set, int j) {
    return batchOf[static_cast<std::size_t>(set)][static_cast<std::size_t>(TKERNELCACHES::at(j))];
  }
};
thread_local TVARIANTTERMS Terms;

// The variants' terms of the base batch B of model set `set` (amplitude layers
// lo..hi) just formed by the lanes (run).
void record_variants(TKERNELSTATE& S, const cd* IZ, reflect_lanes::AirRun& run, const LaneBatch& B, int set,
                     int lo, int hi) {
  TVARIANTTERMS& T = Terms;
  if (T.omega != S.Omega) T.clear_terms(S.Omega);
  const std::size_t nv = T.variants.size();
  TVARIANTTERMS::TBATCH b;
  b.count = B.count;
  b.hi = hi;
  b.lambda = B.lambda;
  b.first = T.ulast.size();
  b.offset = T.values.size();
  T.values.resize(b.offset + nv * TVARIANTTERMS::stride(hi));
  T.ulast.resize(b.first + nv);
  const double w = S.Omega;
  cd rup;
  T.layers.resize(nv);
  T.outs.resize(nv);
  T.outPtrs.resize(nv);
  for (std::size_t v = 0; v < nv; ++v) {
    const lane_variants::TVARIANT& x = T.variants[v];
    const cd iz = set == 2 ? tm_impedivity(w, x.Sigma, x.Epsi) : te_impedivity(w, x.MyR);
    T.layers[v] = {x.Layer, ksquared(w, x.Sigma, x.Epsi, x.MyR), iz, x.Thick};
    T.outs[v] = T.outputs(b, v, &rup);
    T.outPtrs[v] = T.outs[v].data();
  }
  reflect_lanes::restart(S, IZ, run, T.layers, B.lambda.data(), B.count, T.outPtrs.data(), lo, hi,
                         T.ulast.data() + b.first);
  for (std::size_t v = 0; v < nv; ++v) T.restarted += T.ulast[b.first + v] >= 0;
  T.batch_of(set, B.j[0]) = static_cast<int>(T.batches.size());
  T.batches.push_back(b);
}

// Where the terms of one entry j of a model set go.
struct TENTRY {
  cd *down, *up, *u, *r0, *rup;  // rup: nullptr where not kept
};

// The replayed variant's kept terms of batch B of model set `set` into the
// entries; false when none are kept.
template <class Entry>
bool replay_variant(TKERNELSTATE& S, const LaneBatch& B, int set, int lo, int hi, Entry entry) {
  TVARIANTTERMS& T = Terms;
  if (T.omega != S.Omega || B.j[0] >= hankel::kScratchIndex) return false;
  const int i = T.batch_of(set, B.j[0]);
  if (i < 0) return false;
  const TVARIANTTERMS::TBATCH& b = T.batches[static_cast<std::size_t>(i)];
  if (b.count != B.count || b.hi != hi || b.lambda != B.lambda) return false;
  const std::size_t v = static_cast<std::size_t>(T.replaying);
  const int ulast = T.ulast[b.first + v];
  if (ulast < 0) return false;
  cd rup;
  const auto out = T.outputs(b, v, &rup);
  const int N = S.NLay, first = std::max(lo, 1), last = std::min(hi, N - 1);
  for (int k = 0; k < B.count; ++k) {
    const TENTRY e = entry(k);
    const reflect_lanes::LaneOutput& o = out[static_cast<std::size_t>(k)];
    *e.r0 = *o.RDown;
    if (e.rup) *e.rup = 0.0;
    for (int l = first; l <= last; ++l) {
      e.down[l] = o.DownAmp[l];
      e.up[l] = o.UpAmp[l];
    }
    if (hi >= N) {
      e.down[N] = o.DownAmp[N];
      e.up[N] = o.UpAmp[N];
    }
    for (int l = 0; l <= ulast; ++l) e.u[l] = o.U[l];
  }
  ++T.replayed;
  return true;
}

// The lanes of batch B of model set `set` over the state's earth: recorded with
// the variants', replayed, or formed alone.
template <class Entry>
void variant_lanes(TKERNELSTATE& S, const cd* IZ, const LaneBatch& B, int set, int lo, int hi, Entry entry) {
  if (Terms.use == VariantUse::record && B.j[0] < hankel::kScratchIndex) {
    reflect_lanes::AirRun run;
    if (lane_recursion(S, IZ, B, 0, lo, hi, &run)) record_variants(S, IZ, run, B, set, lo, hi);
  } else if (Terms.use != VariantUse::replay || !replay_variant(S, B, set, lo, hi, entry)) {
    lane_recursion(S, IZ, B, 0, lo, hi);
  }
}

}  // namespace

namespace lane_variants {
void record(std::span<const TVARIANT> variants) {
  TVARIANTTERMS& T = Terms;
  T.variants.assign(variants.begin(), variants.end());
  T.clear_terms(-1.0);
  T.use = VariantUse::record;
  T.replaying = -1;
}
void replay(int v) {
  TVARIANTTERMS& T = Terms;
  T.replaying = v;
  T.use = v >= 0 && static_cast<std::size_t>(v) < T.variants.size() ? VariantUse::replay : VariantUse::record;
}
void stop() { Terms.use = VariantUse::off; }
long restarted() { return Terms.restarted; }
long replayed() { return Terms.replayed; }
}  // namespace lane_variants

void REFLECT(double Lambda, cd* DownAmp, cd* UpAmp, cd& R0, int Mode) {
  REFLECT(KernelState(), Lambda, DownAmp, UpAmp, R0, Mode);
}

void REFLECT(TKERNELSTATE& S, double Lambda, cd* DownAmp, cd* UpAmp, cd& R0, int Mode) {
  REFLECT(S, Lambda, DownAmp, UpAmp, R0, Mode, S.NLay);
}

void REFLECT(TKERNELSTATE& S, double Lambda, cd* DownAmp, cd* UpAmp, cd& R0, int Mode, int Bottom) {
  assert(Mode == 1);
  (void)Mode;
  cd RUp;
  recursion(S, layer_table(S, 1), Lambda, DownAmp, UpAmp, S.Green.u.data(), R0, RUp, 0, 1, Bottom);
}

ReceiverLayer form_air_source_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J) {
  CHECKNEW_UNCHANGED(S);
  ReceiverLayer rx;
  if (S.RxZ > 0.0) {
    layer_of_depth(S, S.RxZ, rx.m, rx.top);
    C.use_surface_amplitudes(rx.m);
  }
  if (C.surface_flag(J) != -1 && C.scratch_formed(0, J, Lambda)) return rx;
  LaneBatch B;
  gather(B, J, Lambda, [&C](int j) { return C.surface_flag(j) != -1; });
  cd RUp;  // not kept
  for (int k = 0; k < B.count; ++k) {
    const int j = B.j[k];
    const std::size_t e = static_cast<std::size_t>(TKERNELCACHES::at(j));
    if (j == hankel::kScratchIndex || C.U0Lambda[e] != B.lambda[k] || C.U0Omega[e] != S.Omega) {
      C.u0(j) = kernel::vertical_wavenumber(
          B.lambda[k] * B.lambda[k], phys::kEps0Kernel * S.AirEpsFactor * phys::kMu0 * S.Omega * S.Omega);
      C.U0Lambda[e] = B.lambda[k];
      C.U0Omega[e] = S.Omega;
    }
    B.out[k] = {C.surface_down(j), C.surface_up(j), S.Green.u.data(), &C.surface_r0(j), &RUp};
  }
  // The lanes share the work array u: it keeps the last lane's.
  variant_lanes(S, layer_table(S, 1), B, 0, 1, C.SurfaceAmpBottom, [&](int k) {
    const int j = B.j[k];
    return TENTRY{C.surface_down(j), C.surface_up(j), S.Green.u.data(), &C.surface_r0(j), nullptr};
  });
  S.NewModel = -1;
  for (int k = 0; k < B.count; ++k) {
    C.surface_flag(B.j[k]) = 1;
    C.mark_formed(0, B.j[k], B.lambda[k]);
  }
  return rx;
}

EarthWaves air_source_earth_waves(const TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J,
                                  const ReceiverLayer& rx) {
  const cd um = kernel::vertical_wavenumber(Lambda * Lambda, S.KSquared[rx.m]);
  const cd F = SCEXP(um * (S.RxZ - rx.top));
  return {um, C.surface_down(J)[rx.m] / F, C.surface_up(J)[rx.m] * F};
}

void REFLECT1(double Lambda, cd* DownAmp, cd* UpAmp, cd* U, cd& RDown, cd& RUp, int SrcLayer, int Mode) {
  REFLECT1(KernelState(), Lambda, DownAmp, UpAmp, U, RDown, RUp, SrcLayer, Mode);
}

void dipole_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J, int n, int p) {
  // Only a receiver in another layer reads amplitudes, those of its own layer.
  C.use_dipole_amplitudes(n, S.TxRxLayer[0] == kernel::kDifferentLayers ? S.TxRxLayer[2] : n);
  if (C.model_flag(p, J) != -1 && C.scratch_formed(p, J, Lambda)) return;
  LaneBatch B;
  gather(B, J, Lambda, [&C, p](int j) { return C.model_flag(p, j) != -1; });
  for (int k = 0; k < B.count; ++k) {
    const int j = B.j[k];
    B.out[k] = {C.down(p, j), C.up(p, j), C.u(j), &C.r0(p, j), &C.rup(p, j)};
  }
  const cd* IZ = layer_table(S, p);
  // The TM terms of a source in the air are not replayed for variant earths:
  // their RUp (1 - r_0, reflect.hpp) comes from the recursions only.
  if (n == 0 && p == 1) {
    variant_lanes(S, IZ, B, p, C.DipoleAmpTop, C.DipoleAmpBottom, [&](int k) {
      const int j = B.j[k];
      return TENTRY{C.down(p, j), C.up(p, j), C.u(j), &C.r0(p, j), &C.rup(p, j)};
    });
  } else {
    lane_recursion(S, IZ, B, n, C.DipoleAmpTop, C.DipoleAmpBottom);
  }
  S.NewModel = -1;
  for (int k = 0; k < B.count; ++k) {
    C.model_flag(p, B.j[k]) = 1;
    C.mark_formed(p, B.j[k], B.lambda[k]);
  }
}

void REFLECT1(TKERNELSTATE& S, double Lambda, cd* DownAmp, cd* UpAmp, cd* U, cd& RDown, cd& RUp, int SrcLayer,
              int Mode) {
  REFLECT1(S, Lambda, DownAmp, UpAmp, U, RDown, RUp, SrcLayer, Mode, 0, S.NLay);
}

void REFLECT1(TKERNELSTATE& S, double Lambda, cd* DownAmp, cd* UpAmp, cd* U, cd& RDown, cd& RUp, int SrcLayer,
              int Mode, int Top, int Bottom) {
  assert(Mode == 1 || Mode == 2);
  recursion(S, layer_table(S, Mode), Lambda, DownAmp, UpAmp, U, RDown, RUp, SrcLayer, Top, Bottom);
}

void DIFFSOURCELAYER1(cd Us, int J, int Mode, cd& Sout) {
  DIFFSOURCELAYER1(KernelState(), Us, J, Mode, Sout);
}

void DIFFSOURCELAYER1(TKERNELSTATE& S, cd Us, int J, int Mode, cd& Sout) {
  TKERNELCACHES& C = S.cache();
  const int n = S.TxRxLayer[1];
  const double zs = S.TxZ, dn = S.TxLayerTop;
  if (n == 0 || n == S.NLay) {
    Sout = SCEXP(-Us * std::abs(dn - zs));
    return;
  }
  const cd RD = C.r0(Mode, J), RU = C.rup(Mode, J);
  const double t = zs - dn, h = S.Thick[n];
  const int term = zs > S.RxZ ? 1 : 3;
  if (C.tx_flag(Mode, term, J) == -1) {
    const cd M = 1.0 - RU * RD * SCEXP(-2.0 * Us * h);
    C.tx_term(Mode, term, J) = term == 1 ? (SCEXP(-Us * t) + RD * SCEXP(-Us * (2.0 * h - t))) / M
                                         : (SCEXP(-Us * (h - t)) + RU * SCEXP(-Us * (h + t))) / M;
    C.tx_flag(Mode, term, J) = 1;
  }
  Sout = C.tx_term(Mode, term, J);
}
