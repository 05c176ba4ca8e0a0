// Pulse-moment count of the magnetic-resonance data sets, the one value of the
// MRS pulse-moment table that the model-type descriptor needs: model type 134
// gets one phase-shift parameter per pulse moment. The MRS set-up fills it
// after all data files have been read and then fills the descriptors again;
// it is 0 before that (and on "help", where no MRS data exist).
#pragma once

namespace MMRS {

struct TPULSEMOMENTTABLE {
  int NTotal = 0;  // total number of pulse moments of all MRS data sets (-)
};

extern TPULSEMOMENTTABLE Q;

}  // namespace MMRS
