// Run-wide numbering of the distinct instrument filters and IP waves of the
// DC/IP data sets, built while the data files are read and read by the result
// file. A list entry names a set and its local filter (wave) number; the
// definition stays in that set's records. Global numbers start at 1.
#pragma once

#include <utility>
#include <vector>

namespace MGLOBALIDS {

// (set, local number), both 1-based.
using TLocalRef = std::pair<int, int>;

inline bool GlobalIDsComputed = false;           // set once any DC/IP set was numbered
inline std::vector<TLocalRef> GlobalFilterList;  // distinct filters, in order of first appearance
inline int NGlobalFilters = 0;
inline std::vector<TLocalRef> GlobalWaveList;  // distinct IP waves, in order of first appearance
inline int NGlobalWaves = 0;
// Per data set n at [n−1]: entry k−1 is the global number of the set's filter
// (wave) k; empty for sets that were not numbered.
inline std::vector<std::vector<int>> GlobalFilterID;
inline std::vector<std::vector<int>> GlobalWaveID;

// Back to the start-up state (tests).
inline void RESETGLOBALIDS() {
  GlobalIDsComputed = false;
  GlobalFilterList.clear();
  GlobalWaveList.clear();
  NGlobalFilters = NGlobalWaves = 0;
  GlobalFilterID.clear();
  GlobalWaveID.clear();
}

}  // namespace MGLOBALIDS
