// Circular loop fields (see loops.hpp).
#include "forward/kernels/loops.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "numerics/special_functions.hpp"

namespace {

using cd = std::complex<double>;
using phys::kPi;
const cd I(0.0, 1.0);

// Source term i pi a mu0 Omega bessel exp(u0 TxZ) / (lambda u0) under (1, term, j).
cd tx_term(TKERNELSTATE& S, TKERNELCACHES& C, double lambda, int j, int term, double bessel) {
  if (C.tx_flag(1, term, j) == -1) {
    const cd u0 = C.u0(j);
    C.tx_term(1, term, j) = I * (kPi * S.LoopRadius * phys::kMu0 * S.Omega * bessel) * SCEXP(u0 * S.TxZ) /
                            (lambda * u0);
    C.tx_flag(1, term, j) = 1;
  }
  return C.tx_term(1, term, j);
}

// 1/(i 2 pi mu0 Omega MyR_m): from the potential to H in the receiver's layer.
cd earth_h_factor(const TKERNELSTATE& S) {
  int m;
  double top;
  layer_of_depth(S, S.RxZ, m, top);
  return 1.0 / (I * (2.0 * kPi * phys::kMu0 * S.Omega * S.MyR[m]));
}

void report(const char* routine, int flag) {
  units::write_line(
      6, std::string("Error in CConvJ01. Subroutine ") + routine + ". Error #:" + ffmt::I(flag, 3));
}

}  // namespace

cd KLOOP(double Lambda, int J) { return KLOOP(KernelState(), Lambda, J); }

cd KLOOP(TKERNELSTATE& S, double Lambda, int J) {
  TKERNELCACHES& C = S.cache();
  air_source_model_terms(S, C, Lambda, J);
  const double a = S.LoopRadius;
  const double j1 = BESSJ1(Lambda * a);
  const cd TT = tx_term(S, C, Lambda, J, 1, j1);
  const int type = S.RxType;
  if (type == kernel::kEz) return 0.0;
  if (S.RxZ <= 0.0) {
    const cd u0 = C.u0(J), R0 = C.surface_r0(J);
    const cd D = SCEXP(-u0 * std::abs(S.TxZ - S.RxZ));
    const cd E = SCEXP(u0 * (S.TxZ + S.RxZ));
    if (type == kernel::kHz) return Lambda * Lambda * j1 * (D + R0 * E) / u0;
    if (type == kernel::kEx || type == kernel::kEy) return Lambda * j1 * (D + R0 * E) / u0;
    const double s = S.RxZ < S.TxZ ? -1.0 : 1.0;
    return Lambda * j1 * (s * D - R0 * E);
  }
  const EarthWaves w = air_source_earth_waves(S, C, Lambda, J);
  if (type == kernel::kHz) return TT * (Lambda * Lambda * Lambda) * (w.down + w.up);
  if (type == kernel::kEx || type == kernel::kEy) return TT * (Lambda * Lambda) * (w.down + w.up);
  return TT * (Lambda * Lambda) * w.um * (w.up - w.down);
}

cd KCLOOP(double Lambda, int J) { return KCLOOP(KernelState(), Lambda, J); }

cd KCLOOP(TKERNELSTATE& S, double Lambda, int J) {
  TKERNELCACHES& C = S.cache();
  air_source_model_terms(S, C, Lambda, J);
  const cd TT = tx_term(S, C, Lambda, J, 2, 1.0);
  if (S.RxZ <= 0.0) {
    const cd u0 = C.u0(J), R0 = C.surface_r0(J);
    const cd D = SCEXP(-u0 * std::abs(S.TxZ - S.RxZ));
    const cd E = SCEXP(u0 * (S.TxZ + S.RxZ));
    return Lambda * Lambda * (D + R0 * E) / u0;
  }
  const EarthWaves w = air_source_earth_waves(S, C, Lambda, J);
  return TT * (Lambda * Lambda * Lambda) * (w.down + w.up);
}

void LOOP(double RMin, double RMax, int ReuseFlag, int& ErrorFlag) {
  LOOP(KernelState(), RMin, RMax, ReuseFlag, ErrorFlag);
}

