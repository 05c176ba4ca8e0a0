// Analytic design of digital Hankel (and cosine/sine) filters.
#include "forward/transforms/mhankfilt.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <mutex>

#include "driver/merror.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace MHANKFILT {

std::deque<THANKELFILTER> HankelFilterStore;
// Set after the record has been appended; GETHANKELFILTER reads it to tell an empty store from a
// missing match.
int NHankelFilters = 0;

namespace {

using cd = std::complex<double>;

// Design constants.
using phys::kPi;
constexpr double kLn2 = 0.6931471805599453;
// Twice ln 10, so P / kLn100 is the Nyquist frequency 1/(2 Delta) for Delta = ln(10)/P. Ten points
// per decade give Nf = 2.1715 and Delta = 0.2303.
constexpr double kLn100 = 4.605170185988092;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kTwoPiLit = 6.28318530717959;  // 2 pi of the phase reduction
// Coefficients 1/12, -1/360, 1/1260 and so on of Stirling's series for ln Gamma, used by
// real_gamma and GAMQLN.
constexpr std::array<double, 7> kStirling = {
    0.0833333333333333,   -0.00277777777777778, 0.000793650793650794, -0.000595238095238095,
    0.000841750841750842, -0.00191752691752692, 0.00641025641025641};

constexpr int kLowerPoles = 15;
constexpr int kUpperPoles = 25;
constexpr int kMaxSamples = 200;
constexpr int kEtaTerms = 15;  // eta_0 .. eta_14

// Set-up of the last design (shared module data of the design routines).
struct DesignState {
  bool first = true;
  double mu = 0, c = 0, Nf = 0, gamma = 0;  // parameters of the set-up
  double delta = 0;                         // abscissa step (ln units)
  double beta = 0;                          // 2 pi Nf gamma
  double u = 0;                             // spacing of the window poles
  double kappa = 0;                         // edge slope of the window
  double q = 0;                             // e^(-pi/gamma)
  double lambda = 0;                        // mu + 1 + c
  double two_c = 0, two_mmu = 0;            // 2^c, 2^(-mu)
  double xlo = 0, xhi = 0;                  // range limits
  double B = 0;                             // middle-range frequency step
  int n = 0;                                // number of window samples
  double gamma_mu1 = 0;                     // Gamma(mu + 1)
  std::array<cd, kLowerPoles> lower{};      // E-_j, j = 1..15
  std::array<cd, kUpperPoles> upper{};      // E+_j, j = 1..25
  std::array<cd, kMaxSamples> gsamp{};      // G_k, k = 0..199
  std::array<double, kMaxSamples> wsamp{};  // V_k, k = 0..199
  std::array<double, kEtaTerms> eta{};      // eta_0..eta_14
  double eps = 1e-20;
};

DesignState g;
double g_exp_floor = -300.0;
std::mutex g_init_mutex;

double rexp(double x) { return SREXP(std::max(x, g_exp_floor)); }
// Below the floor the phase is dropped as well, leaving a tiny positive real number.
cd cexp_(cd z) { return SCEXP(z.real() < g_exp_floor ? cd(g_exp_floor, 0.0) : z); }

// Gamma(a) for real a > 0 by Stirling's series after a shift of 10.
double real_gamma(double a) {
  // The series is accurate only for large arguments, so small ones are moved up by 10 and the
  // result is divided by a(a+1)...(a+9). For a = 2, Gamma(12) = 39916800 is divided by 2*3*...*11
  // = 39916800, giving 1.
  const bool shift = a <= 10.0;
  const double z = shift ? a + 10.0 : a;
  double lng = 0.5 * std::log(2.0 * kPi) + (z - 0.5) * std::log(z) - z;
  double zp = z;  // z^(1-2k)
  for (int k = 0; k < 7; ++k) {
    lng += kStirling[k] / zp;
    zp *= z * z;
  }
  double gm = rexp(lng);
  if (shift)
    for (int k = 0; k < 10; ++k) gm /= (a + k);
  return gm;
}

// True when the series term is small against the partial sum.
bool converged(cd term, cd sum, double eps) { return std::abs(term) <= eps * std::abs(sum); }

// Window-pole series  sum_j exp(E_j + sgn 2 beta (j-1) y) / (1 - rho sigma^(j-1)),
// with rho = 0 for the plain series.
cd pole_series(const cd* poles, int count, double sgn, double y, cd rho, double sigma) {
  // The terms shrink with j when sgn * y is negative, so callers pass y < 0 with the lower poles
  // and y > 0 with the upper ones. The divisor sums a geometric series of periodic images in
  // closed form.
  cd sum = 0.0;
  double sig = 1.0;
  for (int j = 1; j <= count; ++j) {
    cd t = cexp_(poles[j - 1] + sgn * 2.0 * g.beta * (j - 1) * y);
    if (rho != cd(0.0)) t /= (1.0 - rho * sig);
    sum += t;
    sig *= sigma;
    if (j >= 2 && converged(t, sum, g.eps)) break;
  }
  return sum;
}

// Sum of the gamma-pole residues minus that of the lower window poles. It needs y < 0, which makes
// both series decay.
double low_range(double x) {
  const double y = x - kLn2;
  double seta = g.eta[0];
  for (int k = 1; k < kEtaTerms; ++k) {
    const double t = g.eta[k] * rexp(2.0 * k * y);
    seta += t;
    if (std::abs(t) <= g.eps * std::abs(seta)) break;
  }
  const cd sm = pole_series(g.lower.data(), kLowerPoles, 1.0, y, 0.0, 0.0);
  const cd ph = cexp_(cd(0.0, 2.0 * kPi * g.Nf * y));
  return g.two_mmu / g.gamma_mu1 * rexp(g.lambda * x) * seta -
         2.0 * g.gamma * g.two_c * rexp(g.beta * y) * (ph * sm).imag();
}

// Above the middle range only the upper window poles contribute, damped by e^(-beta y).
double high_range(double x) {
  const double y = x - kLn2;
  const cd sp = pole_series(g.upper.data(), kUpperPoles, -1.0, y, 0.0, 0.0);
  const cd ph = cexp_(cd(0.0, 2.0 * kPi * g.Nf * y));
  return 2.0 * g.gamma * g.two_c * rexp(-g.beta * y) * (ph * sp).imag();
}

}  // namespace

