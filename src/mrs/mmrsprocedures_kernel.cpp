// The MRS kernel of one grid plane reduced to a value per pulse moment, and the
// integral of a depth function over the model layers.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "model/meminv.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mrspulsemoments.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "numerics/mclassicnumerics.hpp"

namespace MMRSPROCEDURES {

namespace {

using cd = std::complex<double>;
namespace mcn = MCLASSICNUMERICS;

constexpr double kTwoPi = 6.283185307179586;

// L = gamma B0^2 times the equilibrium magnetisation factor at temperature T (K).
double magnetisation(double T, double B0) {
  const double a0 = 5.326158864531788e-23 / (5.5224e-23 * T) * 2.67518e8;
  return a0 * B0 * B0;
}

// Integral of the natural spline (x, y, b, c, d) over [x[0], x[n-1]].
double spline_integral(const double* x, const double* y, const std::vector<double>& b,
                       const std::vector<double>& c, const std::vector<double>& d, int n) {
  double s = 0.0;
  for (int m = 0; m + 1 < n; ++m) {
    const auto k = static_cast<std::size_t>(m);
    const double h = x[m + 1] - x[m];
    s += y[m] * h + 0.5 * b[k] * h * h + c[k] * h * h * h / 3.0 + 0.25 * d[k] * h * h * h * h;
  }
  return s;
}

// The window's share (PHASEWINDOW) of the oscillating part at each phase.
void window_shares(const double* eff, double* share, std::size_t n, double middle, double width) {
  for (std::size_t i = 0; i < n; ++i) share[i] = PHASEWINDOW(std::abs(eff[i]), middle, width);
}

// The sum over a row of wx[i] M(pq tip[i]) (wr[i] + i wi[i]), M the
// magnetisation of tip angle pq tip and off-resonance phase omega; with the
// window, its oscillating part times the window's share.
cd row_sum(double pq, double omega, bool window, std::span<const double> wx, const double* tip,
           const double* wr, const double* wi, double middle = kWindowMiddle, double width = kWindowWidth) {
  const std::size_t n = wx.size();
  thread_local std::vector<double> arg, se, ce, share;
  arg.resize(n);
  se.resize(n);
  double col_re = 0.0, col_im = 0.0;
  if (omega == 0.0) {  // on resonance: M = sin(theta)
    for (std::size_t ix = 0; ix < n; ++ix) arg[ix] = pq * tip[ix];
    SINES(arg.data(), se.data(), nullptr, n);
    if (window) {
      share.resize(n);
      window_shares(arg.data(), share.data(), n, middle, width);
      for (std::size_t ix = 0; ix < n; ++ix) se[ix] *= share[ix];
    }
    // Four partial sums, which the compiler may keep in one vector.
    double re[4] = {0.0, 0.0, 0.0, 0.0}, im[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t ix = 0;
    for (; ix + 4 <= n; ix += 4)
      for (std::size_t l = 0; l < 4; ++l) {
        const double m = wx[ix + l] * se[ix + l];
        re[l] += m * wr[ix + l];
        im[l] += m * wi[ix + l];
      }
    for (; ix < n; ++ix) {
      const double m = wx[ix] * se[ix];
      col_re += m * wr[ix];
      col_im += m * wi[ix];
    }
    return {col_re + ((re[0] + re[1]) + (re[2] + re[3])), col_im + ((im[0] + im[1]) + (im[2] + im[3]))};
  }
  ce.resize(n);
  const double o2 = omega * omega;
  for (std::size_t ix = 0; ix < n; ++ix) {
    const double theta = pq * tip[ix];
    arg[ix] = std::sqrt(theta * theta + o2);
  }
  SINES(arg.data(), se.data(), ce.data(), n);
  if (window) {
    share.resize(n);
    window_shares(arg.data(), share.data(), n, middle, width);
    for (std::size_t ix = 0; ix < n; ++ix) {
      se[ix] *= share[ix];
      ce[ix] *= share[ix];
    }
  }
  for (std::size_t ix = 0; ix < n; ++ix) {
    const double theta = pq * tip[ix];
    const double eff = arg[ix];
    // sin and cos of phi = atan2(theta, omega) are theta/eff and omega/eff;
    // where both vanish M does too.
    const double inv = eff > 0.0 ? 1.0 / eff : 0.0;
    const double sp = theta * inv, cp = omega * inv;
    const double mr = sp * se[ix], mi = sp * cp * (1.0 - ce[ix]);
    col_re += wx[ix] * (mr * wr[ix] - mi * wi[ix]);
    col_im += wx[ix] * (mr * wi[ix] + mi * wr[ix]);
  }
  return {col_re, col_im};
}

// The separate loops' pulse-independent factor of a point.
cd two_loop_factor(double b1, double b2, double b3, cd t1, cd t2, cd t3, cd r1, cd r2, cd r3, cd alpha_r,
                   cd beta_r, cd zeta_t, cd zeta_r, double L) {
  const cd cross = b1 * (r2 * t3 - r3 * t2) + b2 * (r3 * t1 - r1 * t3) + b3 * (r1 * t2 - r2 * t1);
  const cd coupling = (t1 * r1 + t2 * r2 + t3 * r3) + cd(0.0, 1.0) * cross;
  return coupling * (alpha_r + beta_r) * L * (zeta_t * zeta_r);
}

// One plane's reduction: per point the on-resonance tip angle per unit pulse
// moment (alpha - beta) and the pulse-independent factor W = L C A zeta^2 of the
// kernel; per pulse moment the magnetisation M, the kernel M W and its spline
// integral over the plane. The integral of a natural spline is linear in its
// ordinates, so the two spline passes are the weighted sums with the integrals of
// the splines through the unit vectors (made once per call, along x with the
// prepared abscissae); they agree with fitting every column to rounding. Work
// arrays are made once per call.
class PlaneReduction {
 public:
  PlaneReduction(std::span<const double> x, std::span<const double> y)
      : nx_(static_cast<int>(x.size())),
        ny_(static_cast<int>(y.size())),
        n_(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_)),
        tip_(n_),
        wr_(n_),
        wi_(n_),
        wx_(weights(x, true)),
        wy_(weights(y, false)) {}
  std::size_t points() const { return n_; }
  void set_point(std::size_t p, double tip, cd w) {
    tip_[p] = tip;
    wr_[p] = w.real();
    wi_[p] = w.imag();
  }

  // Kernel integral of pulse moment q (A s) with off-resonance phase omega.
  cd integral(double q, double omega) const {
    if (nx_ < 2 || ny_ < 2) return 0.0;
    double sum_re = 0.0, sum_im = 0.0;
    for (int iy = 0; iy < ny_; ++iy) {
      const std::size_t col = static_cast<std::size_t>(iy) * static_cast<std::size_t>(nx_);
      const cd c = row_sum(kHalfGamma * q, omega, false, wx_, tip_.data() + col, wr_.data() + col,
                           wi_.data() + col);
      sum_re += wy_[static_cast<std::size_t>(iy)] * c.real();
      sum_im += wy_[static_cast<std::size_t>(iy)] * c.imag();
    }
    return {sum_re, sum_im};
  }

 private:
  // Integral weights of the natural spline on the abscissae v: w[j] is the
  // integral over [v[0], v[n-1]] of the spline through the j-th unit vector.
  static std::vector<double> weights(std::span<const double> v, bool prepared) {
    const int n = static_cast<int>(v.size());
    std::vector<double> w(v.size(), 0.0);
    if (n < 2) return w;
    const std::size_t m = static_cast<std::size_t>(std::max(n, 2));
    std::vector<double> e(v.size(), 0.0), b(m), c(m), d(m), h(m), rh(m);
    const mcn::const_vec_view xs(v.data(), n);
    if (prepared) mcn::PREPNATURALSPLINECONSTANTX(xs, h, rh);
    for (int j = 0; j < n; ++j) {
      e[static_cast<std::size_t>(j)] = 1.0;
      if (prepared) mcn::NATURALSPLINECONSTANTX(xs, e, b, c, d, h, rh);
      else mcn::NATURALSPLINEDOUBLE(xs, e, b, c, d);
      w[static_cast<std::size_t>(j)] = spline_integral(v.data(), e.data(), b, c, d, n);
      e[static_cast<std::size_t>(j)] = 0.0;
    }
    return w;
  }

  int nx_, ny_;
  std::size_t n_;
  std::vector<double> tip_, wr_, wi_, wx_, wy_;
};

// The kernel column of every pulse moment of set DSet.
void reduce(int DSet, std::span<const double> QValue, const PlaneReduction& plane, std::span<cd> K1DCol) {
  const double tau = MMRS::SetPulseLength[static_cast<std::size_t>(DSet - 1)];
  const int nq = static_cast<int>(QValue.size());
  for (int iq = 1; iq <= nq; ++iq) {
    const double df = MEMINV::DataTable(MMRS::Q.First(DSet, iq), 5);
    const double omega = tau * kTwoPi * df;
    K1DCol[static_cast<std::size_t>(iq - 1)] = plane.integral(QValue[static_cast<std::size_t>(iq - 1)],
                                                              omega);
  }
}

double set_magnetisation(int DSet, double B0) {
  return magnetisation(MMRS::SetTemperature[static_cast<std::size_t>(DSet - 1)], B0);
}

}  // namespace

void INTK1DSPLINE(int DSet, std::span<const double> QValue, double B0, std::span<const cd> Alpha,
                  std::span<const cd> Beta, std::span<const cd> Zeta, std::span<const double> XVec,
                  std::span<const double> YVec, std::span<cd> K1DCol) {
  PlaneReduction plane(XVec, YVec);
  const double L = set_magnetisation(DSet, B0);
  for (std::size_t p = 0; p < plane.points(); ++p)
    plane.set_point(p, Alpha[p].real() - Beta[p].real(), (Alpha[p] + Beta[p]) * L * (Zeta[p] * Zeta[p]));
  reduce(DSet, QValue, plane, K1DCol);
}

void INTK1DSPLINE2LOOPS(int DSet, double Incl, double Decl, std::span<const double> QValue, double B0,
                        std::span<const cd> AlphaT, std::span<const cd> BetaT, std::span<const cd> ZetaT,
                        std::span<const cd> AlphaR, std::span<const cd> BetaR, std::span<const cd> ZetaR,
                        std::span<const double> XVec, std::span<const double> YVec,
                        std::span<const cd> AxisT1, std::span<const cd> AxisT2, std::span<const cd> AxisT3,
                        std::span<const cd> AxisR1, std::span<const cd> AxisR2, std::span<const cd> AxisR3,
                        std::span<cd> K1DCol) {
  const double deg = 3.141592653589793 / 180.0;
  const double i0 = Incl * deg, d0 = Decl * deg;
  const double b1 = std::cos(i0) * std::cos(-d0), b2 = std::cos(i0) * std::sin(-d0), b3 = std::sin(i0);
  PlaneReduction plane(XVec, YVec);
  const double L = set_magnetisation(DSet, B0);
  for (std::size_t p = 0; p < plane.points(); ++p) {
    plane.set_point(p, AlphaT[p].real() - BetaT[p].real(),
                    two_loop_factor(b1, b2, b3, AxisT1[p], AxisT2[p], AxisT3[p], AxisR1[p], AxisR2[p],
                                    AxisR3[p], AlphaR[p], BetaR[p], ZetaT[p], ZetaR[p], L));
  }
  reduce(DSet, QValue, plane, K1DCol);
}

TKERNELROWS::TKERNELROWS(int DSet, std::span<const double> QValue, std::span<const int> Moments,
                         std::span<const unsigned char> Windowed, double B0, double Incl, double Decl)
    : L_(set_magnetisation(DSet, B0)), window_(Windowed.begin(), Windowed.end()), sums_(Moments.size(), 0.0) {
  const double tau = MMRS::SetPulseLength[static_cast<std::size_t>(DSet - 1)];
  for (int iq : Moments) {
    const double df = MEMINV::DataTable(MMRS::Q.First(DSet, iq + 1), 5);
    pq_.push_back(kHalfGamma * QValue[static_cast<std::size_t>(iq)]);
    omega_.push_back(tau * kTwoPi * df);
  }
  window_.resize(Moments.size(), 0);
  const double deg = 3.141592653589793 / 180.0;
  const double i0 = Incl * deg, d0 = Decl * deg;
  b_ = {std::cos(i0) * std::cos(-d0), std::cos(i0) * std::sin(-d0), std::sin(i0)};
  window_shape_ = PHASEWINDOWSHAPE(Incl);
}

void TKERNELROWS::accumulate(double WY, std::span<const double> WX) {
  for (std::size_t iq = 0; iq < pq_.size(); ++iq)
    sums_[iq] += WY * row_sum(pq_[iq], omega_[iq], window_[iq] != 0, WX, tip_.data(), wr_.data(), wi_.data(),
                              window_shape_.Middle, window_shape_.Width);
}

void TKERNELROWS::SETPOINTS(std::span<const cd> Alpha, std::span<const cd> Beta, std::span<const cd> Zeta) {
  const std::size_t n = Alpha.size();
  tip_.resize(n), wr_.resize(n), wi_.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    const cd w = (Alpha[p] + Beta[p]) * L_ * (Zeta[p] * Zeta[p]);
    tip_[p] = Alpha[p].real() - Beta[p].real();
    wr_[p] = w.real();
    wi_[p] = w.imag();
  }
}

