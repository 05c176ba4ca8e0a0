// Transient response of a data set over thin sheets: the cached sheet spectrum
// of its receiver (the response chain of the data set, filled by the
// initiation in initfrequencysheetsampling.hpp) transformed to the time domain
// by the cosine/sine filter, then assembled into gates as the layered transient
// is (waveform ramps, front gate, gate centres or finite-gate means) and
// converted to the set's output unit. No sheet problem is solved here.
#pragma once

#include <complex>
#include <span>

namespace RESPFREQSHEET {

// Thread-private: the data set whose chain the kernel reads and its receiver
// component (1..6 = Hx, Hy, Hz, Ex, Ey, Ez).
extern thread_local int SheetCurrentDataSet;
extern thread_local int SheetCurrentComponent;

// Value = the spectrum of the current data set's chain (the Jacobian chains
// while SheetJacobianChains is set) at F (Hz), component SheetCurrentComponent:
// 0 below the chain's second key; the last sample at or above the last key; else,
// on the real and the imaginary part, each rounded to single precision, the
// four-point cubic through the two samples on either side of log10 F
// (interp_cubic_4), or in the last interval the three-point spline through the
// samples below it and the last one. First -1 becomes 0.
void TKFSHEETSINTERP(double F, std::complex<double>& Value, int Spare, int& First);

}  // namespace RESPFREQSHEET

namespace CALCFIELDSTEMSHEETS {

// The transform kernel of the sheet transient: TKFSHEETSINTERP at F.
void TKSHEETS(std::complex<double>& Result, double F, int FilterIndex, int Mode, int& First);

// Out[0..NData-1] of data set DS from its chain (ModelVector and Spare are not
// read; SplineFlag the waveform routines' flag, set to 1 per run of data).
// Reads the thread's CSFilterDensity(). Fatal (level 1): a waveform type other
// than 0, 1 and 3 ("Waveform type not implemented. Error in subroutine
// CalcTEM."), a transform that computed nothing (naming set and density).
void CALCTEMSHEETS(std::span<double> Out, std::span<const double> ModelVector, int NData, int Spare, int DS,
                   int& SplineFlag);

}  // namespace CALCFIELDSTEMSHEETS