double set_design_exponent_floor(double floor) {
  const double old = g_exp_floor;
  g_exp_floor = floor;
  // The tables in g were built through rexp with the old floor, so they must not be reused.
  // Filters already in the store keep their coefficients.
  g.first = true;  // force a fresh set-up with the new floor
  return old;
}

cd GAMQLN(cd z, double mu, double c) {
  const cd ipz = cd(0.0, kPi) * z;
  const cd A = (mu + 1.0 + c) / 2.0 - ipz;
  const cd Bp = (mu + 1.0 - c) / 2.0 + ipz;
  int m = 0;
  const double pr = kPi * z.real();
  // Stirling's series needs |argument| of about 12.75 or more (162.5625 = 12.75^2). If the
  // imaginary part pr does not reach that alone, m raises the real part. X is whichever of A and
  // Bp has the smaller real part, so the other is then large enough too. For mu = 1, c = 0, z = 0:
  // r = 12.75, X = 1, m = 12, and both arguments become 13.
  if (std::abs(pr) < 12.75) {
    const double r = std::sqrt(162.5625 - pr * pr);
    const cd X = (c / (2.0 * kPi) + z.imag() > 0.0) ? Bp : A;
    m = X.real() >= r ? 0 : static_cast<int>(r - X.real()) + 1;
  }
  if (std::abs(Bp.real() + m) < 1.0) ++m;
  const cd Am = A + double(m), Bm = Bp + double(m);
  const cd lnA = std::log(Am);
  // Difference of the two leading Stirling parts, arranged so that the ln(2 pi)/2 terms cancel.
  cd L = (Am - Bm) * (lnA - 1.0) + (Bm - 0.5) * std::log(Am / Bm);
  cd pa = Am, pb = Bm;  // Am^(1-2k), Bm^(1-2k) by repeated division
  const cd a2 = Am * Am, b2 = Bm * Bm;
  for (int k = 0; k < 7; ++k) {
    L += kStirling[k] * (1.0 / pa - 1.0 / pb);
    pa *= a2;
    pb *= b2;
  }
  // Undoes the shift with Gamma(A) = Gamma(A + m) / (A(A+1)...(A+m-1)), and likewise for Bp, which
  // puts the Bp factors in the numerator.
  if (m > 0) {
    cd prod = 1.0;
    for (int j = 0; j < m; ++j) prod = prod * (Bp + double(j)) / (A + double(j));
    L += std::log(prod);
  }
  double im = L.imag();
  // Whole turns do not change e^L, so the phase is first cut to within one turn, then moved into
  // (-pi, pi].
  im -= kTwoPiLit * std::trunc(im / kTwoPiLit);
  while (im > kPi) im -= kTwoPiLit;
  while (im <= -kPi) im += kTwoPiLit;
  return {L.real(), im};
}

