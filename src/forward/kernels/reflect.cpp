// Reflection coefficients and layer amplitudes (see reflect.hpp).
#include "forward/kernels/reflect.hpp"

#include <array>
#include <cassert>
#include <cmath>

#include "forward/kernels/kernel_state.hpp"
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

}  // namespace

void REFLECT(double Lambda, cd* DownAmp, cd* UpAmp, cd& R0, int Mode) {
  REFLECT(KernelState(), Lambda, DownAmp, UpAmp, R0, Mode);
}

void REFLECT(TKERNELSTATE& S, double Lambda, cd* DownAmp, cd* UpAmp, cd& R0, int Mode) {
  assert(Mode == 1);
  (void)Mode;
  TGREENCACHES& G = S.Green;
  std::array<cd, kL>& ZHat = G.ZHat;
  const int N = S.NLay;
  if (S.NewModel == 1 || !G.ZHatValid) {
    const double wmu = S.Omega * phys::kMu0;
    ZHat[0] = {0.0, wmu};
    for (int l = 1; l <= N; ++l) ZHat[l] = {0.0, wmu * S.MyR[l]};
    rebuild_ksquared(S);
    G.ZHatValid = true;
  }
  std::array<cd, kL>& u = G.u;
  std::array<cd, kL>& R = G.r;
  std::array<cd, kL>& e = G.e;
  const double l2 = Lambda * Lambda;
  for (int l = N; l >= 0; --l) u[l] = kernel::vertical_wavenumber(l2, S.KSquared[l]);
  cd Yhat = u[N] / ZHat[N];
  for (int l = N - 1; l >= 1; --l) {
    const cd Y = u[l] / ZHat[l];
    R[l] = (Y - Yhat) / (Y + Yhat);
    cd T, E;
    SCTANH(S.Thick[l] * u[l], T, E);
    Yhat = Y * (Yhat + Y * T) / (Y + Yhat * T);
    e[l] = 1.0 / (E * E);
  }
  const cd Y0 = u[0] / ZHat[0];
  R0 = (Y0 - Yhat) / (Y0 + Yhat);
  if (N == 1) {
    DownAmp[1] = 1.0 + R0;
  } else {
    DownAmp[1] = (1.0 + R0) / (1.0 + R[1] * e[1]);
    UpAmp[1] = DownAmp[1] * R[1] * e[1];
    for (int l = 1; l <= N - 2; ++l) {
      DownAmp[l + 1] = DownAmp[l] * SCEXP(-u[l] * S.Thick[l]) * (1.0 + R[l]) / (1.0 + R[l + 1] * e[l + 1]);
      UpAmp[l + 1] = DownAmp[l + 1] * R[l + 1] * e[l + 1];
    }
    DownAmp[N] = DownAmp[N - 1] * SCEXP(-u[N - 1] * S.Thick[N - 1]) * (1.0 + R[N - 1]);
  }
  UpAmp[N] = 0.0;
}

void air_source_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J) {
  CHECKNEW(S);
  if (C.surface_flag(J) == -1) {
    C.u0(J) = kernel::vertical_wavenumber(Lambda * Lambda,
                                          phys::kEps0Kernel * phys::kMu0 * S.Omega * S.Omega);
    REFLECT(S, Lambda, C.surface_down(J), C.surface_up(J), C.surface_r0(J), 1);
    S.NewModel = -1;
    C.surface_flag(J) = 1;
  }
}

EarthWaves air_source_earth_waves(const TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J) {
  int m;
  double top;
  layer_of_depth(S, S.RxZ, m, top);
  const cd um = kernel::vertical_wavenumber(Lambda * Lambda, S.KSquared[m]);
  const cd F = SCEXP(um * (S.RxZ - top));
  return {um, C.surface_down(J)[m] / F, C.surface_up(J)[m] * F};
}

void REFLECT1(double Lambda, cd* DownAmp, cd* UpAmp, cd* U, cd& RDown, cd& RUp, int SrcLayer, int Mode) {
  REFLECT1(KernelState(), Lambda, DownAmp, UpAmp, U, RDown, RUp, SrcLayer, Mode);
}

