// Loop geometry and Earth field of the magnetic-resonance data sets, one entry
// per data set of the run (MRS or not), and the run-wide pulse length and
// temperature, as the MRS data-file reader keeps them.
#pragma once

#include <vector>

#include "model/colmajor.hpp"

namespace MMRS {

// A transmitter (or receiver) loop of straight wire segments.
struct TMRSLOOP {
  int NTurns = 0;                           // turns of the loop (-)
  double X = 0.0, Y = 0.0, Z = 0.0;         // centre and depth of the loop (m, z down)
  int NWires = 0;                           // corner points = wire segments
  model_arrays::ColMajor<double, 2> Wires;  // 4 x NWires: x1, y1, x2, y2 of each segment (m)
};

struct TMRSEARTHFIELD {
  double Inclination = 0.0;  // degrees
  double Declination = 0.0;  // degrees
  double FLarmor = 0.0;      // the Larmor frequency with its sign inverted (Hz)
};

extern std::vector<TMRSLOOP> MRSLoops;          // transmitter loop of each set
extern std::vector<TMRSLOOP> RxLoops;           // receiver loop of two-loop sets
extern std::vector<TMRSEARTHFIELD> EarthField;  // Earth field of each set
extern std::vector<int> TwoLoopsFlag;           // the flag as read: two loops when not 0

// One value each for the whole run: the last MRS file read sets them.
extern double PulseLength;  // transmitter pulse length (s)
extern double Temperature;  // temperature (K)

}  // namespace MMRS