// The window's denominator vanishes at Nf -+ i (j - 0.5) u, hence the arguments used here. FILCOA
// must have stored Nf, u, B, n, delta and kappa first.
void ARRAYS() {
  for (int j = 1; j <= kLowerPoles; ++j) g.lower[j - 1] = GAMQLN(cd(g.Nf, -(j - 0.5) * g.u), g.mu, g.c);
  for (int j = 1; j <= kUpperPoles; ++j) g.upper[j - 1] = GAMQLN(cd(g.Nf, (j - 0.5) * g.u), g.mu, g.c);
  for (int k = 1; k < g.n; ++k) g.gsamp[k] = GAMQLN(cd(k * g.B, 0.0), g.mu, g.c);
  // At zero frequency the denominator's argument is (mu + 1 - c)/2, which is 0 for the cosine
  // filter (-1/2, 1/2). The huge negative real part then makes cexp_ return its floor value,
  // practically zero.
  if (g.mu + 1.0 - g.c < double(1e-12f))
    g.gsamp[0] = cd(-1e35, 0.0);  // 1/Gamma at its pole: no zero-frequency sample
  else g.gsamp[0] = GAMQLN(cd(0.0, 0.0), g.mu, g.c);
  // Low-range series: eta_k = w^(theta_k) l_k, l_k the power-series factors of J_mu.
  const double q2 = g.q * g.q;
  // The window taken at the imaginary frequency of a gamma pole, where its two exponentials
  // combine into a cosine.
  auto what = [&](double theta) { return (1.0 - q2) * g.delta / (1.0 + 2.0 * g.q * std::cos(theta) + q2); };
  double ell = 1.0;
  double fac = g.lambda / (2.0 * kPi);
  g.eta[0] = what(g.kappa * fac);
  for (int k = 1; k < kEtaTerms; ++k) {
    // For mu = 1 this runs 1, -1/2, 1/12.
    ell = -ell / (k * (g.mu + k));
    fac += kInvPi;
    g.eta[k] = what(g.kappa * fac) * ell;
  }
  const double num = (1.0 - rexp(-2.0 * kPi / g.gamma)) * g.delta;
  for (int k = 0; k < g.n; ++k) {
    const double f = k * g.B;
    // Close to delta inside the pass band and about delta/2 at f = Nf.
    g.wsamp[k] = num / ((1.0 + rexp(g.kappa * (f - g.Nf))) * (1.0 + rexp(-g.kappa * (f + g.Nf))));
  }
}

double FILMID(double x) {
  const double y = x - kLn2;
  const double B = g.B;
  // Trapezoidal sum with step B over the window samples.
  cd s = 0.5 * g.wsamp[0] * cexp_(g.gsamp[0]);
  // Up to the Nyquist frequency a single small term must not end the sum.
  const int always = static_cast<int>(g.Nf / B) + 1;  // terms k = 0 .. always-1 without test
  for (int k = 1; k < g.n; ++k) {
    const cd t = g.wsamp[k] * cexp_(g.gsamp[k] + cd(0.0, 2.0 * kPi * k * B * y));
    s += t;
    if (k >= always && converged(t, s, g.eps)) break;
  }
  // Negative frequencies give the complex conjugates, so the real part is doubled; that is why
  // sample 0 entered with weight one half.
  const double T = 2.0 * B * g.two_c * s.real();

  // Images of the gamma-pole series below x.
  const double r1 = rexp(-g.lambda / B), r2 = rexp(-2.0 / B);
  double sl = g.eta[0] / (1.0 - r1);
  double r2k = 1.0;
  for (int k = 1; k < kEtaTerms; ++k) {
    r2k *= r2;
    const double t = g.eta[k] * rexp(2.0 * k * (y - 1.0 / B)) / (1.0 - r1 * r2k);
    sl += t;
    if (std::abs(t) <= g.eps * std::abs(sl)) break;
  }
  const double Ilo = g.two_mmu / g.gamma_mu1 * rexp(g.lambda * x) * r1 * sl;

  const double sigma = rexp(-2.0 * g.beta / B);
  const cd ph = cexp_(cd(0.0, 2.0 * kPi * g.Nf * y));
  const cd rhom = cexp_(cd(-g.beta / B, -2.0 * kPi * g.Nf / B));
  const cd rhop = cexp_(cd(-g.beta / B, 2.0 * kPi * g.Nf / B));
  // Images of the lower window-pole series below x, of the upper one above x.
  const cd sm = pole_series(g.lower.data(), kLowerPoles, 1.0, y - 1.0 / B, rhom, sigma);
  const cd sp = pole_series(g.upper.data(), kUpperPoles, -1.0, y + 1.0 / B, rhop, sigma);
  const double Ipole = 2.0 * g.gamma * g.two_c * rexp(g.beta * y) * (rhom * ph * sm).imag();
  const double Ihi = 2.0 * g.gamma * g.two_c * rexp(-g.beta * y) * (rhop * ph * sp).imag();
  // The images below x follow low_range, gamma part minus pole part, so subtracting them gives
  // -Ilo + Ipole. Those above x follow high_range and are subtracted whole.
  return T - Ilo + Ipole - Ihi;
}

