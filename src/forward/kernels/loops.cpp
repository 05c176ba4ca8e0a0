// Circular loop fields (see loops.hpp).
#include "forward/kernels/loops.hpp"

#include <algorithm>
#include <array>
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

// Complete elliptic integrals K(m), E(m) of the parameter m = k^2 < 1 by the
// arithmetic-geometric mean.
void elliptic_ke(double m, double& K, double& E) {
  double a = 1.0, b = std::sqrt(1.0 - m), c2sum = 0.5 * m, p = 0.5;
  for (int n = 0; n < 40 && std::abs(a - b) > 1e-16 * a; ++n) {
    const double c = 0.5 * (a - b);
    p *= 2.0;
    c2sum += p * c * c;
    const double an = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = an;
  }
  K = 0.5 * kPi / a;
  E = K * (1.0 - c2sum);
}

// Quasi-static free-space transforms of the loop (radius a) at radius r and
// vertical distance d >= 0 (Smythe's elliptic-integral forms; A = (a+r)^2 + d^2,
// B = (a-r)^2 + d^2, m = 4ar/A):
//   q0 = int lambda J1(lambda a) exp(-lambda d) J0(lambda r) = [K + (a^2-r^2-d^2)/B E] / (pi a sqrt A),
//   q1 = int lambda J1(lambda a) exp(-lambda d) J1(lambda r) = d [-K + (a^2+r^2+d^2)/B E] / (pi a r sqrt A),
//   qa = int J1(lambda a) exp(-lambda d) J1(lambda r) = 2 [(1 - m/2) K - E] / (pi a sqrt(m) sqrt(r/a)),
// the last by its series (pi/2)(m^2/16 + 3m^3/64 + 75m^4/2048) below m = 1e-3,
// where the difference cancels.
struct LoopStatic {
  double q0, q1, qa;
};
LoopStatic loop_static(double a, double r, double d) {
  const double A = (a + r) * (a + r) + d * d, B = (a - r) * (a - r) + d * d, m = 4.0 * a * r / A;
  double K, E;
  elliptic_ke(m, K, E);
  const double sA = std::sqrt(A);
  const double diff = m < 1e-3 ? 0.5 * kPi * m * m * (1.0 / 16.0 + m * (3.0 / 64.0 + m * 75.0 / 2048.0))
                               : (1.0 - 0.5 * m) * K - E;
  return {(K + (a * a - r * r - d * d) / B * E) / (kPi * a * sA),
          d * (-K + (a * a + r * r + d * d) / B * E) / (kPi * a * r * sA),
          2.0 * diff / (kPi * a * std::sqrt(m) * std::sqrt(r / a))};
}

// What LOOP's closed-form road forms from the geometry alone, kept per thread
// for the next call over the same loop and receiver (a sounding's spectrum runs
// LOOP once per frequency): per wavenumber index, J1(lambda a), exp(-lambda d)
// and exp(-lambda p) for the lambda they were formed at; per radius, the static
// transforms at d and (where the image serves) p; whether the road serves the
// grid radii closedFirst..closedLast with the image's coefficient closedImage.
// An entry serves only its own lambda, radius or grid to the bit, so the values
// are those the call would form.
struct LoopGeometry {
  double a = -1.0, d = -1.0, p = -1.0;
  int closedFirst = 0, closedLast = -1;
  double closedImage = 0.0;
  bool closed = true;
  std::array<double, hankel::kNLambda> lambda, j1, ed, ep;
  std::array<double, hankel::kRadiusLast - hankel::kRadiusFirst + 1> r, ri;  // radii of q, qi
  std::array<LoopStatic, hankel::kRadiusLast - hankel::kRadiusFirst + 1> q, qi;
  LoopGeometry() { use(-2.0, 0.0, 0.0); }
  void use(double a_, double d_, double p_) {
    if (a_ == a && d_ == d && p_ == p) return;
    a = a_, d = d_, p = p_;
    closedFirst = 0, closedLast = -1;
    lambda.fill(-1.0);
    r.fill(-1.0);
    ri.fill(-1.0);
  }
};
LoopGeometry& loop_geometry() {
  thread_local LoopGeometry g;
  return g;
}

