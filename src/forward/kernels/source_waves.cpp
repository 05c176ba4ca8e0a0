// Wave sums of a source in any layer (see source_waves.hpp).
#include "forward/kernels/source_waves.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/reflect.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

using cd = std::complex<double>;

namespace source_waves {

namespace {

// Tx-set wave of mode p in the transmitter's layer n (1..NLay-1) for a source
// whose upgoing direct wave has the sign sup (TE +1, TM of the HED -1):
//   term 1: upgoing wave at the top of the layer,
//     [sup exp(-u t) + RD exp(-u (2h - t))] / M,
//   term 3: downgoing wave at the bottom,
//     [exp(-u (h - t)) + sup RU exp(-u (h + t))] / M,
// t = TxZ - d_n, h = Thick[n], M = 1 - RU RD exp(-2 u h) (all multiple
// reflections inside the layer). For sup = +1 these are the terms of
// DIFFSOURCELAYER1 and share its cache entries.
cd layer_wave(TKERNELSTATE& S, cd un, int j, int p, double sup, int term) {
  TKERNELCACHES& C = S.cache();
  int& flag = C.tx_flag(p, term, j);
  if (flag == -1) {
    const cd RD = C.r0(p, j), RU = C.rup(p, j);
    const double t = S.TxZ - S.TxLayerTop, h = S.Thick[S.TxRxLayer[1]];
    const cd M = 1.0 - RU * RD * SCEXP(-2.0 * un * h);
    C.tx_term(p, term, j) = term == 1 ? (sup * SCEXP(-un * t) + RD * SCEXP(-un * (2.0 * h - t))) / M
                                      : (SCEXP(-un * (h - t)) + sup * RU * SCEXP(-un * (h + t))) / M;
    flag = 1;
  }
  return C.tx_term(p, term, j);
}

}  // namespace

TEFactors te_factors(const TKERNELSTATE& S) {
  const int n = S.TxRxLayer[1], m = S.TxRxLayer[2];
  const double mun = n == 0 ? 1.0 : S.MyR[n], mum = m == 0 ? 1.0 : S.MyR[m];
  return {mun, mun / mum};
}

TDIRECTFIELD electric_dipole_whole_space(const TKERNELSTATE& S, int n, bool vertical, double x, double y,
                                         double z) {
  const cd yn = admittivity(S, n);
  const cd k2 = cd(0.0, -S.Omega * phys::kMu0 * S.MyR[n]) * yn;
  const cd ik = cd(0.0, 1.0) * std::sqrt(k2);
  const double R2 = x * x + y * y + z * z, R = std::sqrt(R2);
  const cd e = std::exp(-ik * R) * (phys::kInvFourPi / (R2 * R));
  const cd P = 3.0 + 3.0 * ik * R - k2 * R2, Q = 1.0 + ik * R - k2 * R2;
  const double d[3] = {x, y, z};
  const double a = vertical ? z : x;  // a.R
  const cd eP = e * P / (yn * R2), eQ = e * Q / yn, h = (1.0 + ik * R) * e;
  TDIRECTFIELD F;
  for (int i = 0; i < 3; ++i) F.E[i] = d[i] * a * eP;
  F.E[vertical ? 2 : 0] -= eQ;
  if (vertical) {  // z x R = (-y, x, 0)
    F.H[0] = -y * h;
    F.H[1] = x * h;
    F.H[2] = 0.0;
  } else {  // x x R = (0, -z, y)
    F.H[0] = 0.0;
    F.H[1] = -z * h;
    F.H[2] = y * h;
  }
  return F;
}

bool direct_in_closed_form(const TKERNELSTATE& S) {
  const int conf = S.TxRxLayer[0];
  return conf == kernel::kBothBasement || conf == kernel::kSameLayer;
}

bool add_direct_components(int rxType, const TDIRECTFIELD& F, cd& v1, cd& v2) {
  cd d1 = 0.0, d2 = 0.0;
  switch (rxType) {
    case kernel::kHz: d1 = F.H[2]; break;
    case kernel::kEz: d1 = F.E[2]; break;
    case kernel::kEx:
    case kernel::kEy:
      d1 = F.E[0];
      d2 = F.E[1];
      break;
    default: d1 = F.H[0]; d2 = F.H[1];
  }
  v1 += d1;
  v2 += d2;
  return std::hypot(std::abs(v1), std::abs(v2)) < kCancelRatio * std::hypot(std::abs(d1), std::abs(d2));
}

bool kernel_road_after_cancel(const TKERNELSTATE& S, double rmax) {
  const double short_path = 1e-3 * rmax;
  return std::abs(S.RxZ - S.TxZ) >= short_path || reflected_path(S) < short_path;
}

hankel::Road dipole_table(const TKERNELSTATE& S, bool directInClosedForm, double rmax, bool staticOut) {
  if (directInClosedForm) return field_table(S, reflected_path(S), rmax);
  // The kernel keeps the direct (or transmitted) wave over |z - z'|: over a path
  // below 1e-3 rmax it does not decay within the filter's reach, unless its
  // quasi-static part is taken out.
  const double d = std::abs(S.RxZ - S.TxZ);
  if (d < 1e-3 * rmax && !staticOut) return hankel::Table::Fast;
  return field_table(S, std::min(d, reflected_path(S)), rmax);
}

AirChargeForms::AirChargeForms(const TKERNELSTATE& S)
    : y0(admittivity(S, 0)),
      dinf(2.0 / (admittivity(S, 1) + y0)),
      // From Omega: S.KSquared holds the last recursion's frequency until the
      // first recursion at this one rebuilds it.
      k0sq(phys::kMu0Eps0Kernel * S.AirEpsFactor * S.Omega * S.Omega),
      dz(std::abs(S.RxZ - S.TxZ)),
      p(-(S.RxZ + S.TxZ)),
      sgn(S.RxZ >= S.TxZ ? 1.0 : -1.0) {}

namespace {

// expm1(x) / x, by its series where the subtraction would lose digits.
cd expm1_ratio(cd x) {
  if (std::abs(x) < 1e-2) return 1.0 + x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x / 120.0)));
  return (std::exp(x) - 1.0) / x;
}

}  // namespace

