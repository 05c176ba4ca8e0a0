// The sheet responses of a model over the frequency band 1e-4 Hz .. 1e6 Hz:
// the response of all receivers at one frequency, the recursive refinement of
// one interval of the frequency axis, and the initiation that fills one
// response chain per data set in two parallel phases (an even log axis of
// NFSheet frequencies, then the refinement of its intervals on thread-local
// copies of the chains, merged back).
//
// Every routine has an overload that takes the per-frequency routine (tests
// pass fakes); the others call RESPFREQSHEET::TKFSHEETSALLREC.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "forward/transforms/function_ref.hpp"
#include "model/colmajor.hpp"
#include "sheets/varbasicfunsheetmodeling.hpp"

namespace INITFREQUENCYSHEETRESPONSE {

using TFIELDALLREC = model_arrays::ColMajor<std::complex<double>, 2>;
// The response of data sets DSetFirst..DSetLast at Freq (Hz) into FieldAllRec
// (n, 6), as RESPFREQSHEET::TKFSHEETSALLREC; called from many threads at once.
using TFREQRESPFN = FunctionRef<void(double Freq, int DSetFirst, int DSetLast, TFIELDALLREC& FieldAllRec)>;

// Thread-private: calls of AUTO_SAMPLING_FIELD_ALLREC since the initiation last
// set it to 0 (before every interval of the axis).
extern thread_local int LocCounterAutoSampling;
// One flag per frequency of the initial axis after the last initiation: 1 at
// and below the highest frequency where the sheets are significant, else 0.
extern std::vector<int> WhereToComputeFlag;

// FieldAllRec (resized to n x 6) = the response of all receivers at Freq.
void CALCONEFREQUALLREC(double Freq, int DSetFirst, int DSetLast, TFIELDALLREC& FieldAllRec);
void CALCONEFREQUALLREC(double Freq, int DSetFirst, int DSetLast, TFIELDALLREC& FieldAllRec,
                        TFREQRESPFN Solve);

// Cursors[d - DSetFirst] points into ChainHeads[d - DSetFirst] at the start of
// the interval to refine (its end the next element; the keys are read from the
// first chain). Adds the samples at its one-third and two-thirds points in log10
// f to every chain and, while the spline through the left end, the one-third
// sample and the right end mispredicts the imaginary part of the two-thirds
// sample of a data set's own component by SheetFreqTol or more, refines the
// three sub-intervals the same way. An interval narrower than 0.1 % in
// frequency is left alone; past 500 calls on the thread since the last reset
// (50 with a variable background) each call writes "Warning
// LocCounterAutoSampling limit reached!" and returns.
void AUTO_SAMPLING_FIELD_ALLREC(std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN> ChainHeads,
                                std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN::iterator> Cursors,
                                int DSetFirst, int DSetLast);
void AUTO_SAMPLING_FIELD_ALLREC(std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN> ChainHeads,
                                std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN::iterator> Cursors,
                                int DSetFirst, int DSetLast, TFREQRESPFN Solve);

// Fills FieldChains[d - 1], d = DSetFirst..DSetLast, with the sheet response of
// data set d from 1e-4 Hz to 1e6 Hz (the array grows to the run's data sets
// when shorter; the chains of other data sets stay). ParVec: the model's
// parameters (fixed background) or the global vector (variable background).
// Sets the loop-transform accuracy, NFSheet and SheetFreqTol, the source and
// sheet records, WhereToComputeFlag, and rewrites "WhereToComputeSheetResp.txt"
// in the working directory. Opens its two regions only when the thread-count
// call allows it (run serially otherwise), the BLAS pool at one thread around
// them. MSet, FDenseCS and CouplingChain are accepted and not read; the threads
// use the setting FDenseCSHigh.
void INITIATEFREQURESPSHEET(int MSet, int DSetFirst, int DSetLast, int NParVec,
                            std::span<const double> ParVec, int FDenseCS,
                            std::vector<VARBASICFUNSHEETMODELING::TFIELDCHAIN>& FieldChains,
                            VARBASICFUNSHEETMODELING::TCOUPLINGCHAIN& CouplingChain);
void INITIATEFREQURESPSHEET(int MSet, int DSetFirst, int DSetLast, int NParVec,
                            std::span<const double> ParVec, int FDenseCS,
                            std::vector<VARBASICFUNSHEETMODELING::TFIELDCHAIN>& FieldChains,
                            VARBASICFUNSHEETMODELING::TCOUPLINGCHAIN& CouplingChain, TFREQRESPFN Solve);

}  // namespace INITFREQUENCYSHEETRESPONSE