void TKERNELROWS::SETPOINTS2LOOPS(std::span<const cd> AlphaT, std::span<const cd> BetaT,
                                  std::span<const cd> ZetaT, std::span<const cd> AlphaR,
                                  std::span<const cd> BetaR, std::span<const cd> ZetaR,
                                  std::span<const cd> AxisT1, std::span<const cd> AxisT2,
                                  std::span<const cd> AxisT3, std::span<const cd> AxisR1,
                                  std::span<const cd> AxisR2, std::span<const cd> AxisR3) {
  const std::size_t n = AlphaT.size();
  tip_.resize(n), wr_.resize(n), wi_.resize(n);
  for (std::size_t p = 0; p < n; ++p) {
    const cd w = two_loop_factor(b_[0], b_[1], b_[2], AxisT1[p], AxisT2[p], AxisT3[p], AxisR1[p], AxisR2[p],
                                 AxisR3[p], AlphaR[p], BetaR[p], ZetaT[p], ZetaR[p], L_);
    tip_[p] = AlphaT[p].real() - BetaT[p].real();
    wr_[p] = w.real();
    wi_[p] = w.imag();
  }
}

void TKERNELROWS::ADDROW(double WY, std::span<const double> WX, std::span<const cd> Alpha,
                         std::span<const cd> Beta, std::span<const cd> Zeta) {
  SETPOINTS(Alpha.first(WX.size()), Beta.first(WX.size()), Zeta.first(WX.size()));
  accumulate(WY, WX);
}