cd AirChargeForms::remainder(TKERNELSTATE& S, double lambda, int J, bool ez) const {
  TKERNELCACHES& C = S.cache();
  dipole_model_terms(S, C, lambda, J, 0, 2);
  const cd u0 = C.u(J)[0];
  const cd D = C.rup(2, J) / y0;  // (1 - R)/y0, R the TM reflection
  // u0 - lambda = -k0^2/(u0 + lambda), and over y0: q.
  const cd sum = u0 + lambda, delta = -k0sq / sum, q = -(k0sq / y0) / sum;
  // (exp(-u0 d) - exp(-lambda d))/y0 and (u0 exp(-u0 d) - lambda exp(-lambda d))/y0.
  auto E = [&](double d) { return -q * d * std::exp(-lambda * d) * expm1_ratio(-delta * d); };
  auto T = [&](double d) { return q * SCEXP(-u0 * d) + lambda * E(d); };
  const cd P = SCEXP(-u0 * p);
  const double ep = std::exp(-lambda * p);
  if (ez) return sgn * E(dz) + E(p) - D * P + dinf * ep;
  const cd direct = dz == p ? cd(0.0) : T(dz) - T(p);
  return direct + u0 * D * P - lambda * dinf * ep;
}

cd AirChargeForms::transform(int m, int n, double r) const {
  // int lambda^m e^(-lambda d) J_n(lambda r): (1, 1) r/R^3, (2, 0)
  // (2d^2 - r^2)/R^5, (2, 1) 3 r d/R^5, R^2 = r^2 + d^2.
  auto f = [&](double d) {
    const double R2 = r * r + d * d, R = std::sqrt(R2);
    if (m == 1) return r / (R2 * R);
    return (n == 0 ? 2 * d * d - r * r : 3 * r * d) / (R2 * R2 * R);
  };
  // The image's factor R = 1 - y0 dinf: the charges' and their perfect image's
  // field over y0 (nothing for a source on the surface) and the surface's share.
  const double fd = f(dz), fp = f(p);
  if (m == 2 && n == 1) {
    const double charges = sgn * fd + fp;
    return (charges == 0.0 ? cd(0.0) : charges / y0) - dinf * fp;
  }
  return (dz == p ? cd(0.0) : (fd - fp) / y0) + dinf * fp;
}

