// Kernel of a current electrode and a potential electrode at any depths in a
// layered earth, for real (DC) or complex (IP) conductivities.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <type_traits>

#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/zero_quadrature.hpp"
#include "numerics/gauss_legendre.hpp"
#include "numerics/physical_constants.hpp"

namespace dc_forward {

// K(lambda) of the potential between a current electrode at S.TxZ (layer ls,
// top ds) and a potential electrode at S.RxZ (layer lr, top dr), layer indices
// in S.TxRxLayer[1..2] already raised to 1 or more, NLay layers of thicknesses
// S.Thick and conductivities sigma(k) (V: double or std::complex<double>):
//   crossing from layer a to b over thickness t with the reflection R so far:
//     T = (1 - R E(t)) / (1 + R E(t)), u = T sigma_b / sigma_a,
//     R <- (1 - u)/(1 + u), transmission exp(-lambda t) (1 + T)/(1 + u),
//   E(t) = exp(-2 lambda t); the upward value R_up(l) from layer 1 down to l,
//   the downward R_down(l) from the basement up; the source step gives
//   G = (1 - R E(a)) / (1 + R E(a)), Tr = G/(G + 1) and R = (1 - G)/(G + 1);
//   then the crossings from the source layer to the receiver layer and the
//   multiple reflections in the receiver layer. The direct term is included
//   (a uniform earth gives exp(-lambda |zr - zs|)/2 plus its image).
template <class V, class Sigma>
V buried_kernel(const TKERNELSTATE& S, double lambda, Sigma sigma) {
  const int n = S.NLay;
  const int ls = S.TxRxLayer[1], lr = S.TxRxLayer[2];
  const double zs = S.TxZ, zr = S.RxZ, ds = S.TxLayerTop, dr = S.RxLayerTop;
  auto E = [lambda](double t) { return std::exp(-2.0 * lambda * t); };
  struct Crossing {
    V R, Transmission;
  };
  auto cross = [&](V R, int a, int b, double t) -> Crossing {
    const double e = E(t);
    const V T = (1.0 - R * e) / (1.0 + R * e);
    const V u = T * sigma(b) / sigma(a);
    return {(1.0 - u) / (1.0 + u), std::exp(-lambda * t) * ((1.0 + T) / (1.0 + u))};
  };
  auto r_up = [&](int l) {
    V R = 0.0;
    for (int k = 2; k <= l; ++k) R = cross(R, k - 1, k, S.Thick[k - 1]).R;
    return R;
  };
  auto r_down = [&](int l) {
    V R = 0.0;
    for (int k = n - 1; k >= l; --k) R = cross(R, k + 1, k, k == n - 1 ? 0.0 : S.Thick[k + 1]).R;
    return R;
  };
  // Source step: reflection R seen at the source over distance a.
  auto source = [&](V R, double a, V& Tr) {
    const V G = (1.0 - R * E(a)) / (1.0 + R * E(a));
    Tr = G / (G + 1.0);
    return V((1.0 - G) / (G + 1.0));
  };
  V Tr = 0.0;
  if (zs <= zr) {
    V R = source(r_up(ls), ls == 1 ? 0.0 : zs - ds, Tr);
    for (int k = ls + 1; k <= lr; ++k) {
      const double t = k == ls + 1 ? S.Thick[k - 1] - (zs - ds) : S.Thick[k - 1];
      const Crossing c = cross(R, k - 1, k, t);
      R = c.R;
      Tr *= c.Transmission;
    }
    const double zt = ls == lr ? zs : dr;
    if (lr == n) return std::exp(-lambda * (zr - zt)) * Tr;
    const V Rd = r_down(lr);
    const double b = dr + S.Thick[lr];
    return std::exp(-lambda * (zr - zt)) * Tr * (1.0 - E(b - zr) * Rd) / (1.0 - R * Rd * E(b - zt));
  }
  const V Ru = r_up(lr);
  V R = source(r_down(ls), ls == n ? 0.0 : ds + S.Thick[ls] - zs, Tr);
  for (int k = ls - 1; k >= lr; --k) {
    const double t = k == ls - 1 ? zs - ds : S.Thick[k + 1];
    const Crossing c = cross(R, k + 1, k, t);
    R = c.R;
    Tr *= c.Transmission;
  }
  const double zt = ls == lr ? zs : dr + S.Thick[lr];
  return std::exp(-lambda * (zt - zr)) * Tr * (1.0 - E(zr - dr) * Ru) / (1.0 - Ru * R * E(zt - dr));
}

// The pair's potential (V/A) at distance r itself, 1/(2 pi sigma_s) times the
// transform of buried_kernel, by quadrature between the zeros of J0 to 1e-12,
// for distances where the table's read is not to be trusted (the potential of
// a resistive cover that a conductive basement takes down to 1e-4 of its
// full-space value: the filter's error, about 1e-7 of the direct term, is not
// divided by that). Source and receiver in one layer: the direct wave and its
// two first images, (1/2) [e^{-lambda |z - z'|} + r_t e^{-lambda (z + z' -
// 2 d_t)} + r_b e^{-lambda (2 d_b - z - z')}] with r = (sigma_l - sigma_next)/
// (sigma_l + sigma_next), are transformed in closed form (1/2 sum c/R(d)) and
// the quadrature takes the rest, which falls with the layers' thicknesses.
// `table` where the quadrature does not converge. Layers as buried_kernel.
template <class V, class Sigma>
V buried_direct(const TKERNELSTATE& S, double r, Sigma sigma, V table) {
  const int ls = S.TxRxLayer[1], lr = S.TxRxLayer[2], n = S.NLay;
  const double zs = S.TxZ, zr = S.RxZ;
  struct Image {
    V c;
    double d;
  };
  std::array<Image, 3> images{};
  int nim = 0;
  if (ls == lr) {
    const double top = S.TxLayerTop;
    images[nim++] = {V(1.0), std::abs(zr - zs)};
    if (ls > 1)
      images[nim++] = {(sigma(ls) - sigma(ls - 1)) / (sigma(ls) + sigma(ls - 1)), zs + zr - 2.0 * top};
    if (ls < n)
      images[nim++] = {(sigma(ls) - sigma(ls + 1)) / (sigma(ls) + sigma(ls + 1)),
                       2.0 * (top + S.Thick[ls]) - zs - zr};
  }
  auto kernel = [&](double lambda, int) -> std::complex<double> {
    V k = buried_kernel<V>(S, lambda, sigma);
    for (int i = 0; i < nim; ++i)
      k -= 0.5 * images[static_cast<std::size_t>(i)].c *
           std::exp(-lambda * images[static_cast<std::size_t>(i)].d);
    return k;
  };
  // What is left falls at least as exp(-lambda t) over the thinnest layer (or
  // the electrodes' vertical distance across layers); beyond the head the
  // extrapolation sums the tail.
  double t = 1e300;
  for (int k = 2; k < n; ++k)
    if (S.Thick[k] > 0.0) t = std::min(t, S.Thick[k]);
  if (ls != lr && std::abs(zr - zs) > 0.0) t = std::min(t, std::abs(zr - zs));
  const double head = std::min(t < 1e300 ? 20.0 / t : 0.0, 2000.0 * phys::kPi / r);
  // Below the first zero of J0 the kernel of a conductive layer over a
  // resistive basement peaks at lambda = 0 over a width of about (1 - r_t r_b)/
  // (4 h) (the current held in the layer): panels halving towards 0, 16-point
  // Gauss-Legendre each, take that interval; the quadrature the rest.
  const double first = hankel::bessel_zero(0, 1) / r;
  static const std::array<std::array<double, 2>, 16> rule = [] {
    std::array<std::array<double, 2>, 16> g{};
    int i = 0;
    gauss_legendre::for_each_node(16, [&](double x, double w) { g[static_cast<std::size_t>(i++)] = {x, w}; });
    return g;
  }();
  std::complex<double> low = 0.0;
  for (int p = 0; p < 60; ++p) {
    const double b = first * std::ldexp(1.0, -p), c = 0.75 * b, w = 0.25 * b;
    for (const auto& [x, wx] : rule) {
      const double lambda = c + w * x;
      low += w * wx * kernel(lambda, 0) * std::cyl_bessel_j(0.0, lambda * r);
    }
  }
  auto rest = [&](double lambda, int i) {
    return lambda < first ? std::complex<double>(0.0) : kernel(lambda, i);
  };
  const hankel::QuadratureResult q = hankel::zero_quadrature(0, r, rest, 0, head, 0.0, 1e-12);
  if (!q.converged) return table;
  V v = 0.0;
  if constexpr (std::is_same_v<V, double>) v = (q.value + low).real();
  else v = q.value + low;
  for (int i = 0; i < nim; ++i)
    v += 0.5 * images[static_cast<std::size_t>(i)].c / std::hypot(r, images[static_cast<std::size_t>(i)].d);
  v /= phys::kTwoPi * sigma(ls);
  return std::isfinite(std::abs(v)) && std::abs(v) > 0.0 ? v : table;
}

}  // namespace dc_forward
