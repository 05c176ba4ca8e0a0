// Wavenumber integrals of a vertical dipole in a horizontally layered host.
#include "sheets/emhfsheet.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "numerics/gauss_legendre.hpp"

namespace EMHFSHEETMOD {

namespace {

using cd = std::complex<double>;

cd gexp(cd a) { return a.real() > -38.0 ? std::exp(a) : cd(0.0); }

// v to n significant decimal digits, cut off (truncate) or rounded.
double sig_digits(double v, int n, bool truncate) {
  char buf[64];
  if (!truncate) {
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, v);
    return std::strtod(buf, nullptr);
  }
  std::snprintf(buf, sizeof buf, "%.30e", v);  // the double's decimal expansion
  std::string s(buf);
  const std::size_t e = s.find('e');
  // "d.ddd...": keep the lead digit and n - 1 after the point.
  return std::strtod((s.substr(0, static_cast<std::size_t>(n) + 1) + s.substr(e)).c_str(), nullptr);
}

// Half-abscissae and half-weights of the positive nodes of the n-point rule,
// outermost first, to `digits` significant digits.
template <int M>
struct THALFRULE {
  std::array<double, M> X{}, W{};
  THALFRULE(int digits, bool truncate) {
    int j = 0;
    gauss_legendre::for_each_node(2 * M, [&](double x, double w) {
      if (j < M) {
        X[j] = sig_digits(x / 2, digits, truncate);
        W[j] = sig_digits(w / 2, digits, truncate);
      }
      ++j;
    });
  }
};

const THALFRULE<16>& rule32() {
  static const THALFRULE<16> r(10, true);
  return r;
}
const THALFRULE<8>& rule16() {
  static const THALFRULE<8> r(10, false);
  return r;
}
const THALFRULE<4>& rule8() {
  static const THALFRULE<4> r(7, false);
  return r;
}

template <int M>
cd gauss_rule(const THALFRULE<M>& r, double a, double b, Integrand f) {
  const double c = 0.5 * (a + b), w = b - a;
  cd sum = 0.0;
  for (int j = 0; j < M; ++j) {
    const cd hi = f(c + r.X[j] * w);
    const cd lo = f(c - r.X[j] * w);
    sum += r.W[j] * (hi + lo);
  }
  return w * sum;
}

// Euler transformation of the alternating tail t[0..49]; flag 0 when five
// successive terms fell below tol relative to the sum, else 1.
double euler_tail(const double* t, double tol, int& flag) {
  std::array<double, 15> E{};
  E[0] = t[0];
  int m = 1, small = 0;
  double T = 0.5 * t[0];
  for (int j = 2; j <= 50; ++j) {
    double x = t[j - 1];
    for (int i = 0; i < m; ++i) {
      const double old = E[static_cast<std::size_t>(i)];
      E[static_cast<std::size_t>(i)] = x;
      x = 0.5 * (x + old);
    }
    if (std::abs(x) < std::abs(E[static_cast<std::size_t>(m - 1)]) && m < 15) {
      E[static_cast<std::size_t>(m)] = x;
      ++m;
      x *= 0.5;
    }
    T += x;
    if (std::abs(x) <= tol * std::abs(T)) {
      if (++small == 5) {
        flag = 0;
        return T;
      }
    } else {
      small = 0;
    }
  }
  flag = 1;
  return T;
}

}  // namespace

TDIPOLEHOST& DipoleHost() {
  static thread_local TDIPOLEHOST h;
  return h;
}

void RTUD() {
  TDIPOLEHOST& H = DipoleHost();
  const int N = H.NHostLay, s = H.SrcLay, r = H.RecLay;
  std::array<cd, TDIPOLEHOST::kL>&U = H.WorkU, &Z = H.WorkZ, &T = H.WorkT, &TH = H.WorkTH;
  const bool mode1 = H.WaveMode == 1;
  for (int k = 1; k <= N; ++k) U[k] = H.LayU[k] / (mode1 ? H.LayAdm[k] : H.CommonImp);
  Z[0] = -H.AirU / (mode1 ? H.AirAdm : H.CommonImp);
  T[N] = U[N];
  if (N >= 2) {
    for (int k = 1; k <= N - 1; ++k) {
      H.LayExp[k] = gexp(-2.0 * H.LayThk[k] * H.LayU[k]);
      TH[k] = (1.0 - H.LayExp[k]) / (1.0 + H.LayExp[k]);
    }
    for (int k = 1; k <= s - 1; ++k) Z[k] = U[k] * (Z[k - 1] - U[k] * TH[k]) / (U[k] - Z[k - 1] * TH[k]);
    for (int k = N - 1; k >= s + 1; --k) T[k] = U[k] * (T[k + 1] + U[k] * TH[k]) / (U[k] + T[k + 1] * TH[k]);
  }
  H.RDown[N] = 0.0;
  auto RU = [&](int k) { return (U[k] + Z[k - 1]) / (U[k] - Z[k - 1]); };
  auto RD = [&](int k) { return (U[k] - T[k + 1]) / (U[k] + T[k + 1]); };
  if (r < s) {
    for (int k = std::max(r, 1); k <= s; ++k) H.RUp[k] = RU(k);
    if (s < N) H.RDown[s] = RD(s);
  } else if (r == s) {
    if (s == 0) {
      H.RSurf = (Z[0] + T[1]) / (Z[0] - T[1]);
    } else if (s == N) {
      H.RUp[N] = RU(N);
    } else {
      H.RUp[s] = RU(s);
      H.RDown[s] = RD(s);
    }
  } else {
    if (s >= 1) H.RUp[s] = RU(s);
    else H.RSurf = (Z[0] + T[1]) / (Z[0] - T[1]);
    for (int k = std::max(s, 1); k <= std::min(r, N - 1); ++k) H.RDown[k] = RD(k);
  }
}

