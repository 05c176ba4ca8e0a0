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
void rebuild_ksquared(TKERNELSTATE& S) {
  const double w = S.Omega, wmu = w * phys::kMu0;
  S.KSquared[0] = {phys::kMu0Eps0Kernel * w * w, 0.0};
  for (int l = 1; l <= S.NLay; ++l) {
    const double m = wmu * S.MyR[l];
    S.KSquared[l] = {m * (w * phys::kEps0Kernel * S.Epsi[l] + S.Sigma[l].imag()), -m * S.Sigma[l].real()};
  }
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
  }
  RUp = 0.0;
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
      DownAmp[0] = 0.0;
      UpAmp[0] = c * (1.0 + ru[1]);
    }
  }
}

// The reciprocal TE impedivities (Mode 1, REFLECT and REFLECT1) and TM
// admittivities (Mode 2), rebuilt with KSquared while NewModel = 1 or after a
// model change.
const cd* layer_table(TKERNELSTATE& S, int Mode) {
  TGREENCACHES& G = S.Green;
  std::array<std::array<cd, kL>, 2>& IZ = G.ZYHat;
  if (S.NewModel == 1 || !G.ZYHatValid) {
    const double w = S.Omega, wmu = w * phys::kMu0;
    IZ[0][0] = {0.0, -1.0 / wmu};
    IZ[1][0] = {0.0, -1.0 / (w * phys::kEps0Kernel)};
    for (int l = 1; l <= S.NLay; ++l) {
      IZ[0][l] = {0.0, -1.0 / (wmu * S.MyR[l])};
      IZ[1][l] = 1.0 / (S.Sigma[l] + cd(0.0, w * phys::kEps0Kernel * S.Epsi[l]));
    }
    rebuild_ksquared(S);
    G.ZYHatValid = true;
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
  std::array<double, kernel::kLanes> lambda{};
  std::array<reflect_lanes::LaneOutput, kernel::kLanes> out{};
};

template <class Valid>
void gather(LaneBatch& B, int J, double Lambda, Valid valid) {
  if (J == hankel::kScratchIndex) {  // an off-grid wavenumber alone
    B.j[0] = J;
    B.lambda[0] = Lambda;
    B.count = 1;
    return;
  }
  const int s = J < kernel::kLambdaLast && valid(J + 1) ? -1 : 1;
  double lambda = Lambda;
  for (int j = J; B.count < kernel::kLanes && j >= kernel::kLambdaFirst && j <= kernel::kLambdaLast; j += s) {
    if (j != J && valid(j)) break;
    B.j[B.count] = j;
    B.lambda[B.count++] = lambda;
    lambda = s > 0 ? lambda / hankel::kGridRatio : lambda * hankel::kGridRatio;
  }
}

// The lanes' recursion, or one wavenumber at a time where a value leaves the
// range of the vectorised forms.
void lane_recursion(TKERNELSTATE& S, const cd* IZ, const LaneBatch& B, int n, int lo, int hi) {
  if (reflect_lanes::recursion(S, IZ, B.lambda.data(), B.count, B.out.data(), n, lo, hi)) return;
  for (int k = 0; k < B.count; ++k) {
    const reflect_lanes::LaneOutput& o = B.out[k];
    recursion(S, IZ, B.lambda[k], o.DownAmp, o.UpAmp, o.U, *o.RDown, *o.RUp, n, lo, hi);
  }
}

}  // namespace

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

ReceiverLayer air_source_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J) {
  CHECKNEW(S);
  ReceiverLayer rx;
  if (S.RxZ > 0.0) {
    layer_of_depth(S, S.RxZ, rx.m, rx.top);
    C.use_surface_amplitudes(rx.m);
  }
  if (C.surface_flag(J) != -1) return rx;
  LaneBatch B;
  gather(B, J, Lambda, [&C](int j) { return C.surface_flag(j) != -1; });
  cd RUp;  // not kept
  for (int k = 0; k < B.count; ++k) {
    const int j = B.j[k];
    C.u0(j) = kernel::vertical_wavenumber(B.lambda[k] * B.lambda[k],
                                          phys::kEps0Kernel * phys::kMu0 * S.Omega * S.Omega);
    B.out[k] = {C.surface_down(j), C.surface_up(j), S.Green.u.data(), &C.surface_r0(j), &RUp};
  }
  lane_recursion(S, layer_table(S, 1), B, 0, 1, C.SurfaceAmpBottom);
  S.NewModel = -1;
  for (int k = 0; k < B.count; ++k) C.surface_flag(B.j[k]) = 1;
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
  if (C.model_flag(p, J) != -1) return;
  LaneBatch B;
  gather(B, J, Lambda, [&C, p](int j) { return C.model_flag(p, j) != -1; });
  for (int k = 0; k < B.count; ++k) {
    const int j = B.j[k];
    B.out[k] = {C.down(p, j), C.up(p, j), C.u(j), &C.r0(p, j), &C.rup(p, j)};
  }
  lane_recursion(S, layer_table(S, p), B, n, C.DipoleAmpTop, C.DipoleAmpBottom);
  S.NewModel = -1;
  for (int k = 0; k < B.count; ++k) C.model_flag(p, B.j[k]) = 1;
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
