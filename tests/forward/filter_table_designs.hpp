// Design parameters of the stored filter tables (see src/forward/filter_tables.hpp),
// shared by the table generator and the tests that check the stored data.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "forward/transforms/filter_tables.hpp"
#include "forward/transforms/mhankfilt.hpp"

namespace filter_designs {

struct TableDesign {
  const char* name;
  double order;      // Bessel order (-1/2 cosine, 1/2 sine)
  double power;      // argument power
  int density;       // density of the design (points per decade)
  double steepness;  // window steepness
  int first, last;   // index range of the design coefficients
  double expFloor;   // floor of the design's exponent arguments (see below)
  std::span<const double> stored;
};

// The stored tables reproduce the reference coefficients of the tables they
// replace. Those were computed with the exponent arguments of the design floored
// at -100 for some tables, which changes only coefficients below about 1e-40;
// the floor is kept per table so that the generated data match them.
inline std::vector<TableDesign> all_tables() {
  return {
      {"J0BLK10PI4", 0.0, 0.0, 10, 0.25, -200, 100, -300, J0BLK10PI4},
      {"J1BLK10PI4", 1.0, 0.0, 10, 0.25, -200, 100, -300, J1BLK10PI4},
      {"J0BLK10PI2", 0.0, 0.0, 10, 0.5, -200, 100, -300, J0BLK10PI2},
      {"J1BLK10PI2", 1.0, 0.0, 10, 0.5, -200, 100, -300, J1BLK10PI2},
      {"SIBLK05PI4", 0.5, 0.5, 5, 0.25, -200, 100, -100, SIBLK05PI4},
      {"COBLK05PI4", -0.5, 0.5, 5, 0.25, -200, 100, -100, COBLK05PI4},
      {"SIBLK06PI4", 0.5, 0.5, 6, 0.25, -120, 60, -100, SIBLK06PI4},
      {"COBLK06PI4", -0.5, 0.5, 6, 0.25, -120, 60, -100, COBLK06PI4},
      {"SIBLK07PI4", 0.5, 0.5, 6, 0.25, -200, 100, -100, SIBLK07PI4},
      {"COBLK07PI4", -0.5, 0.5, 6, 0.25, -200, 100, -100, COBLK07PI4},
      {"SIBLK10PI4", 0.5, 0.5, 10, 0.25, -200, 100, -300, SIBLK10PI4},
      {"COBLK10PI4", -0.5, 0.5, 10, 0.25, -200, 100, -300, COBLK10PI4},
      {"SIBLK14PI4", 0.5, 0.5, 14, 0.25, -280, 140, -300, SIBLK14PI4},
      {"COBLK14PI4", -0.5, 0.5, 14, 0.25, -280, 140, -300, COBLK14PI4},
      {"SIBLK20PI4", 0.5, 0.5, 20, 0.25, -400, 200, -100, SIBLK20PI4},
      {"COBLK20PI4", -0.5, 0.5, 20, 0.25, -400, 200, -100, COBLK20PI4},
      {"SIBLK30PI4", 0.5, 0.5, 30, 0.25, -300, 150, -300, SIBLK30PI4},
      {"COBLK30PI4", -0.5, 0.5, 30, 0.25, -300, 150, -300, COBLK30PI4},
      {"SIBLK10PI2", 0.5, 0.5, 10, 0.5, -200, 100, -300, SIBLK10PI2},
      {"COBLK10PI2", -0.5, 0.5, 10, 0.5, -200, 100, -300, COBLK10PI2},
      {"SIBLK30PI2", 0.5, 0.5, 30, 0.5, -300, 150, -300, SIBLK30PI2},
      {"COBLK30PI2", -0.5, 0.5, 30, 0.5, -300, 150, -300, COBLK30PI2},
      {"COCOEF1", -0.5, 0.5, 30, 0.25, -600, 300, -300, COCOEF1},
  };
}

// The design coefficients of one table, in index order.
inline std::vector<double> design(const TableDesign& t) {
  const double old = MHANKFILT::set_design_exponent_floor(t.expFloor);
  const double nf = t.density / 4.605170185988092;
  std::vector<double> c;
  for (int n = t.first; n <= t.last; ++n)
    c.push_back(
        MHANKFILT::FILCOA(t.order, t.power, t.density, nf, 0.0, 1e-20, 1, t.steepness, n * (0.5 / nf)));
  MHANKFILT::set_design_exponent_floor(old);
  return c;
}

}  // namespace filter_designs
