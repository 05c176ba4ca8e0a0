// Independent reference for the electric field in the air (z <= 0, z down) of a
// horizontal electric dipole (1 A m along +x) at the origin on the surface of a
// layered earth, quasi-static air (u0 = lambda, no currents in the air), time
// factor e^{+iwt}, in long double.
//
// In the wavenumber domain (lambda, angle alpha) the dipole's current splits
// into its part along the wavenumber (cos alpha, TM) and across it (-sin alpha,
// TE). TE: E_t'' = u^2 E_t + i w mu0 J_t delta(z), E_t and E_t' continuous; in
// the air E_t = E_t(0) e^{lambda z}, so E_t(0) = -i w mu0 J_t / (lambda + Y),
// Y the admittance -E_t'/E_t at the top of the earth. TM: H_t = 0 in an
// insulating air and H_t(0+) = -J_k; the surface field along the wavenumber is
// E_k(0) = -J_k Z, Z the TM impedance E_k/H_t at the top of the earth, and in
// the air the potential field E_k(z) = E_k(0) e^{lambda z}, E_z = -i E_k. With
//     A = -Z e^{lambda z},  B = i w mu0 e^{lambda z} / (lambda + Y),
//     Ex = (1/4pi) int lambda [(A - B) J0 - cos 2phi (A + B) J2] dlambda,
//     Ey = -(1/4pi) sin 2phi int lambda (A + B) J2 dlambda,
//     Ez = (1/2pi) cos phi int lambda A J1 dlambda,
// (J_n of lambda rho), J2 through 2 J1 / x - J0. The top layer's static part
// of A, -(lambda / sigma1) e^{lambda z}, is transformed in closed form (the
// direct-current dipole over that half-space); the rest by the adaptive
// quadrature of hankel_reference.hpp, here for several integrands at once
// (every component and height at one radius share the kernel and the Bessel
// values). Both recursions carry Z - u/sigma and the like so that nothing
// cancels. A wire is the dipoles' sum along it (Gauss-Legendre).
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "forward/hankel_reference.hpp"

