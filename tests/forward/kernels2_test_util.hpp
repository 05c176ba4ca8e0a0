// Set-up shared by the dipole, wire and loop kernel tests (on top of
// kernels_test_util.hpp): a fresh kernel state with a given earth, frequency and
// geometry (z positive down), and the fatal exit turned into an exception.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstddef>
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

// A dipole's components (`components(cuts, tz, rz)`: the half-space cut at the
// depths `cuts`, source at depth tz, receiver at depth rz, m) with source or
// receiver within 1 mm - 1 cm of a cut at 20 m and the other one in the next
// layer: the same as in the uncut half-space within 1e-6 of its largest
// magnetic (indices `magnetic`) or electric (the other indices) component.
inline void expect_split_invariance_next_to_a_cut(
    const std::function<std::vector<cd>(const std::vector<double>&, double, double)>& components,
    const std::vector<std::size_t>& magnetic) {
  const double depths[][2] = {{20.001, 19}, {20.005, 19.5}, {21, 19.99},
                              {19.99, 21},  {40, 19.999},   {10, 20.001}};
  for (const auto& d : depths) {
    const auto ref = components({}, d[0], d[1]);
    std::vector<bool> is_h(ref.size(), false);
    for (std::size_t i : magnetic) is_h[i] = true;
    // Scales of H and E, the first largest of each kind.
    double sH = -1.0, sE = -1.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      double& s = is_h[i] ? sH : sE;
      s = s < 0.0 ? std::abs(ref[i]) : std::max(s, std::abs(ref[i]));
    }
    for (const auto& cuts : std::vector<std::vector<double>>{{20}, {2, 20, 35}}) {
      const auto got = components(cuts, d[0], d[1]);
      for (std::size_t i = 0; i < ref.size(); ++i)
        EXPECT_LT(std::abs(got[i] - ref[i]), 1e-6 * (is_h[i] ? sH : sE))
            << "component " << i << " depths " << d[0] << " " << d[1] << " cuts " << cuts.size();
    }
  }
}

}  // namespace k2