void POTSS2(cd& Pot, double Scale) {
  const TDIPOLEHOST& H = DipoleHost();
  const int E = H.SrcLay, N = H.NHostLay, dc = H.DerivCode;
  const double z = H.RecZ, zs = H.SrcZ;
  const cd u = H.SrcU;
  // Signs of the terms A1..A4 and of the direct wave (z >= z', z < z') by DerivCode.
  static constexpr int kSign[4][6] = {
      {1, 1, 1, 1, 1, 1}, {-1, -1, 1, 1, -1, 1}, {-1, 1, 1, -1, 1, -1}, {1, -1, 1, -1, -1, -1}};
  const int* sg = kSign[dc - 1];
  cd I;
  if (E == 0) {
    I = H.RSurf * gexp((z + zs) * H.AirU);
  } else if (E == N) {
    I = double(sg[0]) * H.RUp[N] * gexp(-H.LayU[N] * (z + zs - 2.0 * H.LayTop[N]));
  } else {
    const double h = H.LayThk[E], t = H.LayTop[E], b = H.LayTop[E + 1];
    const cd A1 = gexp(-u * (z + zs - 2.0 * t)), A2 = gexp(-u * (2.0 * h + z - zs)),
             A3 = gexp(-u * (2.0 * b - z - zs)), A4 = gexp(-u * (2.0 * h - z + zs));
    const cd ru = H.RUp[E], rd = H.RDown[E];
    I = (ru * (double(sg[0]) * A1 + double(sg[1]) * rd * A2) +
         rd * (double(sg[2]) * A3 + double(sg[3]) * ru * A4)) /
        (1.0 - H.LayExp[E] * ru * rd);
  }
  const cd D = gexp(-u * std::abs(z - zs));
  const double sd = z >= zs ? sg[4] : sg[5];
  const cd factor = dc == 1 ? cd(1.0) : dc == 4 ? u * u : u;
  Pot = (I + sd * D) * Scale * factor;
}

void POTSR(cd& Pot, double Scale) {
  const TDIPOLEHOST& H = DipoleHost();
  const int s = H.SrcLay, r = H.RecLay, N = H.NHostLay, dc = H.DerivCode;
  const double z = H.RecZ, zs = H.SrcZ;
  cd K = s == 0 ? 1.0 + H.RSurf : (1.0 + H.RDown[s]) / (1.0 - H.LayExp[s] * H.RUp[s] * H.RDown[s]);
  for (int j = s + 1; j <= r; ++j) {
    if (j >= s + 2) K *= 1.0 + H.RDown[j - 1];
    if (j < N) K /= 1.0 + H.LayExp[j] * H.RDown[j];
  }
  cd P = 0.0;
  for (int j = s + 1; j <= r - 1; ++j) P += H.LayU[j] * H.LayThk[j];
  const double Ds = H.LayTop[s + 1] - zs, Dr = z - H.LayTop[r];
  const double Ds2 = s >= 1 ? H.LayThk[s] + (zs - H.LayTop[s]) : 0.0;
  const double Dr2 = r < N ? H.LayThk[r] + (H.LayTop[r + 1] - z) : 0.0;
  const cd us = H.SrcU, ur = H.RecU;
  auto E = [&](double a, double b) { return gexp(-us * a - P - ur * b); };
  // Signs of the direct, top-of-source, bottom-of-receiver and both terms.
  static constexpr int kSign[4][4] = {{1, 1, 1, 1}, {-1, -1, 1, 1}, {1, -1, 1, -1}, {-1, 1, 1, -1}};
  const int* sg = kSign[dc - 1];
  cd V = double(sg[0]) * E(Ds, Dr);
  if (r < N) V += double(sg[2]) * H.RDown[r] * E(Ds, Dr2);
  if (s >= 1) V += double(sg[1]) * H.RUp[s] * E(Ds2, Dr);
  if (s >= 1 && r < N) V += double(sg[3]) * H.RUp[s] * H.RDown[r] * E(Ds2, Dr2);
  const cd factor = dc == 1 ? cd(1.0) : dc == 2 ? ur : dc == 3 ? us : us * ur;
  Pot = V * K * Scale * factor;
}