void dipole_model_terms(TKERNELSTATE& S, TKERNELCACHES& C, double Lambda, int J, int n, int p) {
  C.use_dipole_source_layer(n);
  if (C.model_flag(p, J) == -1) {
    REFLECT1(S, Lambda, C.down(p, J), C.up(p, J), C.u(J), C.r0(p, J), C.rup(p, J), n, p);
    S.NewModel = -1;
    C.model_flag(p, J) = 1;
  }
}

void REFLECT1(TKERNELSTATE& S, double Lambda, cd* DownAmp, cd* UpAmp, cd* U, cd& RDown, cd& RUp, int SrcLayer,
              int Mode) {
  assert(Mode == 1 || Mode == 2);
  TGREENCACHES& G = S.Green;
  std::array<std::array<cd, kL>, 2>& ZYHat = G.ZYHat;
  const int N = S.NLay, n = SrcLayer;
  if (S.NewModel == 1 || !G.ZYHatValid) {
    const double w = S.Omega, wmu = w * phys::kMu0;
    ZYHat[0][0] = {0.0, wmu};
    ZYHat[1][0] = {0.0, w * phys::kEps0Kernel};
    for (int l = 1; l <= N; ++l) {
      ZYHat[0][l] = {0.0, wmu * S.MyR[l]};
      ZYHat[1][l] = S.Sigma[l] + cd(0.0, w * phys::kEps0Kernel * S.Epsi[l]);
    }
    rebuild_ksquared(S);
    G.ZYHatValid = true;
  }
  const std::array<cd, kL>& Z = ZYHat[Mode - 1];
  const double l2 = Lambda * Lambda;
  for (int l = N; l >= 0; --l) U[l] = kernel::vertical_wavenumber(l2, S.KSquared[l]);
  std::array<cd, kL>& E = G.e;
  std::array<cd, kL>& rd = G.r;
  std::array<cd, kL>& ru = G.ru;
  auto Y = [&](int l) { return U[l] / Z[l]; };
  // Reflection coefficient at the source layer n looking towards the end layer
  // `end` (N: down, 0: up): the admittance recursion from `end` over the layers
  // between, keeping each layer's coefficient in r and its decay factor in E.
  auto look = [&](int end, std::array<cd, kL>& r) -> cd {
    const int step = end > n ? 1 : -1;
    cd Yhat = Y(end);
    for (int l = end - step; l != n; l -= step) {
      const cd Yl = Y(l);
      r[l] = (Yl - Yhat) / (Yl + Yhat);
      cd T, Ex;
      SCTANH(S.Thick[l] * U[l], T, Ex);
      E[l] = 1.0 / Ex;
      Yhat = Yl * (Yhat + Yl * T) / (Yl + Yhat * T);
    }
    const cd Yn = Y(n);
    r[n] = (Yn - Yhat) / (Yn + Yhat);
    return r[n];
  };
  RDown = n < N ? look(N, rd) : cd(0.0);
  RUp = n >= 1 ? look(0, ru) : cd(0.0);
  // Below the source: unit downgoing wave at the bottom of layer n.
  if (n < N) {
    cd a = 1.0;
    for (int l = n + 1; l <= N - 1; ++l) {
      const cd e2 = E[l] * E[l];
      DownAmp[l] = a * (1.0 + rd[l - 1]) / (1.0 + rd[l] * e2);
      UpAmp[l] = DownAmp[l] * rd[l] * e2;
      a = DownAmp[l] * E[l];
    }
    DownAmp[N] = a * (1.0 + rd[N - 1]);
    UpAmp[N] = 0.0;
  }
  // Above the source: unit upgoing wave at the top of layer n. The potential at
  // the top of layer l+1 is c (1 + ru_(l+1)), c the upgoing amplitude there.
  if (n >= 1) {
    cd c = 1.0;
    for (int l = n - 1; l >= 1; --l) {
      UpAmp[l] = c * E[l] * (1.0 + ru[l + 1]) / (1.0 + ru[l] * E[l] * E[l]);
      DownAmp[l] = ru[l] * UpAmp[l];
      c = UpAmp[l];
    }
    DownAmp[0] = 0.0;
    UpAmp[0] = c * (1.0 + ru[1]);
  }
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