void LOOP(TKERNELSTATE& S, double RMin, double RMax, int ReuseFlag, int& ErrorFlag) {
  THANKELRESULTS& R = S.hankel();
  S.TxZ = std::min(S.TxZ, 0.0);
  if (S.RxType == kernel::kEz) {
    R.HankelValue.fill(0.0);
    ErrorFlag = 0;
    return;
  }
  double tol = 1e-6;
  auto kernel = [&S](double lambda, int j) { return KLOOP(S, lambda, j); };
  CCONVJ01(R, S.RxType == kernel::kHz ? 0 : 1, RMin, RMax, kernel, ReuseFlag, tol, 0, ErrorFlag);
  if (ErrorFlag != 0) report("Loop", ErrorFlag);
  if (ErrorFlag < 0) return;  // nothing computed
  const double a = S.LoopRadius;
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, l = std::sqrt(dx * dx + dy * dy);
  const bool air = S.RxZ <= 0.0;
  const cd g = air ? cd(0.0) : earth_h_factor(S);
  const cd iwmu = I * (phys::kMu0 * S.Omega);
  for (int k = 0; k < R.HankelNR; ++k) {
    const cd V = R.HankelValue[k];
    cd& T1 = R.HankelValue[k];
    cd& T2 = R.HankelValue2[k];
    switch (S.RxType) {
      case kernel::kHz: T1 = air ? V * (a / 2.0) : V * g; break;
      case kernel::kEx:
      case kernel::kEy:
        if (air) {  // E_phi = -(i Omega mu0 a / 2) V
          T1 = V * iwmu * (a * dy / (2.0 * l));
          T2 = -V * iwmu * (a * dx / (2.0 * l));
        } else {  // E_phi = -V / (2 pi)
          T1 = V * (dy / (2.0 * kPi * l));
          T2 = -V * (dx / (2.0 * kPi * l));
        }
        break;
      default:
        if (air) {
          T1 = V * (a * dx / (2.0 * l));
          T2 = V * (a * dy / (2.0 * l));
        } else {
          T1 = -V * g * (dx / l);
          T2 = -V * g * (dy / l);
        }
    }
  }
}

void CLOOP(double RMin, double RMax, int ReuseFlag, int& ErrorFlag) {
  CLOOP(KernelState(), RMin, RMax, ReuseFlag, ErrorFlag);
}

void CLOOP(TKERNELSTATE& S, double RMin, double RMax, int ReuseFlag, int& ErrorFlag) {
  THANKELRESULTS& R = S.hankel();
  S.TxZ = std::min(S.TxZ, 0.0);
  if (S.RxType != kernel::kHz) {
    R.HankelValue.fill(0.0);
    ErrorFlag = 0;
    return;
  }
  double tol = 1e-6;
  // Receiver in the air: the free-space wave lambda^2 exp(-u0 d)/u0 (d the
  // loop-receiver height difference) hardly decays and is transformed only as its
  // difference from the quasi-static lambda exp(-lambda d), whose transform
  // a/(a^2 + d^2)^(3/2) is added in closed form (per radius of the grid); what the
  // filter sees then falls like the earth's reflection, path -(TxZ + RxZ).
  const bool air = S.RxZ <= 0.0;
  const double d = std::abs(S.TxZ - S.RxZ);
  auto kernel = [&S, air, d](double lambda, int j) {
    const cd k = KCLOOP(S, lambda, j);
    return air ? k - lambda * std::exp(-lambda * d) : k;
  };
  const double path = air ? -(S.TxZ + S.RxZ) : d;
  const hankel::Table table = hankel::choose_table(path, RMax, induction_number(S, RMax));
  CCONVJ01(R, table, 1, RMin, RMax, kernel, ReuseFlag, tol, 0, ErrorFlag);
  if (ErrorFlag != 0) report("CLoop", ErrorFlag);
  if (ErrorFlag < 0) return;
  const cd f = air ? cd(S.LoopRadius / 2.0) : earth_h_factor(S);
  for (int k = 0; k < R.HankelNR; ++k) {
    const double r = R.HankelRadius[k];
    if (air) R.HankelValue[k] += r / std::pow(r * r + d * d, 1.5);
    R.HankelValue[k] *= f;
  }
}
