// Shared set-up of the layered-earth kernel tests: a fresh kernel state with a
// given earth, frequency and geometry (z positive down).
#pragma once

#include <complex>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"

namespace kt {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;
// The tests' own constants, so that a wrong value in the code under test does not
// cancel out of their closed forms: mu0 (H/m) and the kernels' eps0 (F/m).
constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kEps0 = 8.8534e-12;

struct Layer {
  double sigma;       // S/m
  double thick;       // m (ignored for the basement)
  double myr = 1.0;   // relative permeability
  double epsi = 0.0;  // relative permittivity
};

// Resets this thread's kernel state to the earth `layers` (last = basement) at
// frequency f (Hz), all change flags 1.
inline TKERNELSTATE& set_earth(const std::vector<Layer>& layers, double f) {
  TKERNELSTATE& S = KernelState();
  S.NLay = static_cast<int>(layers.size());
  for (int l = 1; l <= S.NLay; ++l) {
    const Layer& L = layers[l - 1];
    S.Sigma[l] = L.sigma;
    S.Epsi[l] = L.epsi;
    S.MyR[l] = L.myr;
    if (l < S.NLay) S.Thick[l] = L.thick;
  }
  S.Omega = 2.0 * kPi * f;
  S.NewModel = S.NewTx = S.NewRx = 1;
  return S;
}

// The half-space `L` split at the given interface depths into identical layers.
inline std::vector<Layer> split(const Layer& L, std::initializer_list<double> depths) {
  std::vector<Layer> out;
  double top = 0.0;
  for (double d : depths) {
    Layer part = L;
    part.thick = d - top;
    out.push_back(part);
    top = d;
  }
  out.push_back(L);
  return out;
}

inline void place(TKERNELSTATE& S, double tx, double ty, double tz, double rx, double ry, double rz) {
  S.TxX = tx, S.TxY = ty, S.TxZ = tz;
  S.RxX = rx, S.RxY = ry, S.RxZ = rz;
}

// First entries of the two result tables after a field routine.
struct Pair {
  cd a, b;
};
inline Pair first_values() { return {HankelResults().HankelValue[0], HankelResults().HankelValue2[0]}; }

}  // namespace kt
