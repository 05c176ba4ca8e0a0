// Response chains of the sheet soundings: per data set, the six field
// components of its receiver at sampled frequencies, kept as a chain sorted by
// log10 of the frequency (ascending from the head); the chains of factorised
// coupling matrices (kept empty by the sampling); the size of the initial
// frequency axis and the refinement tolerance; and the three-point spline that
// interpolates a chain and judges where the axis needs refining.
//
// A chain is a std::list, so that positions held by a caller stay valid while
// elements are inserted. Positions are 1-based counts from the head. Nothing
// here takes a lock: a chain that one thread changes must not be read by
// another at the same time; the read operations keep no state.
#pragma once

#include <array>
#include <complex>
#include <list>
#include <vector>

namespace VARBASICFUNSHEETMODELING {

// One frequency sample of one receiver.
struct TFIELD_EL {
  double LogFreq = 0.0;                         // log10 of the frequency in Hz (the key)
  std::array<std::complex<double>, 6> Field{};  // Hx, Hy, Hz (A/m), Ex, Ey, Ez (V/m)
};
using TFIELDCHAIN = std::list<TFIELD_EL>;

// One factorised coupling matrix of the sheet cells (compos.hpp).
struct TCOUPLINGMAT_EL {
  double Freq = 0.0;                       // Hz (the key)
  std::vector<std::complex<double>> MatA;  // LU factors, NUnk x NUnk column-major
  std::vector<int> IPiv;                   // their pivots, 1-based
};
using TCOUPLINGCHAIN = std::list<TCOUPLINGMAT_EL>;

// Module data. The chain arrays are indexed by data-set number - 1 and sized
// over all data sets of the run by the initiation.
extern std::vector<TFIELDCHAIN> FieldChainsFwd;  // chains of the current model
extern std::vector<TFIELDCHAIN> FieldChainsJac;  // chains of the perturbed model of a Jacobian
extern TCOUPLINGCHAIN CouplingChainFwd, CouplingChainJac;
extern bool SheetJacobianChains;  // true: the Jacobian chains are in use
extern int NFSheet;               // frequencies of the sampling axis (-)
extern double SheetFreqTol;       // relative tolerance of the refinement (-)

// NFSheet = Decades Density + 1: the axis -4, -4 + 1/Density, .., -4 + Decades
// in log10 f is the frequency grid of the cosine/sine transform of that density
// (Density points per decade, f = 10^(-i/Density) Hz), so that the transform
// reads the chains at their samples. The same for every thread count.
// SheetFreqTol the single-precision 0.05 with a variable background, else 0.001.
void INITSHEET(bool VariableBackground, int Density, int Decades);

// Inserts (LogFreq, Values) behind every element whose key is <= LogFreq (an
// equal key lands behind the existing ones; a key below the head becomes the head).
void INSERTFIELDBETWEENTWO(TFIELDCHAIN& Head, double LogFreq,
                           const std::array<std::complex<double>, 6>& Values);

// Copies every source element into the target before its first greater key;
// a key equal to a target key, and one above the target's last key, is
// skipped. (A key below the target's head would become the head.)
void INSERT_FIELD_EL(TFIELDCHAIN& Target, const TFIELDCHAIN& Source);

// Copy = a copy of Source (Copy's former elements are dropped).
void DUPLICATEFREQRESP(const TFIELDCHAIN& Source, TFIELDCHAIN& Copy);

// Zeroes the six values of element Pos and of every element behind it; keys stay.
void SETFREQRESP2ZERO(TFIELDCHAIN& Head, int Pos);

// Pos = the position of the first key strictly above LogFreq, Beyond = 0; when
// no key is above it, Pos = 0 and Beyond = 1.
void FINDSHEETFREQFIELDVALUE(const TFIELDCHAIN& Head, double LogFreq, int& Pos, int& Beyond);

// The key and values of element Pos (0 and 1 both the head). A position past the
// end writes two console lines and ends the run (fatal, level 1).
void GETSHEETFREQFIELDVALUE(const TFIELDCHAIN& Head, int Pos, double& LogFreq,
                            std::array<std::complex<double>, 6>& Values);

// Free a chain (the two names of each pair do the same).
void CLEANELEMENTSFIELD(TFIELDCHAIN& Head);
void CLEANFIELDCHAIN(TFIELDCHAIN& Head);
void CLEANELEMENTSMATRICES(TCOUPLINGCHAIN& Head);
void CLEANCOUPLINGACHAIN(TCOUPLINGCHAIN& Head);

// Cubic through four samples (X ascending) at X, in log10 |Y| when the four
// values share a strict sign (the sign put back), on the plain values
// otherwise. Between the middle two samples its error is fourth order in the
// spacing, where the three-point spline's last interval (a natural end) is
// second order: read at the transform's filter frequencies, that end error
// beats against the sampling and alternates in sign from gate to gate.
double interp_cubic_4(const double (&X)[4], const double (&Y)[4], double At);

// Natural cubic spline through (X1, Y1), (X2, Y2), (X3, Y3) (X1 < X2 < X3) at X:
// in log10 |Y| when the three values share a strict sign (the sign put back),
// on the plain values otherwise; Y1 (in that space) for X outside [X1, X3].
void INTERPPOLY2NDORDER(double X1, double X2, double X3, double Y1, double Y2, double Y3, double X,
                        double& Y);

}  // namespace VARBASICFUNSHEETMODELING
