// The data-set container as a coprocessor device would receive it: the data
// sets of one device's block of models, under their own set numbers, with every
// real value carried in single precision.
//
// No device exists on the machines this program runs on: each copy is kept in
// host memory under its device number, and nothing in the run reads it.
#pragma once

#include "model/mdata.hpp"

namespace MDATAOFFLOAD {

// Offload limits: a set of the block with more data, or a waveform with more
// ramps, cannot be copied.
inline constexpr int kMaxOffloadData = 100;
inline constexpr int kMaxOffloadSubWaves = 100;

// One device's copy. Dat holds the sets FirstSet..LastSet: column or element k
// of each per-set array is set FirstSet + k. NDataT, NDS, NDSAlloc and the six
// indicators (HasExtraPar .. HasSheetTEM) are those of the whole container.
//
// Carried per set: SetPar and SetModel columns, the DataSet header (exact),
// the bias table's columns, the finite gates (NData entries each), the wires,
// loop area and geometry of polygon loops (source types 72 and 73), Wtype, SRID
// and waveform 1 (its ramps; the spline plans created empty), and the filter
// sets (NFilters, UseFrontG, FrontGScale, FrontGTime and the filter lists).
// Everything else keeps the default of a new record, NWaves among it.
struct TDEVICEDAT {
  int FirstSet = 1;  // set number of element 0 of the per-set arrays (1-based)
  MDATA::TDAT Dat;
};

// Builds the copy of MDATA::Dat for the sets FirstSet..LastSet (empty when
// LastSet < FirstSet) and keeps it as the copy of device `Device` (0-based),
// replacing an earlier one. Writes the notice "GateIntegration", capacity and
// the largest NData to standard output when some set has finite gates. Ends the
// run through the fatal exit when a set has more than one waveform ("Support
// for multiple waveforms not implemented in offload mode"), or a set of the
// range has more than kMaxOffloadData data or more than kMaxOffloadSubWaves
// ramps (the message names the count and the set). Reads Dat only, so device
// threads may call it at the same time.
void MDATAOFFLOADCOPYGLOBALS(int FirstSet, int LastSet, int Device);

// The copy of device `Device`; null when none was made. Not for use while
// device threads are copying.
const TDEVICEDAT* DEVICEDATA(int Device);

// Tests only: forgets every device's copy.
void RESETDEVICEDATA();

}  // namespace MDATAOFFLOAD
