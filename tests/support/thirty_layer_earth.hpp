// The 30-layer earth the forward benchmarks share: conductivities 1 to 100 mS/m
// in a repeating pattern, thicknesses growing from 3.5 m, no permeability.
#pragma once

#include <vector>

#include "forward/kernels/kernel_state.hpp"

namespace bench_earth {

inline constexpr int kNLay = 30;

inline void set_thirty_layers(TKERNELSTATE& S) {
  S.NLay = kNLay;
  for (int l = 1; l <= kNLay; ++l) {
    S.Sigma[l] = 0.001 * (1.0 + 9.0 * (l % 4)) * (l % 3 == 0 ? 10.0 : 1.0);
    S.Epsi[l] = 1.0;
    S.MyR[l] = 1.0;
    if (l < kNLay) S.Thick[l] = 3.0 + 0.5 * l;
  }
}

// The same earth as model parameters of type 1: 30 resistivities (Ohm m), then
// 29 thicknesses (m).
inline std::vector<double> thirty_layer_parameters() {
  TKERNELSTATE S;
  set_thirty_layers(S);
  std::vector<double> p;
  for (int l = 1; l <= kNLay; ++l) p.push_back(1.0 / S.Sigma[l].real());
  for (int l = 1; l < kNLay; ++l) p.push_back(S.Thick[l]);
  return p;
}

}  // namespace bench_earth