namespace {

// The static part's values kept across the frequencies of a sounding (they do
// not depend on the frequency), by wavenumber, for the layering and height
// they were formed for: open addressing on the wavenumber's bits, emptied by a
// new stamp when the layering or height changes or half the slots are taken.
struct TSTATICVALUES {
  static constexpr std::size_t kSlots = 2048;  // a power of two
  int nlay = 0;
  double p = -1.0;
  std::array<double, kernel::kMaxLayers + 1> rho{}, thick{};
  std::array<double, kSlots> lambda{}, value{};
  std::array<unsigned, kSlots> stamp{};
  unsigned now = 1;
  std::size_t used = 0;
  void clear() {
    used = 0;
    if (++now == 0) {
      stamp.fill(0);
      now = 1;
    }
  }
  // The slot of lambda: its own, or the empty one where it goes.
  std::size_t slot(double l) const {
    std::uint64_t b;
    std::memcpy(&b, &l, sizeof b);
    std::size_t i = static_cast<std::size_t>((b * 0x9E3779B97F4A7C15ULL) >> 53) & (kSlots - 1);
    while (stamp[i] == now && lambda[i] != l) i = (i + 1) & (kSlots - 1);
    return i;
  }
};
thread_local TSTATICVALUES StaticValues;

}  // namespace

EzTimeForms::EzTimeForms(const TKERNELSTATE& S, const AirChargeForms& tm, bool wanted, bool surfaceTail)
    : tm_(tm), nlay_(S.NLay), p_(tm.p) {
  if (!wanted || nlay_ < 1 || nlay_ > kernel::kMaxLayers) return;
  static_ = nlay_ > 1;
  for (int l = 1; l <= nlay_ && static_; ++l) {
    const double sigma = S.Sigma[l].real();
    static_ = sigma > 0.0;
    rho_[l] = 1.0 / sigma;
    if (l < nlay_) thick_[l] = S.Thick[l];
  }
  if (static_) {
    TSTATICVALUES& V = StaticValues;
    const auto n = static_cast<std::ptrdiff_t>(nlay_) + 1;
    if (V.nlay != nlay_ || V.p != p_ || !std::equal(rho_.begin() + 1, rho_.begin() + n, V.rho.begin() + 1) ||
        !std::equal(thick_.begin() + 1, thick_.begin() + n - 1, V.thick.begin() + 1)) {
      V.nlay = nlay_;
      V.p = p_;
      std::copy(rho_.begin() + 1, rho_.begin() + n, V.rho.begin() + 1);
      std::copy(thick_.begin() + 1, thick_.begin() + n - 1, V.thick.begin() + 1);
      V.clear();
    }
  }
  tail_ = surfaceTail;
  if (tail_) {
    const cd y1 = admittivity(S, 1), y0 = tm.y0;
    a_ = -S.IOmegaMu0 * y1 * (S.MyR[1] * y1 - y0) / ((y1 + y0) * (y1 + y0));
    noise_ = 1e-28 * std::norm(tm.dinf);  // (1e-14 |dinf|)^2
  }
  on_ = static_ || tail_;
}

double EzTimeForms::static_part(double lambda) {
  TSTATICVALUES& V = StaticValues;
  if (V.used >= TSTATICVALUES::kSlots / 2) V.clear();
  const std::size_t k = V.slot(lambda);
  if (V.stamp[k] == V.now) return V.value[k];
  // d_l = T_l - rho_l = rho_l (d_(l+1) + rho_(l+1) - rho_l)(1 - t)/(rho_l + (rho_(l+1) + d_(l+1)) t),
  // t = tanh(lambda h_l), 1 - t = 2 e/(1 + e), e = exp(-2 lambda h_l).
  double d = 0.0;
  for (int l = nlay_ - 1; l >= 1; --l) {
    const double e = std::exp(-2.0 * lambda * thick_[l]), t = (1.0 - e) / (1.0 + e);
    const double below = rho_[l + 1] + d;
    d = rho_[l] * (below - rho_[l]) * (2.0 * e / (1.0 + e)) / (rho_[l] + below * t);
  }
  const double v = -2.0 * std::exp(-lambda * p_) * d;
  V.lambda[k] = lambda;
  V.value[k] = v;
  V.stamp[k] = V.now;
  ++V.used;
  return v;
}

cd EzTimeForms::remainder(TKERNELSTATE& S, double lambda, int J) {
  cd v = tm_.remainder(S, lambda, J, true);
  if (static_) v -= static_part(lambda);
  if (tail_) {
    v -= a_ * std::exp(-lambda * p_) * (-std::expm1(-lambda)) / (lambda * lambda);
    // What is left below the rounding of the remainder's last difference (D
    // against dinf) is that rounding, which on the surface would not decay.
    if (std::norm(v) < noise_) v = 0.0;
  }
  return v;
}

