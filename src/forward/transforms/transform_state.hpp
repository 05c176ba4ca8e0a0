// Per-thread record of the digital-filter transforms: the result sets and kernel
// caches of the Hankel, cosine/sine and frequency-to-time transforms, the
// instrument filters and the waveform code that the frequency-to-time transform
// applies, and the cosine/sine filter density of the current data set.
//
// One per thread, part of the thread's forward-layer record (kernel_state.hpp);
// the transforms take their part of it by reference, and the entry points without
// a record argument use the calling thread's (TransformState()). Invariants
// between calls: every result set holds the last call's results; a kernel cache
// holds values only for the kernel of the last call that filled it (flags -1 where
// nothing is stored).
#pragma once

#include "forward/transforms/cosine_sine.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/hankel_transforms.hpp"
#include "forward/transforms/instrument_filters.hpp"

struct TTRANSFORMSTATE {
  THANKELRESULTS Hankel;                 // CCONVJ01, CCONVJ01_MRS, CCONVCS1; HankelValue2: field routines
  TRHANKELRESULTS RHankel;               // RCONVJ01 and the inverse-Laplace J1 transform
  TRCSRESULTS RCS;                       // RCONVCS
  TCOSSINSTATE CosSin;                   // TRANSCS: caches, output grids, transient table
  TINSTRUMENTFILTERS InstrumentFilters;  // filters of the current run of data (FILTINIT)
  int TxWaveCode = kTxWaveStep;          // waveform factor of TXWAVE (-)
  int CSFilterDensity = 0;               // cosine/sine density of the data set, 1/decade
  bool TimeSpectrum = false;             // true while TRANSCS's kernel forms a sample of its spectrum
};

// This thread's transform record (the Transforms member of its forward-layer record).
TTRANSFORMSTATE& TransformState();