double FILCOA(double mu, double c, int P, double Nf, double gamma, double eps, int flag, double s, double x) {
  const double nf = P != 0 ? P / kLn100 : Nf;
  const double gm = flag == 1 ? 1.0 / (s * kPi * 2.0 * nf) : gamma;
  // Not part of the set-up test: eps only stops the series during evaluation, and no table depends
  // on it.
  g.eps = eps;
  // The tables do not depend on x, so consecutive abscissae of one filter share a single set-up.
  if (g.first || std::abs(mu - g.mu) > 1e-6 || std::abs(c - g.c) > 1e-6 || std::abs(nf - g.Nf) > 1e-6 ||
      std::abs(gm - g.gamma) > 1e-6) {
    g.first = false;
    g.mu = mu;
    g.c = c;
    g.Nf = nf;
    g.gamma = gm;
    g.delta = 0.5 / nf;
    g.beta = 2.0 * kPi * nf * gm;
    g.u = 2.0 * nf * gm;
    g.kappa = kPi / (nf * gm);
    g.q = rexp(-kPi / gm);
    g.lambda = mu + 1.0 + c;
    g.two_c = rexp(c * kLn2);
    g.two_mmu = rexp(-mu * kLn2);
    g.xlo = kLn2 - g.delta;
    g.xhi = 4.0 + 0.1 * nf + g.delta;
    // Counts the grid abscissae in the middle range, so the period 1/B spans exactly M steps. For
    // P = 10 the limits are 0.463 and 4.447, M = 19 - 2 = 17 and B = 0.2555.
    const int M = static_cast<int>(g.xhi / g.delta) - static_cast<int>(g.xlo / g.delta);
    g.B = 1.0 / (g.delta * M);
    // The last sample lies near f = Nf (1 + 36.85 gamma/pi), where the window has dropped to about
    // e^-36.85 = 1e-16. The run-time filter gets n = 24.
    g.n = static_cast<int>((36.85 * gm / kPi + 1.0) * nf / g.B) + 1;
    if (g.n > kMaxSamples) g.n = kMaxSamples;  // guard: the window is then cut at its tail
    g.gamma_mu1 = real_gamma(mu + 1.0);
    g.lower.fill(0.0);
    g.upper.fill(0.0);
    g.gsamp.fill(0.0);
    g.wsamp.fill(0.0);
    g.eta.fill(0.0);
    // Last step of the set-up, since it reads the values stored above.
    ARRAYS();
  }
  if (x - g.xlo <= 0.0) return low_range(x);
  if (x >= g.xhi) return high_range(x);
  return FILMID(x);
}

void INITHANKELFILTERS() {
  // Taken before the count is tested, so a second caller waits for the design and then returns
  // without repeating it.
  std::lock_guard<std::mutex> lock(g_init_mutex);
  if (NHankelFilters > 0) return;
  g = DesignState{};
  const double mu = 1.0, c = 0.0, s = 0.5;
  const int P = 10;
  const double nf = 10.0 / kLn100;
  THANKELFILTER f;
  f.Order = mu;
  f.ArgumentPower = c;
  f.CutoffSteepness = s;
  f.PointsPerDecade = P;
  f.FirstIndex = -200;
  f.LastIndex = 130;
  f.Coefficients.resize(331);
  for (int l = 0; l <= 330; ++l) {
    // Element l holds index l - 200, so l = 200 is x = 0.
    const double x = (l - 200) * (0.5 / nf);
    f.Coefficients[l] = FILCOA(mu, c, P, nf, 1.0 / (kPi * s * 2.0 * nf), 1e-20, 1, s, x);
  }
  HankelFilterStore.push_back(std::move(f));
  NHankelFilters = static_cast<int>(HankelFilterStore.size());
}

const THANKELFILTER* GETHANKELFILTER(double order, double argumentPower, double steepness,
                                     int pointsPerDecade) {
  if (NHankelFilters == 0) MERROR::FATALERROR("Hankel Filters have not been calculated", 1);
  // Equality is exact, so callers must pass the very values stored with the filter, such as 0.5
  // for the steepness.
  for (const THANKELFILTER& f : HankelFilterStore)
    if (f.Order == order && f.ArgumentPower == argumentPower && f.CutoffSteepness == steepness &&
        f.PointsPerDecade == pointsPerDecade)
      return &f;
  return nullptr;
}

}  // namespace MHANKFILT
