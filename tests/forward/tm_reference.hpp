// Independent reference for the TM mode of a layered earth: the field of a
// vertical electric dipole (1 A m along +z, i.e. down) in the earth, in long
// double, through the Hankel quadrature of hankel_reference.hpp.
//
// With z down, layer l (0 the air, 1..N the earth, N the basement) of
// admittivity y_l (the air i omega eps0, the earth sigma_l: no displacement
// currents in it) and u_l = sqrt(lambda^2 + i omega mu0 y_l) (the air's
// u0 = sqrt(lambda^2 - k0^2)), the dipole's TM potential A(z), normalised to the
// direct wave exp(-u_n |z - z'|) of its layer n, is continuous with A'/y across
// every interface. The interface coefficient of a wave in layer a meeting b is
//     r_ab = (u_a y_b - u_b y_a) / (u_a y_b + u_b y_a),
// the layers' generalised coefficients (looking down from the bottom of a
// layer, up from its top) R = (r_ab + R_b e_b) / (1 + r_ab R_b e_b),
// e_b = exp(-2 u_b h_b). In the source's layer
//     A = exp(-u_n |z - z'|) + P exp(-u_n (z - d_n)) + Q exp(-u_n (d_n + h_n - z)),
// P, Q from the two coefficients; in a layer above (below) it the wave leaving
// the source and its reflection from above (below), carried from the
// interface where A is known:
//     A = W [exp(-u s) + R exp(-u (2h - s))],  W = A_interface / (1 + R exp(-2 u h)),
// s the distance from that interface. Then, with c, s the azimuth's cosines,
//     (Hx, Hy) = (-s, c) (1/4pi) int lambda^2/u_n A J1(lambda r) dlambda,
//     (Ex, Ey) = -(c, s) (1/4pi y_m) int lambda^2/u_n A' J1(lambda r) dlambda,
//     Ez = (1/4pi y_m) int lambda^3/u_n A J0(lambda r) dlambda.
// A whole space gives A = exp(-u |z - z'|), whose J0 transform of lambda/u is
// exp(-ikR)/R; an insulating air (y0 = 0: r = -1 at the surface) over a
// half-space gives the dipole less its image at -z'.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "forward/hankel_reference.hpp"

namespace href {

// a / b without the library's recovery of infinities and NaNs (slow in long
// double); the operands here are finite and far inside the range.
inline cld quot(cld a, cld b) {
  const ld n = b.real() * b.real() + b.imag() * b.imag();
  return {(a.real() * b.real() + a.imag() * b.imag()) / n, (a.imag() * b.real() - a.real() * b.imag()) / n};
}

struct TmEarth {
  static constexpr int kMaxLayers = 8;
  std::vector<Layer> layers;  // layers 1..N (the last the basement), N <= kMaxLayers
  double omega;               // rad/s
  double k0sq;                // the air's k0^2 in u0, 1/m^2
  double y0;                  // the air's admittivity over i (omega eps0; 0: insulating), S/m

  int count() const { return static_cast<int>(layers.size()); }
  cld y(int l) const {
    return l == 0 ? cld(0.0L, y0) : cld(layers[static_cast<std::size_t>(l - 1)].sigma, 0.0L);
  }
  ld thick(int l) const { return layers[static_cast<std::size_t>(l - 1)].thick; }
  ld top(int l) const {
    ld d = 0.0L;
    for (int k = 1; k < l; ++k) d += thick(k);
    return d;
  }
  int layer_of(double z) const {
    if (z <= 0.0) return 0;
    ld d = 0.0L;
    for (int l = 1; l < count(); ++l) {
      d += thick(l);
      if (z < d) return l;
    }
    return count();
  }
  cld u(int l, ld lambda) const {
    const ld mu0 = 4e-7L * std::numbers::pi_v<ld>;
    if (l == 0) return Earth::root(cld(lambda * lambda - k0sq, 0.0L));
    return Earth::root(cld(lambda * lambda, mu0 * omega * layers[static_cast<std::size_t>(l - 1)].sigma));
  }

  struct Wave {
    cld a, da;  // A and dA/dz at the receiver
    cld un;     // u of the source's layer
    cld ym;     // admittivity of the receiver's layer
  };