void EzTimeForms::tabulate(THANKELRESULTS& H, double rmin, double rmax, int& ierr) {
  n_ = 0;
  if (!static_) return;
  double tol = 1e-8;
  auto kernel = [this](double lambda, int) { return cd(static_part(lambda), 0.0); };
  CCONVJ01(H, hankel::Road(hankel::Table::Accurate), 1, rmin, rmax, kernel, -1, tol, 2, ierr);
  n_ = H.HankelNR;
  for (int i = 0; i < n_; ++i) table_[static_cast<std::size_t>(i)] = H.HankelValue[i].real();
}

cd EzTimeForms::tail_transform(double r) const {
  // int (1 - exp(-lambda)) exp(-lambda p) J1(lambda r) dlambda
  const double b = p_ + 1.0;
  return a_ / r * (b / std::hypot(r, b) - p_ / std::hypot(r, p_));
}

void EzTimeForms::add(THANKELRESULTS& H, double readAt) const {
  for (int i = 0; i < n_ && i < H.HankelNR; ++i) H.HankelValue[i] += table_[static_cast<std::size_t>(i)];
  if (!tail_) return;
  const cd atRead = readAt > 0.0 ? tail_transform(readAt) : cd(0.0);
  for (int i = 0; i < H.HankelNR; ++i) {
    const double r = H.HankelRadius[i];
    H.HankelValue[i] += readAt > 0.0 ? atRead * H.read_tabulation(i) : tail_transform(r);
  }
}

ReflectedOnlyScope::ReflectedOnlyScope(TKERNELSTATE& S, bool on) : S_(S), saved_(S.ReflectedOnly) {
  S.ReflectedOnly = on;
}

ReflectedOnlyScope::~ReflectedOnlyScope() { S_.ReflectedOnly = saved_; }

DirectWaveOnGrid::DirectWaveOnGrid(const TKERNELSTATE& S, bool vertical, double c, double s, double readAt)
    : S_(S), vertical_(vertical), c_(c), s_(s), readAt_(readAt) {
  if (readAt_ > 0.0)
    atRead_ = electric_dipole_whole_space(S, S.TxRxLayer[1], vertical, c * readAt_, s * readAt_,
                                          S.RxZ - S.TxZ);
}

TDIRECTFIELD DirectWaveOnGrid::at(double r) const {
  if (!(readAt_ > 0.0))
    return electric_dipole_whole_space(S_, S_.TxRxLayer[1], vertical_, c_ * r, s_ * r, S_.RxZ - S_.TxZ);
  const double q = readAt_ / r, q3 = q * q * q;
  TDIRECTFIELD F = atRead_;
  for (int k = 0; k < 3; ++k) F.E[k] *= q3, F.H[k] *= q3;
  return F;
}

cd admittivity(const TKERNELSTATE& S, int l) {
  const double we = S.Omega * phys::kEps0Kernel;
  if (l == 0) return {0.0, S.Omega * (phys::kEps0Kernel * S.AirEpsFactor)};
  return S.Sigma[l] + cd(0.0, we * S.Epsi[l]);
}

ReceiverWaves receiver_waves(TKERNELSTATE& S, int J, int p) {
  TKERNELCACHES& C = S.cache();
  const int n = S.TxRxLayer[1], m = S.TxRxLayer[2];
  if (C.rx_flag(J) == -1) {
    const cd um = C.u(J)[m];
    const double t = S.RxZ - S.RxLayerTop;  // the air: its bottom is the surface
    C.rx_term(1, J) = m == 0 ? cd(0.0) : SCEXP(-um * t);
    // Below the source exp(u_m t) is the reciprocal of the (clamped) first one.
    C.rx_term(2, J) = m > n ? kernel::reciprocal(C.rx_term(1, J))
                            : SCEXP(-um * ((m == 0 ? 0.0 : S.Thick[m]) - t));
    C.rx_flag(J) = 1;
  }
  return {C.down(p, J)[m] * C.rx_term(1, J), C.up(p, J)[m] * C.rx_term(2, J)};
}