namespace href {

// Adaptive Gauss-Legendre of K integrands at once (every one to its own
// tolerance), between the zeros of J_n, then Wynn's epsilon per integrand, as
// transform() does for one.
template <int K>
using Values = std::array<cld, K>;

template <int K>
struct PanelK {
  Values<K> value{};
  std::array<ld, K> size{};
};

template <int K, class G>
PanelK<K> gauss_k(const G& g, ld a, ld b) {
  static const Rule15 R;
  PanelK<K> p;
  const ld c = 0.5L * (a + b), h = 0.5L * (b - a);
  for (int i = 0; i < 15; ++i) {
    const Values<K> v = g(c + h * R.x[i]);
    for (int k = 0; k < K; ++k) {
      p.value[k] += R.w[i] * v[k];
      p.size[k] += R.w[i] * std::abs(v[k]);
    }
  }
  for (int k = 0; k < K; ++k) {
    p.value[k] *= h;
    p.size[k] *= std::abs(h);
  }
  return p;
}

template <int K, class G>
Values<K> adaptive_k(const G& g, ld a, ld b, const PanelK<K>& whole, int depth) {
  const ld c = 0.5L * (a + b);
  const PanelK<K> l = gauss_k<K>(g, a, c), r = gauss_k<K>(g, c, b);
  bool done = depth >= 12;
  for (int k = 0; k < K && !done; ++k)
    if (std::abs(l.value[k] + r.value[k] - whole.value[k]) > 1e-13L * (l.size[k] + r.size[k])) break;
    else if (k == K - 1) done = true;
  Values<K> s;
  if (done) {
    for (int k = 0; k < K; ++k) s[k] = l.value[k] + r.value[k];
    return s;
  }
  const Values<K> a1 = adaptive_k<K>(g, a, c, l, depth + 1), a2 = adaptive_k<K>(g, c, b, r, depth + 1);
  for (int k = 0; k < K; ++k) s[k] = a1[k] + a2[k];
  return s;
}

// int_0^inf f_k(lambda) J_n(lambda r) dlambda, k < K; f(lambda) returns all K.
template <int K, class F>
std::array<std::complex<double>, K> transform_k(const F& f, int n, double r, double head) {
  auto g = [&](ld x) {
    Values<K> v = f(x);
    const ld J = bessel(n, x * r);
    for (cld& e : v) e *= J;
    return v;
  };
  Values<K> S{}, prev{};
  std::array<std::vector<cld>, K> e;
  std::array<int, K> stable{};
  std::array<bool, K> done{};
  std::array<std::complex<double>, K> out{};
  int left = K;
  ld a = 0.0L;
  for (int m = 1; m < 100000 && left > 0; ++m) {
    const ld b = zero(n, m) / r;
    const Values<K> p = adaptive_k<K>(g, a, b, gauss_k<K>(g, a, b), 0);
    a = b;
    for (int k = 0; k < K; ++k) S[k] += p[k];
    if (b < head) continue;
    for (int k = 0; k < K; ++k) {
      if (done[k]) continue;
      std::vector<cld>& t = e[k];
      t.push_back(S[k]);
      const int N = static_cast<int>(t.size()) - 1;
      bool settled = false;
      const cld est = epsilon_step(t, settled);
      if (!settled && N >= 4 && std::abs(est - prev[k]) <= 1e-12L * std::abs(est)) ++stable[k];
      else if (!settled) stable[k] = 0;
      prev[k] = est;
      if (settled || stable[k] == 3 || N >= 300) {
        done[k] = true;
        --left;
        out[k] = {static_cast<double>(est.real()), static_cast<double>(est.imag())};
      }
    }
  }
  return out;
}

// The surface kernels of a layered earth at wavenumber lambda: the TE
// admittance Y (Y_N = u_N, Y_l = u_l (Y_(l+1) + u_l t) / (u_l + Y_(l+1) t),
// t = tanh(u_l h_l)) and the TM impedance's departure from the top layer's
// static part, Z - lambda / sigma_1 = (u_1 - lambda) / sigma_1 + (Z_1 - u_1 / sigma_1),
// the latter from d_l = Z_l - z_l (z_l = u_l / sigma_l):
// d_l = z_l (d_(l+1) + z_(l+1) - z_l)(1 - t) / (z_l + (z_(l+1) + d_(l+1)) t).
struct SurfaceKernels {
  cld Y, dZ;
};
inline SurfaceKernels surface_kernels(const std::vector<Layer>& layers, double omega, ld lambda) {
  const ld mu0 = 4e-7L * std::numbers::pi_v<ld>, l2 = lambda * lambda;
  const int N = static_cast<int>(layers.size());
  auto k2 = [&](int l) { return mu0 * static_cast<ld>(omega) * layers[static_cast<std::size_t>(l)].sigma; };
  auto u = [&](int l) { return Earth::root(cld(l2, k2(l))); };
  cld Y = u(N - 1), d = 0.0L, zb = Y / static_cast<ld>(layers[static_cast<std::size_t>(N - 1)].sigma);
  for (int l = N - 2; l >= 0; --l) {
    const cld ul = u(l),
              e = std::exp(-2.0L * ul * static_cast<ld>(layers[static_cast<std::size_t>(l)].thick));
    const cld t = (1.0L - e) / (1.0L + e), omt = 2.0L * e / (1.0L + e);
    Y = ul * (Y + ul * t) / (ul + Y * t);
    const cld zl = ul / static_cast<ld>(layers[static_cast<std::size_t>(l)].sigma);
    d = zl * (d + zb - zl) * omt / (zl + (zb + d) * t);
    zb = zl;
  }
  const cld u1 = u(0);
  const cld dZ = cld(0.0L, k2(0)) / (u1 + lambda) / static_cast<ld>(layers[0].sigma) + d;
  return {Y, dZ};
}

// The radial parts at distance rho for each height z of `heights` (all <= 0),
// the dipole at the origin: int lambda (A - B) J0, int lambda (A + B) J2 and
// int lambda A J1.
struct Radial {
  std::complex<double> amb, apb2, a1;
};
inline std::vector<Radial> hed_air_radial(const std::vector<Layer>& layers, double f, double rho,
                                          const std::vector<double>& heights) {
  constexpr int H = 3;  // heights per call
  const double pi = std::numbers::pi, omega = 2.0 * pi * f;
  double smax = 0.0;
  for (const Layer& L : layers) smax = std::max(smax, L.sigma);
  const double head = 2.0 / std::sqrt(2.0 / (omega * 4e-7 * pi * smax));
  const cld iwm(0.0L, 4e-7L * std::numbers::pi_v<ld> * static_cast<ld>(omega));
  std::vector<Radial> out;
  for (std::size_t h0 = 0; h0 < heights.size(); h0 += H) {
    std::array<ld, H> z{};
    for (std::size_t k = 0; k < H; ++k) z[k] = h0 + k < heights.size() ? heights[h0 + k] : 0.0;
    // J0: lambda A, lambda B; J1: A, B, lambda A; A without its static part. A and B
    // apart: over a half-space A + B is 0, which no relative tolerance would reach.
    auto parts0 = [&](ld l) {
      const SurfaceKernels K = surface_kernels(layers, omega, l);
      const cld B0 = iwm / (l + K.Y);
      Values<2 * H> v;
      for (std::size_t k = 0; k < H; ++k) {
        const ld e = l * std::exp(l * z[k]);
        v[2 * k] = -K.dZ * e;
        v[2 * k + 1] = B0 * e;
      }
      return v;
    };
    auto parts1 = [&](ld l) {
      const SurfaceKernels K = surface_kernels(layers, omega, l);
      const cld B0 = iwm / (l + K.Y);
      Values<3 * H> v;
      for (std::size_t k = 0; k < H; ++k) {
        const ld e = std::exp(l * z[k]);
        v[3 * k] = -K.dZ * e;
        v[3 * k + 1] = B0 * e;
        v[3 * k + 2] = -l * K.dZ * e;
      }
      return v;
    };
    const auto T0 = transform_k<2 * H>(parts0, 0, rho, head);
    const auto T1 = transform_k<3 * H>(parts1, 1, rho, head);
    const double sigma1 = layers[0].sigma;
    for (std::size_t k = 0; k < H && h0 + k < heights.size(); ++k) {
      const double a = -static_cast<double>(z[k]), R = std::hypot(rho, a), R5 = std::pow(R, 5);
      // int lambda A_s J0, J2 and J1 of the static part -(lambda / sigma1) e^{-a lambda}
      const double S0 = -(2.0 * a * a - rho * rho) / R5 / sigma1, S2 = -3.0 * rho * rho / R5 / sigma1,
                   S1 = -3.0 * a * rho / R5 / sigma1;
      const std::complex<double> lA0 = T0[2 * k], lB0 = T0[2 * k + 1], A1 = T1[3 * k], B1 = T1[3 * k + 1];
      out.push_back({S0 + lA0 - lB0, S2 + 2.0 / rho * (A1 + B1) - (lA0 + lB0), S1 + T1[3 * k + 2]});
    }
  }
  return out;
}

// (Ex, Ey, Ez) in V/m from the radial parts at azimuth (c, s) = (cos, sin).
struct Field {
  std::complex<double> ex, ey, ez;
};
inline Field hed_field(const Radial& p, double c, double s) {
  const double pi = std::numbers::pi;
  return {(p.amb - (c * c - s * s) * p.apb2) / (4.0 * pi), -2.0 * s * c * p.apb2 / (4.0 * pi),
          c * p.a1 / (2.0 * pi)};
}

// The dipole's field at (x, y, z) for each height z.
inline std::vector<Field> hed_air_field(const std::vector<Layer>& layers, double f, double x, double y,
                                        const std::vector<double>& heights) {
  const double rho = std::hypot(x, y);
  std::vector<Field> out;
  for (const Radial& p : hed_air_radial(layers, f, rho, heights))
    out.push_back(hed_field(p, x / rho, y / rho));
  return out;
}

// The same of a grounded wire from (-L/2, 0) to (L/2, 0) (1 A): the dipoles'
// sum by n-point Gauss-Legendre along it (dipoles at equal distances share
// their transforms). The receivers here are at least 0.7 L from the wire, so
// the sum converges geometrically: 10 and 15 nodes agree to 1e-9.
inline std::vector<Field> wire_air_field(const std::vector<Layer>& layers, double f, double L, double x,
                                         double y, const std::vector<double>& heights, int n) {
  std::map<double, std::vector<Radial>> at;
  std::vector<Field> sum(heights.size(), Field{0.0, 0.0, 0.0});
  for (const auto& node : gauss_rule(n)) {
    const double xs = 0.5 * L * static_cast<double>(node.first),
                 w = 0.5 * L * static_cast<double>(node.second);
    const double dx = x - xs, rho = std::hypot(dx, y);
    auto it = at.lower_bound(rho * (1.0 - 1e-13));
    if (it == at.end() || it->first > rho * (1.0 + 1e-13))
      it = at.emplace(rho, hed_air_radial(layers, f, rho, heights)).first;
    for (std::size_t k = 0; k < heights.size(); ++k) {
      const Field e = hed_field(it->second[k], dx / rho, y / rho);
      sum[k].ex += w * e.ex;
      sum[k].ey += w * e.ey;
      sum[k].ez += w * e.ez;
    }
  }
  return sum;
}

}  // namespace href
