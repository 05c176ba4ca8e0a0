#include "model/mmrs_loops.hpp"

namespace MMRS {

std::vector<TMRSLOOP> MRSLoops;
std::vector<TMRSLOOP> RxLoops;
std::vector<TMRSEARTHFIELD> EarthField;
std::vector<int> TwoLoopsFlag;
double PulseLength = 0.0;
double Temperature = 0.0;

}  // namespace MMRS
