// Space-frequency table of the one-dimensional IP forwards: complex layered-earth
// potentials by electrode distance (rows, the Hankel lattice r = 10^(m/10) m)
// and kernel frequency (columns), one column per transform, every datum of a
// model's sets reading its distances off it.
//
// The tables and the indices of the current computation live in one record per
// thread (TIPRECORD), passed down; nothing here is a file static. The shared
// records are written only by the input-time passes (MERGEIPSETRANGES and the
// frequency identifier), once per model before any forward runs; the per-call
// allocation reads them.
#pragma once

#include <complex>
#include <vector>

namespace MIPSPACEFREQUENCYRESPONSE {

// One per thread.
struct TIPRECORD {
  // mIPsfMatrix(row, column): rows 1..NRows, the fine lattice of the DC
  // forwards (row 2i - 1 radius 10^((MLow + i - 1)/10) m, row 2i the same
  // times 10^0.05),
  // columns ColLow..ColHigh (kernel index, or SIP list position; ColHigh = DC).
  std::vector<std::complex<double>> mIPsfMatrix;
  std::vector<std::complex<double>> SFPairMatrix;  // NRows x 4, source type 274
  std::vector<int> SFColumnReady;                  // per column: 0 not computed, -1 filled
  bool ColumnFlagsAllocated = false;               // SFColumnReady exists (not for 274)
  int NRows = 0;
  int MLow = 0;                             // lattice index of row 1
  int ColLow = 0, ColHigh = -1;             // column range of mIPsfMatrix
  int SFDCIndex = 0;                        // column of frequency 0 (-)
  double MinR = 0.0, MaxR = 0.0;            // merged distance range, m
  double TMin = 0.0, TMax = 0.0;            // merged time range, s
  std::vector<double> SIPFrequencyList;     // distinct SIP frequencies, Hz, ascending
  int MSet = 0, CurDatum = 0, CurQuad = 0;  // model, datum and quadrupole being computed

  std::complex<double>& sf(int row, int col) {
    return mIPsfMatrix[static_cast<std::size_t>(col - ColLow) * static_cast<std::size_t>(NRows) +
                       static_cast<std::size_t>(row - 1)];
  }
  std::complex<double>& pair(int row, int p) {
    return SFPairMatrix[static_cast<std::size_t>(p - 1) * static_cast<std::size_t>(NRows) +
                        static_cast<std::size_t>(row - 1)];
  }
  int& column_ready(int col) { return SFColumnReady[static_cast<std::size_t>(col - ColLow)]; }
};

// This thread's record.
TIPRECORD& IPRecord();

// Distance (m) and time (s) ranges of a model's sets FirstSet..LastSet merged
// with those of ISet: SetPar rows 4..7, the primary-voltage windows of every
// wave of a type other than 0 (WindowStart, EndTime), and the smallest
// positive edge time of each wave's gates and gate windows. An empty range
// gives ISet's own rows. Pure (reads the records only).
struct TIPRANGES {
  double RMin, RMax, TMin, TMax;
};
TIPRANGES merged_ranges(int ISet, int FirstSet, int LastSet);

// The merged ranges written into rows 4..7 of every set FirstSet..LastSet.
// Fatal (level 1) for a wave of a type other than 0 whose measured subwaves
// are missing or all of zero current: "IP wave" I3 " of data set" I5 " has no
// measured subwave with a nonzero current". Run once per model at input.
void MERGEIPSETRANGES(int FirstSet, int LastSet);

// Radius rows of [RMin, RMax] widened by dc_forward::kWiden on each side: MLow and MHigh
// of hankel::first_grid_index / last_grid_index, clipped to -40..60;
// ErrRadius 2 when the top was clipped, else 1 when the bottom was, else 0.
void radius_rows(double RMin, double RMax, int& MLow, int& MHigh, int& ErrRadius);

// Replaces R's tables for set ISet (the model's sets FirstSet..LastSet): type
// 274 the pair table (column flags released, SFDCIndex kept, ErrFreq 0);
// with FreqList (SIP) columns 1..N+1; otherwise the kernel-index columns of the
// cosine/sine filter CSFilterID over [2 pi TMin, 2 pi TMax] widened by
// 10^(4/ppd) (ErrFreq the clipping flag of CALCFILTERBOUNDSCS; -3 for a
// density without filter). Every entry 0. Reads the records only.
void MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(TIPRECORD& R, int& ErrRadius, int& ErrFreq, int ISet,
                                             int FirstSet, int LastSet, const std::vector<double>* FreqList,
                                             int CSFilterID);

// Frees R's tables (the capacity is kept for the thread's next set).
void release_tables(TIPRECORD& R);

// The distinct frequencies (DataTable column 1) of the data of sets
// FirstSet..LastSet, ascending, seeded with the first datum's frequency; a
// frequency within 0.1 % (single-precision 0.001) of a listed one joins it,
// frequency 0 is skipped. Pure.
std::vector<double> sip_frequency_list(int FirstSet, int LastSet);

// FreqList = sip_frequency_list, and DataTable column 11 of every datum: the
// 1-based position of its frequency in the list, 0 for frequency 0.
void MIPSPACEFREQUENCYRESPONSEFREQUENCYIDENTIFIER(int FirstSet, int LastSet, std::vector<double>& FreqList);

}  // namespace MIPSPACEFREQUENCYRESPONSE
