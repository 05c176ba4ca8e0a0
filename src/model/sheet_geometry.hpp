// Where a thin sheet lies in its host: the depth of its shallowest point and
// the depth below which the sheet solver can place it (the top of the host
// layer its coupling tensor puts the sheets in). Depths in m, z positive down.
#pragma once

namespace sheet_geometry {

// Depth of the shallowest point of a plate whose horizontal upper edge lies at
// depth `z` and which extends `height` down a dip of `dip` degrees (any
// angle: a dip outside 0..180 raises the lower edge above the upper one).
double shallowest_depth(double z, double height, double dip);

// Top of the layer that holds the sheets: the first interface (depth `thick1`)
// when the first two host resistivities differ after the solver's raising of
// values above 99999 ohm-m to 1e20, else the ground (0). A host of one layer
// has no interface.
double basement_top(int nlay, double rho1, double rho2, double thick1);

// True when the shallowest point lies above `top` by more than round-off.
bool above(double shallowest, double top);

}  // namespace sheet_geometry
