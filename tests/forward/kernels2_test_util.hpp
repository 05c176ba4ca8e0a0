// Set-up shared by the dipole, wire and loop kernel tests (on top of
// kernels_test_util.hpp): a fresh kernel state with a given earth, frequency and
// geometry (z positive down), and the fatal exit turned into an exception.
#pragma once

#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "kernels_test_util.hpp"
#include "support/fatal_message.hpp"

namespace k2 {

using cd = std::complex<double>;
constexpr double kMu0 = 1.2566370614359173e-6;
constexpr double kPi = 3.141592653589793;

struct Layer {
  double sigma;       // S/m
  double thick;       // m (ignored for the basement)
  double epsi = 1.0;  // relative permittivity
};

// This thread's state set to the earth `layers` (last = basement, relative
// permeability 1) at frequency f (Hz), all change flags 1.
inline TKERNELSTATE& earth(const std::vector<Layer>& layers, double f) {
  std::vector<kt::Layer> same;
  for (const Layer& L : layers) same.push_back({L.sigma, L.thick, 1.0, L.epsi});
  return kt::set_earth(same, f);
}

// A half-space of conductivity sigma cut into identical layers at `depths`.
inline std::vector<Layer> split(double sigma, const std::vector<double>& depths) {
  std::vector<Layer> out;
  double top = 0.0;
  for (double d : depths) {
    out.push_back({sigma, d - top});
    top = d;
  }
  out.push_back({sigma, 0.0});
  return out;
}

using kt::place;

inline double rel(cd a, cd b) { return std::abs(a - b) / std::abs(b); }

using test_support::fatal_message;

}  // namespace k2
