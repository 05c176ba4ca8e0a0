// Pulse-moment table of the magnetic-resonance data sets: every distinct pulse
// moment of all MRS sets gets one number 1..NTotal (model type 134 gives each its
// own phase-shift parameter). The MRS set-up fills it after all data files have
// been read and then fills the descriptors again; it is empty before that (and on
// "help", where no MRS data exist).
#pragma once

#include <vector>

#include "model/colmajor.hpp"

namespace MMRS {

// QID, First and Last are NDS x MaxNQ (MaxNQ the largest pulse-moment count of a
// set), indexed (set, k) 1-based; 0 where set has no pulse moment k.
struct TPULSEMOMENTTABLE {
  int NTotal = 0;                        // distinct pulse moments of all MRS data sets (-)
  model_arrays::ColMajor<int, 2> QID;    // number 1..NTotal of pulse moment k of a set
  model_arrays::ColMajor<int, 2> First;  // data-table row of its first datum (1-based)
  model_arrays::ColMajor<int, 2> Last;   // data-table row of its last datum (1-based)
  std::vector<double> Value;             // pulse moment numbered j at [j-1] (A s); 0 beyond NTotal
};

extern TPULSEMOMENTTABLE Q;

}  // namespace MMRS
