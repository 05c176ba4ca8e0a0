// Infinite line source (see line_source.hpp).
#include "forward/kernels/line_source.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/special_functions.hpp"

namespace {

using cd = std::complex<double>;
using phys::kPi;
constexpr int kTerm = 3;  // Tx-set term of the line-source kernel

}  // namespace

void KLINESOURCE(cd& Value, double Lambda, int J) { KLINESOURCE(KernelState(), Value, Lambda, J); }

void KLINESOURCE(TKERNELSTATE& S, cd& Value, double Lambda, int J) {
  TKERNELCACHES& C = S.cache();
  const ReceiverLayer rx = air_source_model_terms(S, C, Lambda, J);
  const cd u0 = C.u0(J);
  // A flag of -1 marks the cached source term as stale. It depends on Lambda, u0, Omega and TxZ
  // but not on the receiver, so later calls for the same J reuse it until the flag is reset.
  if (C.tx_flag(1, kTerm, J) == -1) {
    C.tx_term(1, kTerm, J) = -phys::kMu0 * S.Omega * SCEXP(u0 * S.TxZ) / (2.0 * Lambda * u0);
    C.tx_flag(1, kTerm, J) = 1;
  }
  const int type = S.RxType;
  // A receiver at exactly zero depth takes the air form.
  if (S.RxZ <= 0.0) {
    const cd R0 = C.surface_r0(J);
    const cd P = SCEXP(u0 * (S.TxZ + S.RxZ));
    // For Hx the direct wave is left out because LINESOURCE adds it in closed form after the
    // transform; keeping D here would count it twice.
    const cd D = type == kernel::kHx ? cd(0.0) : SCEXP(-u0 * std::abs(S.TxZ - S.RxZ));
    switch (type) {
      case kernel::kEy: Value = (D + R0 * P) / u0; break;
      case kernel::kHx: Value = R0 * P; break;
      case kernel::kHz: Value = Lambda * (D + R0 * P) / u0; break;
      default: Value = 0.0;
    }
    return;
  }
  const EarthWaves w = air_source_earth_waves(S, C, Lambda, J, rx);
  const cd T = C.tx_term(1, kTerm, J);
  // The factor Lambda cancels the 1/Lambda inside T. Hz carries one more Lambda from the
  // horizontal derivative, while Hx takes um and the up-minus-down difference from the vertical
  // one.
  switch (type) {
    case kernel::kEy: Value = T * Lambda * (w.down + w.up); break;
    case kernel::kHx: Value = T * Lambda * w.um * (w.up - w.down); break;
    case kernel::kHz: Value = T * (Lambda * Lambda) * (w.down + w.up); break;
    default: Value = 0.0;
  }
}

void GREENLS(double Sigma0, double Unused, double Omega, double X, double Z, double R, int RxType, cd& F,
             bool Recompute) {
  GREENLS(KernelState().Green, Sigma0, Unused, Omega, X, Z, R, RxType, F, Recompute);
}

void GREENLS(TGREENCACHES& G, double Sigma0, double, double Omega, double X, double Z, double R, int RxType,
             cd& F, bool Recompute) {
  if (Recompute) G.GreenLSFactor = Omega * phys::kMu0 * Sigma0;
  const double a = G.GreenLSFactor;
  // Both nonzero forms divide by R, so R must not be zero. For small a R, K1(a R) approaches 1/(a
  // R) and a cancels: with X = 0 and Z = R = 10 the default form tends to Z/R^2 = 0.1.
  double f;
  switch (RxType) {
    case kernel::kHz: f = -(a * X / R) * BESSK1(a * R); break;
    case kernel::kHy:
    case kernel::kEx:
    case kernel::kEy:
    case kernel::kEz: f = 0.0; break;
    default: f = (a * Z / R) * BESSK1(a * R);
  }
  F = f * SREXP(-R * a);
}

void LINESOURCE(double XMin, double XMax, int ReuseFlag, int& ErrorFlag) {
  LINESOURCE(KernelState(), XMin, XMax, ReuseFlag, ErrorFlag);
}

void LINESOURCE(TKERNELSTATE& S, double XMin, double XMax, int ReuseFlag, int& ErrorFlag) {
  THANKELRESULTS& R = S.hankel();
  // The line lies at or above the surface; clip before the layers are found so
  // that the configuration code is that of the clipped depth.
  S.TxZ = std::min(S.TxZ, 0.0);
  TRCONFIG(S);
  CHECKNEW(S);
  const int type = S.RxType;
  if (type != kernel::kHx && type != kernel::kHz && type != kernel::kEy) {
    R.HankelValue.fill(0.0);
    ErrorFlag = 0;
    return;
  }
  double eps = 1e-8;
  auto kernel = [&S](cd& value, double lambda, int j) { KLINESOURCE(S, value, lambda, j); };
  // Hz is odd in x and takes the sine transform (1); Hx and Ey are even and take the cosine (0).
  CCONVCS1(R, type == kernel::kHz ? 1 : 0, XMin, XMax, kernel, ReuseFlag, 0, eps, ErrorFlag);
  if (ErrorFlag != 0)
    units::write_line(6, "Error in CConvJ01. Subroutine LineSource. Error #:" + ffmt::I(ErrorFlag, 3));
  // A positive code is only reported; the values are still scaled below.
  if (ErrorFlag < 0) return;  // nothing computed
  cd c;
  if (S.RxZ <= 0.0) {
    c = type == kernel::kEy ? cd(0.0, -phys::kMu0 * S.Omega / (2.0 * kPi)) : cd(-phys::kInvTwoPi);
  } else {
    int m;
    double top;
    layer_of_depth(S, S.RxZ, m, top);
    // These are i/pi and 1/(pi mu0 Omega MyR). Multiplied by the -mu0 Omega/2 held in the source
    // term, they give -i mu0 Omega/(2 pi), as in the air, and -1/(2 pi MyR).
    c = type == kernel::kEy ? cd(0.0, 0.3183098861837907)
                            : cd(1.0 / (3.947841760435743e-6 * S.Omega * S.MyR[m]));
  }
  for (int i = 0; i < R.HankelNR; ++i) R.HankelValue[i] *= c;
  // This must follow the scaling by c, since the closed form brings its own 1/(2 pi).
  if (type == kernel::kHx && S.TxRxLayer[0] == kernel::kBothAir) {
    const double dz = S.RxZ - S.TxZ;
    for (int i = 0; i < R.HankelNR; ++i) {
      const double x = R.HankelRadius[i], r = std::sqrt(dz * dz + x * x);
      cd F;
      // Omega and the conductivity stay fixed over the loop, so only the first distance refreshes
      // the cached factor.
      GREENLS(S.Green, 1e-5, 1.0, S.Omega, x, dz, r, kernel::kHx, F, i == 0);
      R.HankelValue[i] += F / 6.283185307179586;
    }
  }
}