void TKERNELROWS::ADDROW2LOOPS(double WY, std::span<const double> WX, std::span<const cd> AlphaT,
                               std::span<const cd> BetaT, std::span<const cd> ZetaT,
                               std::span<const cd> AlphaR, std::span<const cd> BetaR,
                               std::span<const cd> ZetaR, std::span<const cd> AxisT1,
                               std::span<const cd> AxisT2, std::span<const cd> AxisT3,
                               std::span<const cd> AxisR1, std::span<const cd> AxisR2,
                               std::span<const cd> AxisR3) {
  const std::size_t n = WX.size();
  SETPOINTS2LOOPS(AlphaT.first(n), BetaT.first(n), ZetaT.first(n), AlphaR.first(n), BetaR.first(n),
                  ZetaR.first(n), AxisT1.first(n), AxisT2.first(n), AxisT3.first(n), AxisR1.first(n),
                  AxisR2.first(n), AxisR3.first(n));
  accumulate(WY, WX);
}

// Across a wire at an extremum u* of the phase psi = eff (a, b, c its second to
// fourth derivatives there), the integral of A(u) exp(i psi(u)) is
//   sqrt(2 pi / |a|) exp(i (psi + sign(a) pi/4)) (A + (i / a) Q),
//   Q = A2 / 2 - A1 b / (2a) - A c / (8a) + 5 A b^2 / (24 a^2)
// (A1, A2 the derivatives of A) to a share of order 1 / psi^2; that of
// A exp(-i psi) the same with a, b, c negated. The magnetisation's oscillating
// part times the point factor W, W (sp sin(psi) - i sp cp cos(psi)) (its mean
// i sp cp W stays on the rule), is A+ exp(i psi) + A- exp(-i psi) with
// A+- = -+ (i/2) sp (1 +- cp) W, taken above the window (1 - PHASEWINDOW).
void TKERNELROWS::ADDSTATIONARY(double WS, double H) {
  if (tip_.size() < 5) return;
  const cd I(0.0, 1.0);
  for (std::size_t iq = 0; iq < pq_.size(); ++iq) {
    if (window_[iq] == 0) continue;
    const double omega = omega_[iq];
    std::array<double, 5> psi{};
    std::array<cd, 5> ap{}, am{};
    for (std::size_t k = 0; k < 5; ++k) {
      const double theta = pq_[iq] * tip_[k];
      psi[k] = std::sqrt(theta * theta + omega * omega);
      const double sp = psi[k] > 0.0 ? theta / psi[k] : 0.0, cp = psi[k] > 0.0 ? omega / psi[k] : 0.0;
      const cd w(wr_[k], wi_[k]);
      ap[k] = -0.5 * I * sp * (1.0 + cp) * w;
      am[k] = 0.5 * I * sp * (1.0 - cp) * w;
    }
    const double above = 1.0 - PHASEWINDOW(psi[2], window_shape_.Middle, window_shape_.Width);
    const double h2 = H * H;
    const std::array<double, 3> d = five_point_derivatives(psi, H);
    const double a = d[0], b = d[1], c = d[2];
    if (a == 0.0 || above == 0.0) continue;
    const auto term = [&](const std::array<cd, 5>& A, double sign) {
      const double sa = sign * a, sb = sign * b, sc = sign * c;
      const cd d1 = (A[3] - A[1]) / (2.0 * H);
      const cd d2 = (A[3] - 2.0 * A[2] + A[1]) / h2;
      const cd q = 0.5 * d2 - d1 * sb / (2.0 * sa) - A[2] * sc / (8.0 * sa) +
                   5.0 * A[2] * sb * sb / (24.0 * sa * sa);
      const double phase = sign * psi[2] + (sa > 0.0 ? 0.25 : -0.25) * 3.141592653589793;
      return std::polar(1.0, phase) * (A[2] + I * q / sa);
    };
    sums_[iq] += WS * std::sqrt(kTwoPi / std::abs(a)) * above * (term(ap, 1.0) + term(am, -1.0));
  }
}