// KLOOP with j1 = J1(Lambda a) given (LOOP's closed-form road needs it too).
cd loop_kernel(TKERNELSTATE& S, double Lambda, int J, double j1) {
  TKERNELCACHES& C = S.cache();
  const ReceiverLayer rx = air_source_model_terms(S, C, Lambda, J);
  const int type = S.RxType;
  if (type == kernel::kEz) return 0.0;
  if (S.RxZ <= 0.0) {  // the source term serves a receiver in the earth only
    const cd u0 = C.u0(J), R0 = C.surface_r0(J);
    const cd D = SCEXP(-u0 * std::abs(S.TxZ - S.RxZ));
    const cd E = SCEXP(u0 * (S.TxZ + S.RxZ));
    if (type == kernel::kHz) return Lambda * Lambda * j1 * (D + R0 * E) * kernel::reciprocal(u0);
    if (type == kernel::kEx || type == kernel::kEy)
      return Lambda * j1 * (D + R0 * E) * kernel::reciprocal(u0);
    const double s = S.RxZ < S.TxZ ? -1.0 : 1.0;
    return Lambda * j1 * (s * D - R0 * E);
  }
  const cd TT = tx_term(S, C, Lambda, J, 1, j1);
  const EarthWaves w = air_source_earth_waves(S, C, Lambda, J, rx);
  if (type == kernel::kHz) return TT * (Lambda * Lambda * Lambda) * (w.down + w.up);
  if (type == kernel::kEx || type == kernel::kEy) return TT * (Lambda * Lambda) * (w.down + w.up);
  return TT * (Lambda * Lambda) * w.um * (w.up - w.down);
}

}  // namespace

cd KLOOP(double Lambda, int J) { return KLOOP(KernelState(), Lambda, J); }

cd KLOOP(TKERNELSTATE& S, double Lambda, int J) {
  return loop_kernel(S, Lambda, J, BESSJ1(Lambda * S.LoopRadius));
}

cd KCLOOP(double Lambda, int J) { return KCLOOP(KernelState(), Lambda, J); }

cd KCLOOP(TKERNELSTATE& S, double Lambda, int J) {
  TKERNELCACHES& C = S.cache();
  const ReceiverLayer rx = air_source_model_terms(S, C, Lambda, J);
  if (S.RxZ <= 0.0) {  // the source term serves a receiver in the earth only
    const cd u0 = C.u0(J), R0 = C.surface_r0(J);
    const cd D = SCEXP(-u0 * std::abs(S.TxZ - S.RxZ));
    const cd E = SCEXP(u0 * (S.TxZ + S.RxZ));
    return Lambda * Lambda * (D + R0 * E) * kernel::reciprocal(u0);
  }
  const cd TT = tx_term(S, C, Lambda, J, 2, 1.0);
  const EarthWaves w = air_source_earth_waves(S, C, Lambda, J, rx);
  return TT * (Lambda * Lambda * Lambda) * (w.down + w.up);
}

void LOOP(double RMin, double RMax, int ReuseFlag, int& ErrorFlag) {
  LOOP(KernelState(), RMin, RMax, ReuseFlag, ErrorFlag);
}