void POTRS(cd& Pot, double Scale) {
  const TDIPOLEHOST& H = DipoleHost();
  const int s = H.SrcLay, r = H.RecLay, N = H.NHostLay, dc = H.DerivCode;
  const double z = H.RecZ, zs = H.SrcZ;
  const int kc = H.KernCode;
  const bool airForm = H.WaveMode == 1 && r == 0 &&
                       (kc == 1 || kc == 2 || kc == 5 || kc == 8 || kc == 9 || kc == 10 || kc == 11 ||
                        kc == 12);
  cd A = 1.0, B = 1.0;
  for (int k = r + 1; k <= s; ++k) {
    if (k == 1 && airForm)  // (1 + RUp(1)) / AirAdm
      A *= 2.0 * H.LayU[1] * H.RUp[1] / (H.LayU[1] * H.AirAdm - H.AirU * H.LayAdm[1]);
    else A *= 1.0 + H.RUp[k];
  }
  for (int j = std::max(r, 1); j <= s - 1; ++j) B *= 1.0 + H.LayExp[j] * H.RUp[j];
  if (s < N) B *= 1.0 - H.LayExp[s] * H.RUp[s] * H.RDown[s];
  const cd K = A / B;
  cd P = 0.0;
  for (int j = r + 1; j <= s - 1; ++j) P += H.LayU[j] * H.LayThk[j];
  const double Ds = zs - H.LayTop[s], Dr = H.LayTop[r + 1] - z;
  const double Ds2 = s < N ? H.LayThk[s] + (H.LayTop[s + 1] - zs) : 0.0;
  const double Dr2 = r >= 1 ? H.LayThk[r] + (z - H.LayTop[r]) : 0.0;
  const cd us = H.SrcU, ur = H.RecU;
  auto E = [&](double a, double b) { return gexp(-us * a - P - ur * b); };
  // Signs of the direct, top-of-receiver, bottom-of-source and both terms.
  static constexpr int kSign[4][4] = {{1, 1, 1, 1}, {1, -1, 1, -1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}};
  const int* sg = kSign[dc - 1];
  cd V = double(sg[0]) * E(Ds, Dr);
  if (r >= 1) V += double(sg[1]) * H.RUp[r] * E(Ds, Dr2);
  if (s < N) V += double(sg[2]) * H.RDown[s] * E(Ds2, Dr);
  if (r >= 1 && s < N) V += double(sg[3]) * H.RUp[r] * H.RDown[s] * E(Ds2, Dr2);
  const cd factor = dc == 1 ? cd(1.0) : dc == 2 ? ur : dc == 3 ? us : us * ur;
  Pot = V * K * Scale * factor;
}

void KERNA(cd& Value, double Lambda) {
  TDIPOLEHOST& H = DipoleHost();
  const double l2 = Lambda * Lambda;
  H.AirU = std::sqrt(l2 - H.AirK2);
  for (int k = 1; k <= H.NHostLay; ++k) H.LayU[k] = std::sqrt(l2 - H.LayK2[k]);
  H.SrcU = H.SrcLay == 0 ? H.AirU : H.LayU[H.SrcLay];
  H.RecU = H.RecLay == 0 ? H.AirU : H.LayU[H.RecLay];
  RTUD();
  static constexpr int kDeriv[13] = {4, 4, 1, 1, 3, 3, 3, 2, 2, 1, 2, 1, 1};
  static constexpr int kPower[13] = {1, 0, 1, 0, 2, 1, 0, 1, 0, 2, 2, 3, 2};
  H.DerivCode = kDeriv[H.KernCode - 1];
  const int p = kPower[H.KernCode - 1];
  const double scale = p == 0 ? 1.0 : p == 1 ? Lambda : p == 2 ? l2 : l2 * Lambda;
  cd pot;
  if (H.SrcLay == H.RecLay) POTSS2(pot, scale);
  else if (H.SrcLay < H.RecLay) POTSR(pot, scale);
  else POTRS(pot, scale);
  const double x = Lambda * H.BesselRadius;
  const double J = H.BesselOrder == 0 ? BESSELJ0(x) : BESSELJ1(x);
  Value = J * pot / H.SrcU;
}