void TKERNELROWS::ADDCROSSING(double WS, std::span<const double> W) {
  const std::size_t n = std::min(W.size(), tip_.size());
  for (std::size_t iq = 0; iq < pq_.size(); ++iq) {
    if (window_[iq] == 0) continue;
    const double omega = omega_[iq];
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double theta = pq_[iq] * tip_[k];
      const double psi = std::sqrt(theta * theta + omega * omega);
      const double above = 1.0 - PHASEWINDOW(psi, window_shape_.Middle, window_shape_.Width);
      if (above == 0.0) continue;
      const double sp = psi > 0.0 ? theta / psi : 0.0, cp = psi > 0.0 ? omega / psi : 0.0;
      // The oscillating part sp sin(psi) - i sp cp cos(psi) times the point factor.
      const double mr = sp * std::sin(psi), mi = -sp * cp * std::cos(psi);
      const double f = W[k] * above;
      re += f * (mr * wr_[k] - mi * wi_[k]);
      im += f * (mr * wi_[k] + mi * wr_[k]);
    }
    sums_[iq] += WS * cd(re, im);
  }
}

bool INTKERNELTOINV(std::span<const double> YVal, std::span<const double> SB, std::span<const double> SC,
                    std::span<const double> SD, std::span<const double> ZDisc, std::span<const double> Depth,
                    std::span<double> LayerInt) {
  const int nlay = static_cast<int>(LayerInt.size());
  if (nlay < 1) return false;
  const int m = static_cast<int>(ZDisc.size()) - 2;  // samples that take part
  const auto z = [&](int k) { return ZDisc[static_cast<std::size_t>(k - 1)]; };
  // Integral of piece k from its start over length h.
  const auto piece = [&](int k, double h) {
    const auto i = static_cast<std::size_t>(k - 1);
    return YVal[i] * h + 0.5 * SB[i] * h * h + SC[i] * h * h * h / 3.0 + 0.25 * SD[i] * h * h * h * h;
  };
  const double bottom = z(m);
  const bool below = nlay > 1 && Depth[static_cast<std::size_t>(nlay - 2)] > bottom;
  double f = 0.0;  // integral of the piece a layer ended in, from its start to that end
  for (int i = 1; i <= nlay; ++i) {
    const double t = std::min(i == 1 ? 0.0 : Depth[static_cast<std::size_t>(i - 2)], bottom);
    const double u = std::min(i < nlay ? Depth[static_cast<std::size_t>(i - 1)] : bottom, bottom);
    int e = 1;
    while (e < m && !(z(e) >= t)) ++e;
    int p = 0;
    if (i == nlay) {
      p = m;
    } else {
      while (p < m && z(p + 1) <= u) ++p;
    }
    double v = 0.0;
    if (!(e == 1 || z(e) == t)) v = piece(e - 1, z(e) - z(e - 1)) - f;
    if (p < e) {
      if (e == 1) {
        v = 0.0;
      } else {
        const double part = piece(e - 1, u - z(e - 1));
        v = part - f;
        f = part;
      }
    } else {
      for (int k = e; k < p; ++k) v += piece(k, z(k + 1) - z(k));
      if (i < nlay && z(p) != u) {
        f = piece(p, u - z(p));
        v += f;
      }
    }
    LayerInt[static_cast<std::size_t>(i - 1)] = v;
  }
  return below;
}

}  // namespace MMRSPROCEDURES
