// Pieces of the sheet solver's Hankel transforms: the 92-point J0/J1 filter,
// the TE and TM reflection coefficients of the two-layer sheet host (an
// overburden of thickness d over the basement that holds the sheets, insulating
// air above) seen from the basement, and the clamped complex exponential of all
// sheet kernels. Time factor exp(+i omega t).
#pragma once

#include <algorithm>
#include <array>
#include <complex>
#include <span>

#include "sheets/sheetstate.hpp"

namespace RESTMODSHEET {

inline constexpr int kHankelN = sheets::kHankelPoints;
inline constexpr int kHankelShift = 54;  // point k sits at lambda r = 10^((k - 54)/10)

// Filter rule, nu = 0, 1:
//   int_0^inf K(lambda) J_nu(lambda r) dlambda
//     = (1/r) sum_k kHankelWeights[k-1][nu] K(10^((k - kHankelShift)/10) / r),
// ten points per decade. The weights are single-precision constants widened to
// double; [k-1][0] is the J0 weight and [k-1][1] the J1 weight of point k.
inline constexpr std::array<std::array<double, 2>, kHankelN> kHankelWeights{{
    {double(1.154026e-06f), double(2.930619e-12f)},    // 1
    {double(1.452833e-06f), double(4.522038e-12f)},    // 2
    {double(1.829008e-06f), double(7.361382e-12f)},    // 3
    {double(2.302585e-06f), double(1.135885e-11f)},    // 4
    {double(2.898783e-06f), double(1.849096e-11f)},    // 5
    {double(3.649351e-06f), double(2.853213e-11f)},    // 6
    {double(4.594261e-06f), double(4.644718e-11f)},    // 7
    {double(5.783832e-06f), double(7.166948e-11f)},    // 8
    {double(7.281413e-06f), double(1.1667e-10f)},      // 9
    {double(9.166757e-06f), double(1.800256e-10f)},    // 10
    {double(1.154026e-05f), double(2.930619e-10f)},    // 11
    {double(1.452833e-05f), double(4.522038e-10f)},    // 12
    {double(1.829008e-05f), double(7.361382e-10f)},    // 13
    {double(2.302585e-05f), double(1.135885e-09f)},    // 14
    {double(2.898783e-05f), double(1.849096e-09f)},    // 15
    {double(3.649352e-05f), double(2.853213e-09f)},    // 16
    {double(4.594261e-05f), double(4.644718e-09f)},    // 17
    {double(5.783833e-05f), double(7.166948e-09f)},    // 18
    {double(7.281411e-05f), double(1.1667e-08f)},      // 19
    {double(9.166759e-05f), double(1.800256e-08f)},    // 20
    {double(1.154026e-04f), double(2.930619e-08f)},    // 21
    {double(1.452834e-04f), double(4.522038e-08f)},    // 22
    {double(1.829007e-04f), double(7.361381e-08f)},    // 23
    {double(2.302586e-04f), double(1.135885e-07f)},    // 24
    {double(2.898779e-04f), double(1.849095e-07f)},    // 25
    {double(3.649354e-04f), double(2.853212e-07f)},    // 26
    {double(4.59425e-04f), double(4.644716e-07f)},     // 27
    {double(5.783834e-04f), double(7.166942e-07f)},    // 28
    {double(7.281377e-04f), double(1.166699e-06f)},    // 29
    {double(9.166748e-04f), double(1.800252e-06f)},    // 30
    {double(1.154015e-03f), double(2.93061e-06f)},     // 31
    {double(1.452826e-03f), double(4.522015e-06f)},    // 32
    {double(1.828968e-03f), double(7.361325e-06f)},    // 33
    {double(2.302545e-03f), double(1.13587e-05f)},     // 34
    {double(2.89864e-03f), double(1.849059e-05f)},     // 35
    {double(3.649167e-03f), double(2.853122e-05f)},    // 36
    {double(4.593733e-03f), double(4.64449e-05f)},     // 37
    {double(5.783032e-03f), double(7.166375e-05f)},    // 38
    {double(7.279415e-03f), double(1.166557e-04f)},    // 39
    {double(9.163407e-03f), double(1.799894e-04f)},    // 40
    {double(1.153257e-02f), double(2.929711e-04f)},    // 41
    {double(1.451458e-02f), double(4.519758e-04f)},    // 42
    {double(1.826012e-02f), double(7.355654e-04f)},    // 43
    {double(2.29701e-02f), double(1.134446e-03f)},     // 44
    {double(2.887026e-02f), double(1.845483e-03f)},    // 45
    {double(3.626918e-02f), double(2.844143e-03f)},    // 46
    {double(4.54794e-02f), double(4.621947e-03f)},     // 47
    {double(5.694082e-02f), double(7.109806e-03f)},    // 48
    {double(7.098731e-02f), double(1.152369e-02f)},    // 49
    {double(8.809954e-02f), double(1.764345e-02f)},    // 50
    {double(1.082239e-01f), double(2.840762e-02f)},    // 51
    {double(1.312505e-01f), double(4.297706e-02f)},    // 52
    {double(1.550557e-01f), double(6.803326e-02f)},    // 53
    {double(1.763715e-01f), double(9.978459e-02f)},    // 54
    {double(1.856277e-01f), double(1.510705e-01f)},    // 55
    {double(1.69778e-01f), double(2.035406e-01f)},     // 56
    {double(1.034052e-01f), double(2.712354e-01f)},    // 57
    {double(-3.025832e-02f), double(2.760739e-01f)},   // 58
    {double(-2.275744e-01f), double(2.16692e-01f)},    // 59
    {double(-3.621732e-01f), double(-7.837237e-02f)},  // 60
    {double(-2.055004e-01f), double(-3.406756e-01f)},  // 61
    {double(3.373949e-01f), double(-3.606937e-01f)},   // 62
    {double(3.176899e-01f), double(5.130245e-01f)},    // 63
    {double(-5.137622e-01f), double(-5.947247e-02f)},  // 64
    {double(3.091303e-01f), double(-1.951171e-01f)},   // 65
    {double(-1.267576e-01f), double(1.992356e-01f)},   // 66
    {double(4.619679e-02f), double(-1.385216e-01f)},   // 67
    {double(-1.809687e-02f), double(8.793209e-02f)},   // 68
    {double(8.35426e-03f), double(-5.506971e-02f)},    // 69
    {double(-4.473683e-03f), double(3.456378e-02f)},   // 70
    {double(2.619748e-03f), double(-2.175272e-02f)},   // 71
    {double(-1.601714e-03f), double(1.371003e-02f)},   // 72
    {double(9.977178e-04f), double(-8.646564e-03f)},   // 73
    {double(-6.262758e-04f), double(5.454628e-03f)},   // 74
    {double(3.943388e-04f), double(-3.441389e-03f)},   // 75
    {double(-2.486064e-04f), double(2.171307e-03f)},   // 76
    {double(1.568086e-04f), double(-1.369986e-03f)},   // 77
    {double(-9.892663e-05f), double(8.64399e-04f)},    // 78
    {double(6.241524e-05f), double(-5.453979e-04f)},   // 79
    {double(-3.938054e-05f), double(3.441225e-04f)},   // 80
    {double(2.484724e-05f), double(-2.171266e-04f)},   // 81
    {double(-1.567749e-05f), double(1.369976e-04f)},   // 82
    {double(9.891817e-06f), double(-8.643964e-05f)},   // 83
    {double(-6.241312e-06f), double(5.453972e-05f)},   // 84
    {double(3.938001e-06f), double(-3.441224e-05f)},   // 85
    {double(-2.48471e-06f), double(2.171265e-05f)},    // 86
    {double(1.567746e-06f), double(-1.369976e-05f)},   // 87
    {double(-9.891809e-07f), double(8.643963e-06f)},   // 88
    {double(6.241309e-07f), double(-5.453972e-06f)},   // 89
    {double(-3.938e-07f), double(3.441224e-06f)},      // 90
    {double(2.48471e-07f), double(-2.171265e-06f)},    // 91
    {double(1.567746e-07f), double(1.369976e-06f)},    // 92
}};

// Loads kHankelN, kHankelShift and kHankelWeights into the thread's SHEETSTATE.
void HFILTER();

// exp(z) with the real part a = |Re z| clamped: 0 for a > 70, 1 + z for
// a <= 1e-7 (first-order expansion, both parts), exp(z) between.
std::complex<double> CEXPCSHEET(std::complex<double> z);

// TE reflection coefficient seen from the basement: with ra = (u1 - lambda)/(u1 +
// lambda), rb = (u2 - u1)/(u2 + u1) and e = CEXPCSHEET(-2 d u1),
//   R = (rb + ra e)/(1 + ra rb e), and R = ra for d < r4(1e-7) (no overburden).
// lambda: horizontal wavenumber, 1/m; u1, u2 = sqrt(lambda^2 + i omega mu0/rho) of
// the overburden and the basement (principal roots), 1/m; d: overburden, m.
void RTESHEET(std::complex<double>& R, double lambda, std::complex<double> u1, std::complex<double> u2,
              double d);

// TM reflection coefficient seen from the basement: with r = (rho1 u1 - rho2 u2)/
// (rho1 u1 + rho2 u2) and e = CEXPCSHEET(-2 d u1), R = (r + e)/(1 + r e), and R = 1
// for d < r4(1e-7). rho1, rho2: overburden and basement resistivities, Ohm m.
void RTMSHEET(std::complex<double>& R, std::complex<double> u1, std::complex<double> u2, double rho1,
              double rho2, double d);

// Natural cubic spline of the complex table Y[0..N-1] on the index nodes 1..N
// (unit spacing). C is (3, N) column-major, node i (1-based) at C[3(i-1) ..]:
//   C(1, i) = M(i)/6, M the second derivative in the index, M(1) = M(N) = 0;
//   C(2, i) = Y(i+1) - Y(i) - C(1, i+1) + C(1, i), i < N (C(2, N) not set);
//   C(3, i) = Y(i) - C(1, i), i < N; C(3, N) = Y(N).
// On interval i with t in [0, 1]:
//   S(t) = C(1, i+1) t^3 + C(2, i) t + C(3, i) + C(1, i) (1 - t)^3.
// N = 2 gives the line; N = 1 sets only C(1, 1) = 0 and C(3, 1) = Y(1).
void SPLIN1(int N, const std::complex<double>* Y, std::complex<double>* C);

// The spline of SPLIN1 at the single-precision abscissa X, the nodes 1..N
// equally spaced from X1 to X2 (h = (X2 - X1)/(N - 1), single precision).
// Below X1 and from X2 on, the straight line with the end slope C(2, 1) or
// C(2, N - 1): S = C(3, 1) + C(2, 1) (X - X1)/h, S = C(3, N) + C(2, N-1) (X - X2)/h.
// Inside, the interval is the truncated (X - X1)/h, held at most N - 1 so that
// rounding just below X2 never reads past the table. N >= 2.
std::complex<double> SPLIN2(int N, float X, float X1, float X2, const std::complex<double>* C);

// SPLIN2 in two steps, for several splines on one abscissa: where X falls (the
// interval, or a straight end line with its offset d), then the value.
struct TSPLINEPOS {
  int Where = 0;         // -1 below X1, 1 from X2 on, 0 inside
  int I = 1;             // interval (inside), 1-based
  double T = 0, T1 = 0;  // t and 1 - t (inside), or d and 0 (end lines)
};
inline TSPLINEPOS spline_position(int N, float X, float X1, float X2) {
  const float h = (X2 - X1) / static_cast<float>(N - 1);
  if (X < X1) return {-1, 1, static_cast<double>((X - X1) / h), 0.0};
  if (X >= X2) return {1, N - 1, static_cast<double>((X - X2) / h), 0.0};
  const float u = (X - X1) / h;
  const int k = std::min(static_cast<int>(u), N - 2);
  const float t = (u + 1.0f) - static_cast<float>(k + 1);
  return {0, k + 1, static_cast<double>(t), static_cast<double>(1.0f - t)};
}
inline std::complex<double> spline_value(const std::complex<double>* C, const TSPLINEPOS& p) {
  auto c = [C](int j, int i) { return C[3 * (i - 1) + (j - 1)]; };
  if (p.Where < 0) return c(3, 1) + p.T * c(2, 1);
  if (p.Where > 0) return c(3, p.I + 1) + p.T * c(2, p.I);
  return c(1, p.I + 1) * (p.T * p.T * p.T) + c(2, p.I) * p.T + c(3, p.I) + c(1, p.I) * (p.T1 * p.T1 * p.T1);
}

// The frame of sheet s (0-based) in the global x, y, z (z down) frame:
// strike e_s = (cS, sS, 0), dip e_d = (-sS cD, cS cD, sD), normal e_n = (sS sD,
// -cS sD, cD), the products of two factors rounded to single precision.
struct TSHEETFRAME {
  std::array<double, 3> es, ed, en;
};
TSHEETFRAME sheet_frame(const SHEETSTATE& S, int s);

// Whole-space part of the coupling of a uniform unit current density in a
// rectangular source cell with a field point, by Simpson's rule over NS (even)
// intervals per direction. X, Y, Z: source-cell centre minus field point, m
// (global frame, z down); A, B: cell width along strike and height down dip, m;
// IField, ISource: the sheets (1-based) of the field point and of the cell;
// Gamma: propagation constant of the whole space, 1/m. With (u', v', w) the
// local coordinates of a cell point seen from the field point (source frame),
// Q its global vector, R = |Q| and e_s, e_d the field sheet's directions:
//   E0  = (1/4pi) int int f(R) du'dv',  f = (exp(-Gamma R) - delta)/R (-Gamma below R 1e-8),
//   Fsu = (1/4pi) int [Q.e_s G(R)]_{u'=U1}^{U2} dv',  Fdu the same with e_d,
//   Fsv = (1/4pi) int [Q.e_s G(R)]_{v'=V1}^{V2} du',  Fdv the same with e_d,
//   G = (exp(-Gamma R)(1 + Gamma R) - delta)/R^3.
// delta = 1 on the field point's own sheet, at every distance and frequency:
// the static parts 1/R and Q/R^3 are then subtracted from the integrands and
// added back in closed form from the four corners (exact for w = 0); delta = 0
// on another sheet. Positions, R and
// the frame products are single precision, as the coupling has always used;
// sums and exponentials double. Units: E0 in m, the F in 1/m. No checks.
void CORIGE(double X, double Y, double Z, double A, double B, int IField, int ISource,
            std::complex<double> Gamma, std::complex<double>& E0, std::complex<double>& Fsu,
            std::complex<double>& Fsv, std::complex<double>& Fdu, std::complex<double>& Fdv, int NS);

// The same with the frames of the field and the source sheet given (the
// coupling's inner threads pass those of the thread that opened the region).
void CORIGE(double X, double Y, double Z, double A, double B, const TSHEETFRAME& Field,
            const TSHEETFRAME& Source, bool SameSheet, std::complex<double> Gamma, std::complex<double>& E0,
            std::complex<double>& Fsu, std::complex<double>& Fsv, std::complex<double>& Fdu,
            std::complex<double>& Fdv, int NS);

// Simpson weight of node k (0-based) of a rule of n (even) intervals: 1 at the
// ends, 4 at odd k, 2 at the other even k.
inline int simpson_weight(int k, int n) { return (k == 0 || k == n) ? 1 : (k % 2 == 1 ? 4 : 2); }

// Solves the factorised sheet system A X = B for the NTx columns of SheetRHS
// (LdSystem x NTx, column-major) into SheetSolution (same shape). With
// SheetLapackLU set the factors and pivots are those of zgetrf_ and one zgetrs_
// call solves all columns (SheetRHS is overwritten with the solution as well);
// otherwise the pivots p are a row permutation: row p(i) of CouplingLU holds row
// i of the unit lower factor (columns 1..i-1) and the upper factor (i..n), and
// SheetRHS is left as it is. No checks: a zero pivot propagates. NTx = 0 writes
// nothing.
void SOLVEALLREC(int LdSystem, int NUnknown, std::span<const std::complex<double>> CouplingLU,
                 std::span<const int> CouplingPivots, int NTx, std::span<std::complex<double>> SheetRHS,
                 std::span<std::complex<double>> SheetSolution);

}  // namespace RESTMODSHEET