double BESSELJ0(double x) {
  const double ax = std::abs(x);
  if (ax <= 3.0) {
    const double y = (x / 3.0) * (x / 3.0);
    return 1.0 + y * (-2.2499997 +
                      y * (1.2656208 + y * (-0.3163866 + y * (0.0444479 + y * (-0.0039444 + y * 0.00021)))));
  }
  const double y = 3.0 / ax;
  const double f0 = 0.79788456 +
                    y * (-0.00000077 +
                         y * (-0.0055274 +
                              y * (-0.00009512 + y * (0.00137237 + y * (-0.00072805 + y * 0.00014476)))));
  const double t0 = ax - 0.78539816 +
                    y * (-0.04166397 +
                         y * (-0.00003954 +
                              y * (0.00262573 + y * (-0.00054125 + y * (-0.00029333 + y * 0.00013558)))));
  return f0 * std::cos(t0) / std::sqrt(ax);
}

double BESSELJ1(double x) {
  const double ax = std::abs(x);
  double v;
  if (ax <= 3.0) {
    const double y = (x / 3.0) * (x / 3.0);
    v = ax * (0.5 + y * (-0.56249985 +
                         y * (0.21093573 +
                              y * (-0.03954289 + y * (0.00443319 + y * (-0.00031761 + y * 0.00001109))))));
  } else {
    const double y = 3.0 / ax;
    const double f1 = 0.79788456 +
                      y * (0.00000156 +
                           y * (0.01659667 +
                                y * (0.00017105 + y * (-0.00249511 + y * (0.00113653 + y * -0.00020033)))));
    const double t1 = ax - 2.35619449 +
                      y * (0.12499612 +
                           y * (0.0000565 +
                                y * (-0.00637879 + y * (0.00074348 + y * (0.00079824 + y * -0.00029166)))));
    v = f1 * std::cos(t1) / std::sqrt(ax);
  }
  return x < 0.0 ? -v : v;
}

const std::array<double, 100>& bessel_zeros(int order) {
  auto build = [](int nu) {
    std::array<double, 100> z{};
    const double mu = 4.0 * nu * nu;
    for (int m = 1; m <= 100; ++m) {
      const double beta = (m + 0.5 * nu - 0.25) * 3.141592653589793;
      double x = beta - (mu - 1.0) / (8.0 * beta);  // McMahon's first terms
      for (int it = 0; it < 50; ++it) {
        const double f = std::cyl_bessel_j(nu, x);
        const double df = nu == 0 ? -std::cyl_bessel_j(1, x) : std::cyl_bessel_j(0, x) - f / x;
        const double dx = f / df;
        x -= dx;
        if (std::abs(dx) < 1e-15 * x) break;
      }
      z[static_cast<std::size_t>(m - 1)] = x;
    }
    return z;
  };
  static const std::array<double, 100> z0 = build(0), z1 = build(1);
  return order == 0 ? z0 : z1;
}

cd DQG32(double a, double b, Integrand f) { return gauss_rule(rule32(), a, b, f); }
cd gauss16(double a, double b, Integrand f) { return gauss_rule(rule16(), a, b, f); }
cd gauss8(double a, double b, Integrand f) { return gauss_rule(rule8(), a, b, f); }

cd ZNINT(int code, int mode, int order, double rho, Integrand f, double tol, int& ierr, int& ieri) {
  TDIPOLEHOST& H = DipoleHost();
  H.KernCode = code;
  H.WaveMode = mode;
  H.BesselOrder = order;
  H.BesselRadius = rho;
  const std::array<double, 100>& zeros = bessel_zeros(order);
  const double div = std::max({1.0, rho, std::abs(H.SrcZ - H.RecZ)});
  std::array<double, 91> b{};
  for (int i = 1; i <= 90; ++i) b[static_cast<std::size_t>(i)] = zeros[static_cast<std::size_t>(i - 1)] / div;
  std::array<double, 90> R{}, M{};
  ierr = ieri = 1;
  double SR = 0, SM = 0, PR = 0, PM = 0;
  for (int n = 1; n <= 90; ++n) {
    const double lo = b[static_cast<std::size_t>(n - 1)], hi = b[static_cast<std::size_t>(n)];
    const cd I = n <= 20 ? DQG32(lo, hi, f) : n <= 30 ? gauss16(lo, hi, f) : gauss8(lo, hi, f);
    R[static_cast<std::size_t>(n - 1)] = I.real();
    M[static_cast<std::size_t>(n - 1)] = I.imag();
    SR += I.real();
    SM += I.imag();
    if (n < 35) continue;
    if (n == 40) PR = SR, PM = SM;
    if (std::abs(I.real() / SR) <= tol && std::abs(I.imag() / SM) < tol) {
      ierr = ieri = 0;
      return {SR, SM};
    }
  }
  const double TR = euler_tail(R.data() + 40, tol, ierr);
  const double TM = euler_tail(M.data() + 40, tol, ieri);
  return {PR + TR, PM + TM};
}

}  // namespace EMHFSHEETMOD
