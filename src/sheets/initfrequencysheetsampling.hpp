// The sheet responses of a model over the frequency band from 1e-4 Hz:
// the response of all receivers at one frequency, the recursive refinement of
// one interval of a frequency axis, and the initiation that fills one response
// chain per data set in one parallel loop over the frequency grid of the
// transform that reads the chains (FDenseCSHigh per decade): the transform
// reads every value at a sample, so no interval is refined.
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

// Thread-private: calls of AUTO_SAMPLING_FIELD_ALLREC since its caller last set
// it to 0 (before every interval of an axis).
extern thread_local int LocCounterAutoSampling;
// One flag per frequency of the axis after the last initiation: 1 at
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
// LocCounterAutoSampling limit reached!" and returns. For a spectrum read
// between its samples; the initiation's chains are read at their samples and
// need no refinement (the sheet benchmark's reference samples this way).
void AUTO_SAMPLING_FIELD_ALLREC(std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN> ChainHeads,
                                std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN::iterator> Cursors,
                                int DSetFirst, int DSetLast);
void AUTO_SAMPLING_FIELD_ALLREC(std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN> ChainHeads,
                                std::span<VARBASICFUNSHEETMODELING::TFIELDCHAIN::iterator> Cursors,
                                int DSetFirst, int DSetLast, TFREQRESPFN Solve);

// Fills FieldChains[d - 1], d = DSetFirst..DSetLast, with the sheet response of
// data set d at the NFSheet frequencies 10^(-4 + (i - 1)/FDenseCSHigh) Hz,
// i = 1..NFSheet, from 1e-4 Hz to the top of the band: 1e6 Hz, or the decade at
// or above 100/t for the earliest time t the data sets must cover (1e7 Hz for
// 10 us), at most 1e10 Hz (the array grows to the run's data sets when
// shorter; the chains of other data sets stay). ParVec: the model's
// parameters (fixed background) or the global vector (variable background).
// Sets the loop-transform accuracy, NFSheet and SheetFreqTol, the source and
// sheet records, WhereToComputeFlag, and rewrites "WhereToComputeSheetResp.txt"
// in the working directory (a file that cannot be written ends the run, naming
// it). With a variable background the responses above the last frequency
// where the sheets are significant are zeroed. Opens its region only when the
// thread-count call allows it (run serially otherwise), the BLAS pool at one
// thread around it; the chains do not depend on the thread count. MSet,
// FDenseCS and CouplingChain are accepted and not read; the threads use the
// setting FDenseCSHigh.
void INITIATEFREQURESPSHEET(int MSet, int DSetFirst, int DSetLast, int NParVec,
                            std::span<const double> ParVec, int FDenseCS,
                            std::vector<VARBASICFUNSHEETMODELING::TFIELDCHAIN>& FieldChains,
                            VARBASICFUNSHEETMODELING::TCOUPLINGCHAIN& CouplingChain);
void INITIATEFREQURESPSHEET(int MSet, int DSetFirst, int DSetLast, int NParVec,
                            std::span<const double> ParVec, int FDenseCS,
                            std::vector<VARBASICFUNSHEETMODELING::TFIELDCHAIN>& FieldChains,
                            VARBASICFUNSHEETMODELING::TCOUPLINGCHAIN& CouplingChain, TFREQRESPFN Solve);

}  // namespace INITFREQUENCYSHEETRESPONSE
