// Loop geometry, pulse moments and Earth field of the magnetic-resonance data
// sets, one entry per data set of the run (MRS or not), as the MRS data-file
// reader keeps them. Frame: x, y horizontal, z positive down (m).
#pragma once

#include <vector>

#include "model/colmajor.hpp"

namespace MMRS {

// A transmitter (or receiver) loop of straight wire segments. The pulse-moment
// lists are used in transmitter entries only: pulse moment k (1-based) of the
// set is QValue[k-1], its data are QCount[k-1] rows of the data table from row
// QFirst[k-1].
struct TMRSLOOP {
  int Shape = 0;                            // loop shape: 1 square (4 wires), 2 two squares (6), 0 unset (-)
  int NTurns = 0;                           // turns of the loop (-)
  int NQ = 0;                               // pulse moments of the set (-)
  std::vector<double> QValue;               // pulse moment q of each (A s)
  std::vector<int> QCount;                  // data of each (-)
  std::vector<int> QFirst;                  // data-table row of its first datum (1-based)
  double X = 0.0, Y = 0.0, Z = 0.0;         // centre and depth of the loop (m, z down)
  int NWires = 0;                           // corner points = wire segments
  model_arrays::ColMajor<double, 2> Wires;  // 4 x NWires: x1, y1, x2, y2 of each segment (m)
  double Size = 0.0;                        // loop side (m), set with Shape by the MRS forward
};

struct TMRSEARTHFIELD {
  double Inclination = 0.0;  // degrees
  double Declination = 0.0;  // degrees
  double B0 = 0.0;           // field strength 2 pi f / gamma (T)
  double FLarmor = 0.0;      // the Larmor frequency with its sign inverted (Hz)
};

extern std::vector<TMRSLOOP> MRSLoops;          // transmitter loop of each set
extern std::vector<TMRSLOOP> RxLoops;           // receiver loop of two-loop sets
extern std::vector<TMRSEARTHFIELD> EarthField;  // Earth field of each set
extern std::vector<int> TwoLoopsFlag;           // the flag as read: two loops when not 0
extern std::vector<char> TwoLoops;              // 1 when TwoLoopsFlag is not 0
extern std::vector<double> SetPulseLength;      // transmitter pulse length of each set (s)
extern std::vector<double> SetTemperature;      // temperature of each set (K)

// The last MRS file's pulse length and temperature; each set's own values are
// SetPulseLength and SetTemperature.
extern double PulseLength;  // transmitter pulse length (s)
extern double Temperature;  // temperature (K)

}  // namespace MMRS
