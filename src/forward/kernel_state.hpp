// Per-thread state of the layered-earth kernels read by the transforms.
//
// So far it holds what the frequency-to-time transform and the instrument
// filters need; the layered earth, the geometry, the change flags and the
// kernel-term caches join it with the kernels. Created zero-filled (no filters,
// step waveform) on a thread's first use; every thread has its own copy.
#pragma once

#include "forward/instrument_filters.hpp"

// Waveform factor codes of the frequency-to-time transform (TxWaveCode).
inline constexpr int kTxWaveStep = 0;
inline constexpr int kTxWaveImpulse = 1;
inline constexpr int kTxWaveIntegral = 2;

struct TKERNELSTATE {
  TINSTRUMENTFILTERS InstrumentFilters;  // filters of the current run of data
  int TxWaveCode = kTxWaveStep;          // waveform factor of TXWAVE (-)
};

// This thread's kernel state.
TKERNELSTATE& KernelState();
