// Plane-wave response (see mtresp.hpp).
//
// The amplitudes are built without growing exponentials: a bottom-up pass forms,
// for each layer, the ratio rho_l of the upgoing to the downgoing wave at the
// layer's bottom (from the impedance seen below it), then a top-down pass carries
// E and H from the surface (H = 1) through each layer with the decaying factor
// exp(-i k_l h_l) only. Fields at depth use exp(-i k zeta) for the downgoing wave
// and rho exp(-i k h) exp(-i k (h - zeta)) for the upgoing one.
#include "forward/kernels/mtresp.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "driver/merror.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "numerics/special_functions.hpp"

namespace {

using cd = std::complex<double>;
constexpr int kL = kernel::kMaxLayers + 1;
const cd I(0.0, 1.0);

void build(TKERNELSTATE& S, double H0) {
  TMTAMPLITUDES& M = S.MTAmplitudes;
  const int N = S.NLay;
  const double w = S.Omega, wmu0 = phys::kMu0 * w;
  M.NLay = N;
  for (int l = 1; l <= N; ++l) {
    const double m = wmu0 * S.MyR[l];
    const cd k2(m * (w * phys::kEps0Kernel * S.Epsi[l] + S.Sigma[l].imag()), -m * S.Sigma[l].real());
    M.K[l] = std::sqrt(k2);
    M.Z[l] = m / M.K[l];
    M.MyR[l] = S.MyR[l];
    M.H[l] = l < N ? S.Thick[l] : 0.0;
  }
  // Bottom-up: zeta = -E/H at the top of each layer.
  M.Rho[N] = 0.0;
  M.Eh[N] = 0.0;
  cd zeta = M.Z[N];
  for (int l = N - 1; l >= 1; --l) {
    M.Rho[l] = (zeta - M.Z[l]) / (zeta + M.Z[l]);
    M.Eh[l] = SCEXP(-I * M.K[l] * M.H[l]);
    const cd rtop = M.Rho[l] * M.Eh[l] * M.Eh[l];
    zeta = M.Z[l] * (1.0 + rtop) / (1.0 - rtop);
  }
  // Top-down with H = 1 at the surface. The unscaled form (H0 <= 0) keeps each
  // layer's amplitude as a mantissa times exp(LogScale): referred to the
  // basement it grows by up to exp(300) per thick layer.
  const bool unscaled = !(H0 > 0.0);
  cd E = -zeta;
  double lg = 0.0;
  for (int l = 1; l <= N; ++l) {
    const cd rtop = M.Rho[l] * M.Eh[l] * M.Eh[l];
    M.A[l] = E / (1.0 + rtop);
    M.LogScale[l] = lg;
    if (l == N) break;
    E = M.A[l] * M.Eh[l] * (1.0 + M.Rho[l]);
    const double a = std::abs(E);
    if (unscaled && a > 0.0 && a < 1e-150) {
      lg += std::log(a);
      E /= a;
    }
  }
  const cd c = unscaled ? 1.0 / M.A[N] : cd(H0);
  const double top = M.LogScale[N];
  for (int l = 1; l <= N; ++l) {
    M.A[l] *= c;
    M.LogScale[l] -= top;
  }
}

// v exp(logScale), ending the run when it leaves the double range.
cd scaled(cd v, double logScale) {
  if (logScale == 0.0 || v == 0.0) return v;
  const double lm = std::log(std::abs(v)) + logScale;
  if (!(lm < std::log(std::numeric_limits<double>::max())))
    MERROR::FATALEXIT(
        "Error in subroutine MTResp: the unscaled plane-wave fields (H0 <= 0) at the receiver "
        "depth leave the range of double precision numbers");
  return v / std::abs(v) * std::exp(lm);
}

}  // namespace

void MTRESP(cd& H, cd& E, double H0) { MTRESP(KernelState(), H, E, H0); }

void MTRESP(TKERNELSTATE& S, cd& H, cd& E, double H0) {
  // A model change seen here also invalidates the kernels' model sets, which
  // would otherwise miss it once NewModel is cleared.
  if (S.NewModel == 1) S.model_changed();
  if (!S.MTAmplitudes.Valid) {
    build(S, H0);
    S.MTAmplitudes.Valid = true;
    S.NewModel = -1;
  }
  const TMTAMPLITUDES& M = S.MTAmplitudes;
  int g = 1;
  double top = 0.0;
  if (S.RxZ > 0.0) layer_of_depth(S, S.RxZ, g, top);
  if (g > M.NLay) g = M.NLay;
  const double zeta = S.RxZ - top;
  const cd down = M.A[g] * SCEXP(-I * M.K[g] * zeta);
  const cd up = M.A[g] * M.Rho[g] * M.Eh[g] * SCEXP(-I * M.K[g] * (M.H[g] - zeta));
  E = scaled(down + up, M.LogScale[g]);
  H = scaled(-(down - up) * M.K[g] / (phys::kMu0 * S.Omega * M.MyR[g]), M.LogScale[g]);
}