void LOOP(TKERNELSTATE& S, double RMin, double RMax, int ReuseFlag, int& ErrorFlag) {
  THANKELRESULTS& R = S.hankel();
  S.TxZ = std::min(S.TxZ, 0.0);
  if (S.RxType == kernel::kEz) {
    CZEROJ01(R, RMin, RMax);
    ErrorFlag = 0;
    return;
  }
  double tol = 1e-6;
  const double a = S.LoopRadius;
  // The free-space wave of the loop hardly decays over a short path: its
  // quasi-static form in lambda is taken out of the kernel and added in closed
  // form per radius (loop_static), so that the filter sees what falls like the
  // earth's reflections. In the air that is the u0 -> lambda limit of the terms
  // in D (Hz: lambda J1(lambda a) exp(-lambda d), Hr: s times that, E_phi:
  // J1(lambda a) exp(-lambda d)) and, over a permeable top layer, the image in E
  // of the reflection's large-lambda limit (MyR_1 - 1)/(MyR_1 + 1) (Hr: minus it)
  // over the path p = -(TxZ + RxZ). In the earth it is the large-lambda limit of
  // the transmitted wave, the same forms times c = i pi a mu0 Omega T (Hr: -c),
  // T = prod 2 MyR_(l+1)/(MyR_l + MyR_(l+1)) the potential's transmission through
  // the interfaces above the receiver (admittances u/MyR); the rest falls like
  // the layers' reflections (path: the shorter of d = RxZ - TxZ and the
  // reflections'). For a grid radius on the wire itself (d = 0, r = a) the old
  // road: the wave inside the kernel, and the fast pair where d is below 1e-3 of
  // the largest radius (there the wave does not decay within the filter's reach).
  const bool air = S.RxZ <= 0.0;
  const double d = std::abs(S.TxZ - S.RxZ), p = -(S.TxZ + S.RxZ);
  const int type = S.RxType;
  const double sgn = S.RxZ < S.TxZ ? -1.0 : 1.0;
  int m = 0;
  if (!air) {
    double top;
    layer_of_depth(S, S.RxZ, m, top);
  }
  double trans = 1.0;
  for (int l = 0; l < m; ++l) {
    const double mu = l == 0 ? 1.0 : S.MyR[l];
    trans *= 2.0 * S.MyR[l + 1] / (mu + S.MyR[l + 1]);
  }
  const double rinf = air ? (S.MyR[1] - 1.0) / (S.MyR[1] + 1.0) : 0.0;
  LoopGeometry& G = loop_geometry();
  G.use(a, d, p);
  const int j0 = hankel::first_grid_index(RMin), j1 = hankel::last_grid_index(RMax);
  if (G.closedFirst != j0 || G.closedLast != j1 || G.closedImage != rinf) {
    bool closed = true;
    for (int j = j0; j <= j1 && closed; ++j) {
      const double r = std::pow(10.0, j / 10.0);
      closed = (a - r) * (a - r) + d * d > 1e-12 * a * a &&
               (rinf == 0.0 || (a - r) * (a - r) + p * p > 1e-12 * a * a);
    }
    G.closedFirst = j0, G.closedLast = j1, G.closedImage = rinf, G.closed = closed;
  }
  const bool closed = G.closed;
  const cd c = air ? cd(1.0) : I * (kPi * a * phys::kMu0 * S.Omega * trans);
  const cd cr = air ? cd(sgn) : -c;  // factor of the radial field's form
  auto kernel = [&S, &G, closed, type, a, d, p, c, cr, rinf](double lambda, int j) {
    const int e = j - hankel::kLambdaFirst;
    const bool kept = e >= 0 && e < hankel::kNLambda;
    if (kept && G.lambda[e] != lambda) {
      G.lambda[e] = lambda;
      G.j1[e] = BESSJ1(lambda * a);
      G.ed[e] = std::exp(-lambda * d);
      G.ep[e] = std::exp(-lambda * p);
    }
    const double j1 = kept ? G.j1[e] : BESSJ1(lambda * a);
    const cd k = loop_kernel(S, lambda, j, j1);
    if (!closed) return k;
    const double q = j1 * (kept ? G.ed[e] : std::exp(-lambda * d));
    const double qi = rinf == 0.0 ? 0.0 : rinf * j1 * (kept ? G.ep[e] : std::exp(-lambda * p));
    switch (type) {
      case kernel::kHz: return k - c * (lambda * q) - lambda * qi;
      case kernel::kEx:
      case kernel::kEy: return k - c * q - qi;
      default: return k - cr * (lambda * q) + lambda * qi;
    }
  };
  // The filter alone: the kernel's own J1(lambda a) beats with the transform's
  // Bessel function, which the quadrature between the latter's zeros does not follow.
  // (The pair of field_table's road, without the rest of the road.)
  hankel::Table table = hankel::Table::Fast;
  if (closed) {
    TRCONFIG(S);
    table = hankel::choose_table(air ? p : std::min(d, reflected_path(S)), RMax, induction_number(S, RMax));
  } else if (d >= 1e-3 * RMax) {
    table = hankel::choose_table(d, RMax, induction_number(S, RMax));
  }
  CCONVJ01(R, table, type == kernel::kHz ? 0 : 1, RMin, RMax, kernel, ReuseFlag, tol, 0, ErrorFlag);
  if (ErrorFlag != 0) report("Loop", ErrorFlag);
  if (ErrorFlag < 0) return;  // nothing computed
  if (closed) {
    for (int k = 0; k < R.HankelNR; ++k) {
      const double r = R.HankelRadius[k];
      const int e = hankel::first_grid_index(RMin) - hankel::kRadiusFirst + k;
      const bool kept = e >= 0 && e < static_cast<int>(G.r.size());
      if (kept && G.r[e] != r) {
        G.r[e] = r;
        G.q[e] = loop_static(a, r, d);
      }
      if (kept && rinf != 0.0 && G.ri[e] != r) {
        G.ri[e] = r;
        G.qi[e] = loop_static(a, r, p);
      }
      const LoopStatic q = kept ? G.q[e] : loop_static(a, r, d);
      const LoopStatic qi = rinf == 0.0 ? LoopStatic{0.0, 0.0, 0.0} : kept ? G.qi[e] : loop_static(a, r, p);
      switch (type) {
        case kernel::kHz: R.HankelValue[k] += c * q.q0 + rinf * qi.q0; break;
        case kernel::kEx:
        case kernel::kEy: R.HankelValue[k] += c * q.qa + rinf * qi.qa; break;
        default: R.HankelValue[k] += cr * q.q1 - rinf * qi.q1;
      }
    }
  }
  const double dx = S.RxX - S.TxX, dy = S.RxY - S.TxY, l = std::sqrt(dx * dx + dy * dy);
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
  if (S.RxType != kernel::kHz) {  // the other components vanish on the loop's axis
    CZEROJ01(R, RMin, RMax);
    ErrorFlag = 0;
    return;
  }
  // At 1e-6 the wavenumber sums' stop moving by one term between neighbouring
  // frequencies left steps of 1e-6 in the kernel, which the sine table turned
  // into an error alternating from time to time, up to 1.8e-4 of dBz/dt at 1-4 ms.
  double tol = 1e-8;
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
  const hankel::Road table = field_table(S, path, RMax);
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