void mode_fields(TKERNELSTATE& S, double Lambda, int J, bool needTE, bool needTM, bool tmOdd, cd& g1, cd& dg1,
                 cd& g2, cd& dg2) {
  TKERNELCACHES& C = S.cache();
  const int conf = S.TxRxLayer[0], n = S.TxRxLayer[1], m = S.TxRxLayer[2];
  for (int p = 1; p <= 2; ++p) {
    if (p == 1 ? needTE : needTM) dipole_model_terms(S, C, Lambda, J, n, p);
  }
  const cd* U = C.u(J);
  const cd un = U[n];
  const double z = S.RxZ, zp = S.TxZ;
  const double sgn = z >= zp ? 1.0 : -1.0;
  g1 = dg1 = g2 = dg2 = 0.0;
  // Direct wave s V and its derivative: TE s = 1, d(V)/dz = -u sgn V; TM (odd)
  // s = sgn, d(sgn V)/dz = -u V.
  const bool keepDirect = !(S.ReflectedOnly && conf != kernel::kDifferentLayers);
  auto direct = [&](int p, cd V, cd& g, cd& dg) {
    if (!keepDirect) {
      g = dg = 0.0;
      return;
    }
    const bool odd = p == 2 && tmOdd;
    g = (odd ? sgn : 1.0) * V;
    dg = -un * (odd ? 1.0 : sgn) * V;
  };
  auto sup_of = [&](int p) { return (p == 2 && tmOdd) ? -1.0 : 1.0; };
  cd* g[3] = {nullptr, &g1, &g2};
  cd* dg[3] = {nullptr, &dg1, &dg2};
  const bool need[3] = {false, needTE, needTM};

  if (conf == kernel::kBothAir || conf == kernel::kBothBasement) {
    if (C.rx_flag(J) == -1) {
      C.rx_term(1, J) = SCEXP(-un * std::abs(z - zp));
      C.rx_term(2, J) = conf == kernel::kBothAir ? SCEXP(un * (z + zp))
                                                 : SCEXP(-un * (z + zp - 2.0 * S.RxLayerTop));
      C.rx_flag(J) = 1;
    }
    const cd V = C.rx_term(1, J), P = C.rx_term(2, J);
    for (int p = 1; p <= 2; ++p) {
      if (!need[p]) continue;
      direct(p, V, *g[p], *dg[p]);
      if (conf == kernel::kBothAir) {  // reflection from below: an upgoing wave at z
        const cd RP = C.r0(p, J) * P;
        *g[p] += RP;
        *dg[p] += un * RP;
      } else {  // reflection from above of the upgoing direct wave: downgoing at z
        const cd RP = sup_of(p) * C.rup(p, J) * P;
        *g[p] += RP;
        *dg[p] -= un * RP;
      }
    }
    return;
  }
  if (conf == kernel::kSameLayer) {
    const double dn = S.TxLayerTop, h = S.Thick[n];
    if (C.rx_flag(J) == -1) {
      C.rx_term(1, J) = SCEXP(-un * (z - dn));
      C.rx_term(2, J) = SCEXP(-un * (dn + h - z));
      C.rx_flag(J) = 1;
    }
    const cd Eu = C.rx_term(1, J), Ed = C.rx_term(2, J);
    const cd V = SCEXP(-un * std::abs(z - zp));
    for (int p = 1; p <= 2; ++p) {
      if (!need[p]) continue;
      const double sup = sup_of(p);
      const cd A = C.rup(p, J) * layer_wave(S, un, J, p, sup, 1);  // downgoing at the top
      const cd B = C.r0(p, J) * layer_wave(S, un, J, p, sup, 3);   // upgoing at the bottom
      direct(p, V, *g[p], *dg[p]);
      *g[p] += A * Eu + B * Ed;
      *dg[p] += un * (B * Ed - A * Eu);
    }
    return;
  }
  // Different layers: the wave leaving the transmitter's layer toward the
  // receiver, carried by the layer amplitudes of REFLECT1.
  for (int p = 1; p <= 2; ++p) {
    if (!need[p]) continue;
    const double sup = sup_of(p);
    cd Sw;
    if (n == 0) {
      Sw = SCEXP(-un * std::abs(zp));
    } else if (n == S.NLay) {
      Sw = sup * SCEXP(-un * (zp - S.TxLayerTop));
    } else {
      Sw = layer_wave(S, un, J, p, sup, zp > z ? 1 : 3);
    }
    const ReceiverWaves w = receiver_waves(S, J, p);
    *g[p] = Sw * (w.down + w.up);
    *dg[p] = -U[m] * Sw * (w.down - w.up);
  }
}

}  // namespace source_waves
