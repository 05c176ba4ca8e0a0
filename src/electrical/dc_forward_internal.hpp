// Pieces shared by the DC forwards (surface, depth and borehole): constants, the
// transform call, the failure lines and the stored interpolation positions.
#pragma once

#include <array>
#include <span>
#include <string>

#include "electrical/dc_forward.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"

namespace dc_forward {

// The fine table of a transform: table(s, radii, values) computes the
// transform's lattice table of the kernel scaled by s (values at radii R_m s,
// returning their count); scales 1 and kFineShift, interleaved, give
// radii[0..2M-1] 10^kFineStep apart. Returns 2M (0 when the lattice table is
// empty). N: capacity of one lattice table.
template <int N, class V, class Table>
int fine_table(Table&& table, double* radii, V* values) {
  std::array<double, N> ra, rb;
  std::array<V, N> va, vb;
  const int m = table(1.0, ra.data(), va.data());
  if (m <= 0 || table(kFineShift, rb.data(), vb.data()) != m) return 0;
  for (int j = 0; j < m; ++j) {
    radii[2 * j] = ra[static_cast<std::size_t>(j)];
    values[2 * j] = va[static_cast<std::size_t>(j)];
    radii[2 * j + 1] = rb[static_cast<std::size_t>(j)];
    values[2 * j + 1] = vb[static_cast<std::size_t>(j)];
  }
  return 2 * m;
}

// The read of the log table L at position T of the stencil from First (as
// stored) through its inner kStencil - 2 radii: two interpolation orders below
// the read, whose difference from it estimates the read's error.
template <class V>
V inner_log_read(const V* L, int First, double T) {
  constexpr int n = kStencil - 2;
  V v = 0.0;
  for (int j = 0; j < n; ++j) {
    double w = 1.0;
    for (int i = 0; i < n; ++i)
      if (i != j) w *= (T - 1.0 - i) / static_cast<double>(j - i);
    v += w * L[First + j];
  }
  return v;
}

// Relative difference of a read from inner_log_read above which, and the
// potential (in units of the source layer's half-space or full-space value)
// below which, a distance is computed directly.
inline constexpr double kReadCheck = 1e-5;
inline constexpr double kCancelled = 0.01;

inline constexpr double kTransformAccuracy = 1e-9;     // relative truncation of the transforms
inline constexpr double kLatticeTolerance = 1e-6;      // a distance this close to a radius is on it
inline constexpr double kInfinite = 1e5;               // distance of an electrode at infinity, m
inline constexpr double kFloor = 0.001;                // least surface apparent resistivity, Ohm m
inline const double kAirConductivity = double(1e-5f);  // S/m

// CCONVJ01 with the accurate J0/J1 pair (mode 0/1), accuracy 1e-9, no power of
// lambda, into the state's HankelResults.
void hankel_table(TKERNELSTATE& S, int mode, double RMin, double RMax, CKernelRef kernel, int CacheFlag,
                  int& IErr);

// Writes `line` to the log, then ends the run (level 1) with `routine`.
[[noreturn]] void fail(const char* routine, const std::string& line);
// The transform error line "Error in convolution routine rconvj01 # " + IErr.
[[noreturn]] void fail_transform(const char* routine, int IErr);
// The low (where < 0) or high spline-range line.
[[noreturn]] void fail_position(const char* routine, int where);

// Kernel state from the model vector: NLay = N + first - 1; Sigma[first - 1 + i]
// = 1/rho_i, Thick[first - 1 + i] = h_i (first 2 leaves layer 1 to the caller).
void load_layers(TKERNELSTATE& S, std::span<const double> Model, int NPar, int first);

// Locates r in the table R[0..M-1] and stores the read position under slot
// and datum d (fatal when out of range).
void store_position(const char* routine, const double* R, int M, double r, int slot, int d);
// The value at the stored position of slot and datum d from the log table L.
double stored_value(const double* L, int slot, int d);

}  // namespace dc_forward
