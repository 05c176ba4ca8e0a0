// Loop geometry, pulse moments and Earth field of the magnetic-resonance data
// sets, one entry per data set of the run (MRS or not).
#include "model/mmrs_loops.hpp"

namespace MMRS {

std::vector<TMRSLOOP> MRSLoops;
std::vector<TMRSLOOP> RxLoops;
std::vector<TMRSEARTHFIELD> EarthField;
std::vector<int> TwoLoopsFlag;
std::vector<char> TwoLoops;
std::vector<double> SetPulseLength;
std::vector<double> SetTemperature;
double PulseLength = 0.0;
double Temperature = 0.0;

}  // namespace MMRS