  // A and A' at depth z of the dipole at depth zs > 0 (m), at wavenumber lambda.
  Wave vertical_dipole(ld lambda, double zs, double z) const {
    const int N = count(), n = layer_of(zs), m = layer_of(z);
    using Row = std::array<cld, kMaxLayers + 1>;
    Row U{}, E{};
    for (int l = 0; l <= N; ++l) {
      U[static_cast<std::size_t>(l)] = u(l, lambda);
      if (l >= 1 && l < N)
        E[static_cast<std::size_t>(l)] = std::exp(-2.0L * U[static_cast<std::size_t>(l)] * thick(l));
    }
    auto at = [&](const Row& v, int l) { return v[static_cast<std::size_t>(l)]; };
    auto r = [&](int a, int b) {
      const cld p = at(U, a) * y(b), q = at(U, b) * y(a);
      return quot(p - q, p + q);
    };
    // R and 1 + R = (1 + r_ab)(1 + R_b e_b) / (1 + r_ab R_b e_b), 1 + r_ab =
    // 2 u_a y_b / (u_a y_b + u_b y_a): next to the nearly insulating air R is
    // close to -1, and A at the surface is proportional to 1 + R.
    auto one_plus_r = [&](int a, int b) {
      const cld p = at(U, a) * y(b), q = at(U, b) * y(a);
      return quot(2.0L * p, p + q);
    };
    Row RD{}, RU{}, OD{}, OU{};
    for (int l = N - 1; l >= 0; --l) {  // at the bottom of l, looking down
      const cld rb = r(l, l + 1), Re = at(RD, l + 1) * at(E, l + 1);
      RD[static_cast<std::size_t>(l)] = quot(rb + Re, 1.0L + rb * Re);
      OD[static_cast<std::size_t>(l)] = quot(one_plus_r(l, l + 1) * (1.0L + Re), 1.0L + rb * Re);
    }
    for (int l = 1; l <= N; ++l) {  // at the top of l, looking up
      const cld ra = r(l, l - 1), Re = l - 1 >= 1 ? at(RU, l - 1) * at(E, l - 1) : cld(0.0L);
      RU[static_cast<std::size_t>(l)] = quot(ra + Re, 1.0L + ra * Re);
      OU[static_cast<std::size_t>(l)] = quot(one_plus_r(l, l - 1) * (1.0L + Re), 1.0L + ra * Re);
    }
    const cld un = at(U, n), Ru = at(RU, n), Rd = n < N ? at(RD, n) : cld(0.0L);
    const ld dn = top(n), zsl = zs;
    const bool finite = n < N;
    const ld hn = finite ? thick(n) : 0.0L, bn = dn + hn;
    const cld eh = finite ? std::exp(-un * hn) : cld(0.0L);
    const cld toTop = std::exp(-un * (zsl - dn)), toBottom = finite ? std::exp(-un * (bn - zsl)) : cld(0.0L);
    const cld M = 1.0L - Ru * Rd * eh * eh;
    const cld P = quot(Ru * (toTop + Rd * eh * toBottom), M), Q = quot(Rd * (toBottom + Ru * eh * toTop), M);
    Wave w{0.0L, 0.0L, un, y(m)};
    const ld zl = z;
    if (m == n) {
      const ld sg = zl >= zsl ? 1.0L : -1.0L;
      const cld V = std::exp(-un * std::abs(zl - zsl)), Pz = P * std::exp(-un * (zl - dn));
      const cld Qz = finite ? Q * std::exp(-un * (bn - zl)) : cld(0.0L);
      w.a = V + Pz + Qz;
      w.da = un * (-sg * V - Pz + Qz);
      return w;
    }
    // P = R_U times the upgoing wave at the top of the source's layer, Q = R_D
    // times the downgoing wave at its bottom.
    if (m < n) {  // the upgoing wave, carried up from the top of the source's layer
      cld Ai = (toTop + Q * eh) * at(OU, n);
      for (int l = n - 1; l > m; --l) {
        const cld e = at(E, l), Rl = at(RU, l);
        Ai = quot(Ai * std::exp(-at(U, l) * thick(l)) * at(OU, l), 1.0L + Rl * e);
      }
      const cld ul = at(U, m);
      if (m == 0) {
        w.a = Ai * std::exp(ul * zl);
        w.da = ul * w.a;
        return w;
      }
      const ld s = top(m) + thick(m) - zl, h = thick(m);
      const cld Rl = at(RU, m), W = quot(Ai, 1.0L + Rl * at(E, m));
      const cld e1 = std::exp(-ul * s), e2 = Rl * std::exp(-ul * (2.0L * h - s));
      w.a = W * (e1 + e2);
      w.da = ul * W * (e1 - e2);
      return w;
    }
    cld Ai = (toBottom + P * eh) * at(OD, n);  // the downgoing wave, carried down from the bottom
    for (int l = n + 1; l < m; ++l) {
      const cld e = at(E, l), Rl = at(RD, l);
      Ai = quot(Ai * std::exp(-at(U, l) * thick(l)) * at(OD, l), 1.0L + Rl * e);
    }
    const cld ul = at(U, m), Rl = m < N ? at(RD, m) : cld(0.0L);
    const ld s = zl - top(m), h = m < N ? thick(m) : 0.0L;
    const cld W = quot(Ai, 1.0L + Rl * (m < N ? at(E, m) : cld(0.0L)));
    const cld e1 = std::exp(-ul * s), e2 = m < N ? Rl * std::exp(-ul * (2.0L * h - s)) : cld(0.0L);
    w.a = W * (e1 + e2);
    w.da = -ul * W * (e1 - e2);
    return w;
  }

  double skin_depth() const {
    double s = 0.0;
    for (const Layer& L : layers) s = std::max(s, L.sigma);
    return std::sqrt(2.0 / (omega * 4e-7 * std::numbers::pi * s));
  }
};

// Component rxType (1 Hx, 2 Hy, 4 Ex, 5 Ey, 6 Ez) at (x, y, z) of the vertical
// electric dipole at (0, 0, zs), in A/m or V/m.
inline std::complex<double> vertical_dipole_field(const TmEarth& E, double zs, double x, double y, double z,
                                                  int rxType) {
  const double r = std::hypot(x, y), c = x / r, s = y / r, pi4 = 4.0 * std::numbers::pi;
  const double head = 2.0 / E.skin_depth(), branch = std::sqrt(E.k0sq);
  const std::complex<double> ym(static_cast<double>(E.y(E.layer_of(z)).real()),
                                static_cast<double>(E.y(E.layer_of(z)).imag()));
  if (rxType == 6) {
    auto f = [&](ld l) {
      const TmEarth::Wave w = E.vertical_dipole(l, zs, z);
      return l * l * l * quot(w.a, w.un);
    };
    return transform(f, 0, r, head, branch) / (pi4 * ym);
  }
  const bool electric = rxType == 4 || rxType == 5;
  auto f = [&](ld l) {
    const TmEarth::Wave w = E.vertical_dipole(l, zs, z);
    return l * l * quot(electric ? -w.da : w.a, w.un);
  };
  const std::complex<double> T = transform(f, 1, r, head, branch) / pi4;
  if (electric) return (rxType == 4 ? c : s) * T / ym;
  return rxType == 1 ? -s * T : c * T;
}

}  // namespace href
