// The toy Jacobian of the production-size inversion benchmarks: soundings of
// 30 layers (29 thicknesses) with 30 data each, every datum most sensitive to
// the layer at the depth its time reaches.
#pragma once

#include <cmath>

namespace bench_production {

constexpr int kLayers = 30, kData = 30;

// Sensitivity of datum d (0-based, early to late) of sounding s to its
// parameter j (0-based: resistivities, then thicknesses): a Gaussian of width
// 0.15 in depth less time (both scaled to 1), 0.8 for resistivities and 0.3 for
// thicknesses, varied by 10 % over soundings and parameters.
inline double sensitivity(int s, int d, int j) {
  const int layer = j < kLayers ? j : j - kLayers;
  const double depth = double(layer) / kLayers, time = double(d + 1) / kData;
  const double w = std::exp(-std::pow((depth - time) / 0.15, 2.0));
  return (j < kLayers ? 0.8 : 0.3) * w * (1.0 + 0.1 * std::sin(0.37 * s + 0.11 * j));
}

}  // namespace bench_production
