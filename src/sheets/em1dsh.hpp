// The thin-sheet solver: one model of one or two conductive plates (sheets) in
// a layered host, for a set of transmitters that share it, each with its own
// receivers, at a list of frequencies. Per frequency the cell coupling
// (green4.hpp) is assembled and factorised once (compos.hpp) and solved for
// every transmitter's cell currents, whose field at the receivers (secondary) is
// returned beside the field of the source in the host alone (primary), each per
// unit source (CALCFIELDSSHEET). The factorisation may instead come from the
// caller's cache or from the coupling-matrix file.
//
// Coupling-matrix file (SheetSetup.CouplingFileMode 1 writes, any value but 0
// and 1 reads; nothing in a run sets it): records of 4-byte little-endian length
// markers around their data, all little-endian (integers 4 bytes, reals 8,
// complex 16, real part first):
//   H1 NUnk, NFreq, NLay; H2 Sigma(1..NLay) (complex, S/m); H3 Thick(1..NLay-1)
//   (m, only for NLay > 1); H4 EpsRel(1..NLay); H5 Freq(1..NFreq) (Hz);
//   then per frequency k: its index k; the pivots (1..NUnk); one record per
//   column of the LU factors (NUnk complex values).
// The header is written with the block of frequency 1. The layer values are the
// kernel state's.
#pragma once

#include <complex>
#include <fstream>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "sheets/calcfieldssheet.hpp"

namespace EM1DSH_MOD {

// One sheet of a model (the sheet record of the frequency sampling).
struct TSHEETPLATE {
  double X = 0, Y = 0;         // midpoint of the upper edge, m
  double Z = 0;                // depth of the upper edge, m (raised to the overburden's base)
  double Width = 0;            // length along strike, m
  double Height = 0;           // extent down dip, m
  double Strike = 0, Dip = 0;  // degrees
  double Cond = 0;             // conductance, S
  int NCellStrike = 1, NCellDip = 1;
};

// Everything one solve reads and writes. Layer i of the host at element i - 1.
// Fields is sized by the caller to (at least) (NFreq, NTx, NRxMax) and written
// for every frequency solved, polarisation pass and receiver.
struct TSHEETSOLVE {
  int NLay = 0;
  std::vector<double> Rho;          // Ohm m; Rho(2) raised by 0.01 when the top two are equal
  std::vector<double> Eps;          // relative permittivities (-)
  std::vector<double> Thick;        // NLay entries: layers 1..NLay-1, m; the driver sets the last to 1e20
  std::vector<double> LayerCond;    // 1/Rho after the host rule, S/m (written by the driver)
  std::vector<TSHEETPLATE> Sheets;  // 1 or 2, with equal cell counts
  int SolveMode = 0;                // 0 full; 1 the coupling without its layered part; >= 2 host fields only
  int SrcOrient = 0;                // dipole component of the dipole sources, else 0
  double SizeX = 0, SizeY = 0;      // source dimensions, m (loop radius of codes 12, 13 in SizeX)
  CALCFIELDSSHEETMOD::TSHEETSOURCES Src;  // SType (may be rewritten), transmitters, receivers
  int NFreq = 0;                          // frequencies to solve; a coupling file read may lower it
  std::vector<double> Freq;               // Hz; a coupling file read may replace entries
  bool UseMatA = false;                   // take the factors from MatA and IPivA
  std::vector<std::complex<double>>* MatA = nullptr;  // cached factors (NUnk x NUnk), given with IPivA
  std::vector<int>* IPivA = nullptr;
  CALCFIELDSSHEETMOD::TSHEETFIELDS Fields;  // the twelve results (primary and secondary)
  std::fstream CouplingFile;                // the coupling-matrix file while a file mode is in use
  std::ostream* GreenDump = nullptr;        // streams of the two dump switches (0 in every run)
  std::ostream* CouplingDump = nullptr;
};

// The sizes of a solve from its sheets: NS, ND the cell counts of sheet 1,
// MaxCells = NS ND NSheet, NUnk = 2 x the number of cells.
struct TSOLVESIZES {
  int NS = 0, ND = 0, MaxCells = 0, NUnk = 0;
};
TSOLVESIZES solve_sizes(const TSHEETSOLVE& P);

// Work arrays of one solve.
struct TSOLVEWORK {
  TSOLVESIZES Size;
  CALCFIELDSSHEETMOD::TSHEETCELLS Cells;
  std::vector<std::complex<double>> CoupMat;  // NUnk x NUnk, the factors of the last frequency formed
  std::vector<int> Ipiv;
};

// The host rule of the coupling: the top two layers as overburden (HostRho1,
// HostThick1) over the basement HostRho2 (resistivities above 99999 Ohm m taken
// as the single-precision 1e20); equal ones, and a host of one layer, make a
// uniform basement of r1 + 0.01 (then Rho(2), when there is one, is raised by the
// same 0.01). Returns the overburden thickness the sheets must start below.
double host_rule(TSHEETSOLVE& P);

// Solves the model at Freq(1..NFreq): state, grid, filter and geometry checks,
// then FREQDOMAIN per frequency (per polarisation pass for the plane wave,
// code 11, announced on the console). The loop follows an NFreq lowered by a
// coupling file read.
void EM1DSH(TSHEETSOLVE& P);

// One frequency (IFreq, 1-based) and polarisation pass: the factors (computed,
// cached, read from the file, or none for SolveMode >= 2 and host-only solves),
// the file record in mode 1, then the fields. FreqNow is the current SheetFreq.
void FREQDOMAIN(TSHEETSOLVE& P, TSOLVEWORK& W, int IFreq, int IPol, double& FreqNow);

// Appends the header with frequency 1 (IFreq = 1) and the block of IFreq: its
// index, the pivots and the columns of CoupMat (NUnk x NUnk), to the open file.
void SAVECUPLINGMATRIX(std::fstream& File, std::span<const std::complex<double>> CoupMat,
                       std::span<const int> Ipiv, int IFreq, std::span<const double> Freq, int NUnk,
                       int NFreq);

// Reads the block of IFreq into CoupMat and Ipiv and sets SheetLapackLU. At IFreq
// = 1 the header is checked against the model: another order or layer count
// ends the run (fatal, "Fatal ERROR !!!!!") after two console lines; another
// frequency count lowers NFreq to the smaller one; layer values (kernel state)
// and frequencies differing by more than 1e-5 relative take the stored values,
// one console line each, and FreqNow becomes Freq(1). A block index other than
// IFreq ends the run ("Integer frequency not the same !!!"); a short or
// unreadable record ends it naming the file (FileName).
void READCUPLINGMATRIX(std::fstream& File, const std::string& FileName,
                       std::span<std::complex<double>> CoupMat, std::span<int> Ipiv, int IFreq,
                       std::vector<double>& Freq, double& FreqNow, int NUnk, int& NFreq);

// Appends, for every receiver of transmitter ITx (1-based), one list-directed
// line to FileName: IFreq, Freq, ITx, the receiver's x and z and the twelve
// values of slot (IFreq, ITx, receiver): primary Hx..Ez, then secondary Hx..Ez.
void HALFSPACECUR(const std::string& FileName, int IFreq, double Freq, int ITx,
                  const CALCFIELDSSHEETMOD::TSHEETSOURCES& Src, const CALCFIELDSSHEETMOD::TSHEETFIELDS& F);

}  // namespace EM1DSH_MOD
