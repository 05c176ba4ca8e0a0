// Conversion of computed transient values (H in A/m or dH/dt in A/(m s), per
// ampere of transmitter current) into a data set's inversion transform.
#pragma once

#include <span>

namespace MCALCFIELDSTEM {

// Converts values[0..n-1] of data set ds (1-based) in place by the set's data
// transform (nearest integer of header row 24): 0, 1 (H, dH/dt) and codes other
// than 2..4 unchanged; 2, 3 (B, dB/dt) times mu0; 4 the late-time apparent
// resistivity of dH/dt at the gate times times[j] (s),
//     rho_a = (1/pi) (A/(20 mu0 dH/dt))^(2/3) (mu0/t)^(5/3)  (Ohm m),
// A the loop area of the source type SType: rectangle 7 sides (rows 2, 3), polygons
// 72, 73 the set's LoopArea, circular loops 12, 13, 14, 123 pi r^2 (row 2).
// Fatal (level 1; values converted before stay converted): transform 4 for
// another source type, "Cannot convert data for selected source type."; a value
// that is zero or negative, "Can not convert negative dbdt to Rhoa. Invert on dbdt
// instead of Rhoa".
void CONVERTREALDATA(std::span<const double> times, std::span<double> values, int n, int SType, int ds);

}  // namespace MCALCFIELDSTEM
