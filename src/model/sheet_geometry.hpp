// Where a thin sheet lies in its host: the depth of its shallowest point and
// the depth below which the sheet solver can place it (the top of the host
// layer its coupling tensor puts the sheets in). Depths in m, z positive down.
#pragma once

#include <span>
#include <vector>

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

// One earth, one host: neighbouring layers of equal resistivity (after the
// raising above 99999 ohm-m) merged into one, their thicknesses added. `rho`
// holds the NL resistivities, `thick` the NL-1 thicknesses (an entry for the
// basement is ignored); on return `thick` has the size of `rho`, its last entry
// 0 (the basement).
void merge_equal_layers(std::vector<double>& rho, std::vector<double>& thick);

// The top of the layer that holds the sheets in a host of resistivities `rho`
// and thicknesses `thick` (NL-1 used), its equal neighbouring layers merged.
double basement_top(std::span<const double> rho, std::span<const double> thick);

// Moves a plate (upper edge at depth `z`, `height` down a dip of `dip` degrees)
// down until its shallowest point lies at `top`; true when it moved.
bool keep_below(double& z, double height, double dip, double top);

// A plate: the midpoint (x, y, z) of its horizontal upper edge, its length
// along strike and extent down dip (m), strike (from the x towards the y
// axis) and dip (degrees); the solver's layout of the cells.
struct TPLATE {
  double X, Y, Z, Length, Extent, Strike, Dip;
};

// The shortest distance (m) between two plates, 0 when they intersect.
double plate_distance(const TPLATE& a, const TPLATE& b);

// The shortest distance (m) from the point (x, y, z) to a plate.
double point_distance(const TPLATE& a, double x, double y, double z);

}  // namespace sheet_geometry
