// Kernel of a current electrode and a potential electrode at any depths in a
// layered earth, for real (DC) or complex (IP) conductivities.
#pragma once

#include <cmath>

#include "forward/kernels/kernel_state.hpp"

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

}  // namespace dc_forward
