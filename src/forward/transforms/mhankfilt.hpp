// Analytic design of digital Hankel (and cosine/sine) filters.
//
// A filter of Bessel order mu and argument power c with P points per decade
// approximates
//     integral_0^inf K(lambda) * (lambda r)^c * J_mu(lambda r) dlambda
//         ~ (1/r) * sum_n a_n * K(10^(n/P) / r)
// i.e. it samples the convolution kernel h(t) = e^((1+c) t) * J_mu(e^t) of the
// transform written in the logarithmic variable t = ln(lambda r). Coefficient n
// belongs to the abscissa x_n = n * Delta, Delta = ln(10)/P.
//
// The coefficient a(x) is the inverse Fourier integral of the analytic transfer
// function of h (a ratio of gamma functions), band-limited by a smooth window
// with edges at the Nyquist frequency N_f = 1/(2 Delta):
//     a(x) = 2^c * int W(f) e^(L(f)) e^(i 2 pi f (x - ln 2)) df,
//     L(f) = lnGamma((mu+1+c)/2 - i pi f) - lnGamma((mu+1-c)/2 + i pi f),
//     W(f) = Delta (1 - e^(-2 pi/gamma)) / ((1 + e^(kappa (f - N_f))) (1 + e^(-kappa (f + N_f)))).
// It is evaluated in closed form: by the residue series of the gamma poles and
// of the window poles for small x, by the window-pole series for large x, and by
// a trapezoidal sum with its periodic images removed in between.
//
// Cosine and sine filters are the half-integer orders: sqrt(2/pi) cos(z) =
// sqrt(z) J_{-1/2}(z) and sqrt(2/pi) sin(z) = sqrt(z) J_{1/2}(z), so
// (mu, c) = (-1/2, 1/2) gives the cosine and (1/2, 1/2) the sine filter of
//     sqrt(2/pi) int_0^inf G(x) cos(x y) dx ~ (1/y) sum_j a_j G(10^(j/P) / y).
//
// The program designs one filter at run time (order 1, power 0, 10 per decade,
// steepness 0.5, indices -200..130) for the inverse-Laplace loop responses. The
// store is shared by all threads: INITHANKELFILTERS runs before the parallel
// regions (it is serialised by a lock, so a call from inside one is harmless);
// afterwards the store is only read. The design routines FILCOA, ARRAYS, FILMID
// keep their set-up in shared module data and must not run on several threads
// at once.
#pragma once

#include <complex>
#include <deque>
#include <vector>

namespace MHANKFILT {

// One designed filter.
struct THANKELFILTER {
  double Order = 0.0;                // Bessel order mu (-)
  double ArgumentPower = 0.0;        // power c of the argument (-)
  double CutoffSteepness = 0.0;      // steepness s of the window edge (-)
  int PointsPerDecade = 0;           // P (1/decade)
  int FirstIndex = 0;                // index of the first coefficient (-)
  int LastIndex = -1;                // index of the last coefficient (-)
  std::vector<double> Coefficients;  // (-), element n - FirstIndex is coefficient n

  // Coefficient of index n, FirstIndex <= n <= LastIndex.
  double coef(int n) const { return Coefficients[static_cast<std::size_t>(n - FirstIndex)]; }
};

// Store of designed filters; a deque keeps pointers to its records valid for the run.
extern std::deque<THANKELFILTER> HankelFilterStore;
extern int NHankelFilters;  // number of records in the store (0 = none designed yet)

// Designs the run-time filter (1.0, 0.0, 0.5, 10; indices -200..130) and appends
// it to the store. Returns at once when the store is not empty.
void INITHANKELFILTERS();

// The first stored filter whose order, argument power and steepness equal the
// requested values exactly and whose density equals pointsPerDecade; nullptr when
// none matches. Fatal "Hankel Filters have not been calculated" while the store is empty.
const THANKELFILTER* GETHANKELFILTER(double order, double argumentPower, double steepness,
                                     int pointsPerDecade);

// One filter coefficient at abscissa x (natural logarithm of the argument ratio).
//   mu, c : order and argument power
//   P     : points per decade; 0 = use Nf
//   Nf    : Nyquist frequency of the abscissae (1/(2 Delta)), used only when P = 0
//   gamma : window width, used only when flag != 1
//   eps   : relative tolerance of every series (the design uses 1e-20)
//   flag  : 1 = derive gamma from the steepness s: gamma = 1/(s pi 2 Nf)
//   s     : window steepness
// Re-runs the set-up (ARRAYS) when mu, c, Nf or gamma differ from the last set-up
// by more than 1e-6.
double FILCOA(double mu, double c, int P, double Nf, double gamma, double eps, int flag, double s, double x);

// Fills the pole, sample and series tables from the stored set-up values.
void ARRAYS();

// Log-gamma ratio L(z) = lnGamma((mu+1+c)/2 - i pi z) - lnGamma((mu+1-c)/2 + i pi z)
// by Stirling's series after an upward shift; imaginary part reduced to (-pi, pi].
std::complex<double> GAMQLN(std::complex<double> z, double mu, double c);

// The coefficient in the middle range x_lo < x < x_hi of the current set-up.
double FILMID(double x);

// Test and table-generation support: the lower bound applied to the argument of
// every real and complex exponential of the design before the clamped exponential
// (default -300, which is the clamp of SREXP/SCEXP itself; the stored legacy
// filter tables were computed with -100). Returns the previous value.
double set_design_exponent_floor(double floor);

}  // namespace MHANKFILT
