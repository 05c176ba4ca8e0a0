// Pieces shared by the DC forwards (surface, depth and borehole): constants, the
// transform call, the failure lines and the stored interpolation positions.
#pragma once

#include <span>
#include <string>

#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/hankel_transforms.hpp"

namespace dc_forward {

inline constexpr double kWiden = 1.5848931924611136;      // 10^0.2: table beyond the distances
inline constexpr double kWidenPairUp = 1.99526231496888;  // 10^0.3: above a pair's distance
inline constexpr double kTransformAccuracy = 1e-9;        // relative truncation of the transforms
inline constexpr double kLatticeTolerance = 1e-6;         // a distance this close to a radius is on it
inline constexpr double kInfinite = 1e5;                  // distance of an electrode at infinity, m
inline constexpr double kFloor = 0.001;                   // least surface apparent resistivity, Ohm m
inline const double kAirConductivity = double(1e-5f);     // S/m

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

// Locates r in the table R[0..M-1] and stores position and weights under slot
// and datum d (fatal when out of range).
void store_position(const char* routine, const double* R, int M, double r, int slot, int d);
// The value at the stored position of slot and datum d from the log table L.
double stored_value(const double* L, int slot, int d);

}  // namespace dc_forward
