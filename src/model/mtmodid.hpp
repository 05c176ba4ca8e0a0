// Model-type descriptor: which model type a model is, how its parameter vector
// is laid out, the parameter records (type code, label, bounds, perturbation,
// skip groups), the model functions bound to the type, and the accessors that
// read a model through its descriptor.
//
// Parameter vector of a model, positions counted from 1, with N = NExtra,
// P = NParSec and L = NLay:
//   1 .. N                  extra parameters, in ExtraPar order
//   N + (j−1)·L + i         section parameter j of layer i (layer 1 on top)
//   N + P·L + i             thickness of layer i, i = 1..L−1 (bottom layer has none)
// Length N + (P+1)·L − 1. Every position, layer number, parameter number and
// code seen by callers is 1-based; the tables LayPar and ExtraPar are 0-based
// C++ vectors (LayPar[j−1] describes section parameter j).
//
// Model functions are bound per descriptor: every descriptor carries the
// functions of its own model type, so models of different types in one run are
// each evaluated with their own functions. Types 3, 4 and 10 bind none; an
// accessor that needs a function of such a descriptor ends the run.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace MTMODID {

using cplx = std::complex<double>;

// Model-function kinds (see mproceduretargets.hpp for the physics).
using CSigmaFn = cplx (*)(std::span<const double> Pars, double f);             // S/m
using CEpsiFn = cplx (*)(std::span<const double> Pars, double f);              // relative
using RMyrFn = double (*)(std::span<const double> Pars);                       // relative
using RResFn = double (*)(std::span<const double> Pars);                       // ohm·m
using PDerivFn = cplx (*)(std::span<const double> Pars, int ParID, double f);  // −∂σ/∂p
using MRSDecayFn = double (*)(std::span<const double> Pars, double t);
using FocWeightFn = double (*)(double s, double v);
using FocPenaltyFn = double (*)(double x);

// Parameter-type codes (ParType).
inline constexpr int kParRes = 1;        // DC resistivity Res, Rho0 (ohm·m)
inline constexpr int kParThick = 2;      // layer thickness (m); no record
inline constexpr int kParTxAlt = 3;      // transmitter altitude (m)
inline constexpr int kParRxAng = 4;      // receiver angle (degree)
inline constexpr int kParEps = 5;        // relative permittivity (-)
inline constexpr int kParTxRxAng = 8;    // transmitter-receiver angle (degree)
inline constexpr int kParTxRxDist = 9;   // transmitter-receiver distance (m)
inline constexpr int kParPitch = 10;     // pitch (degree)
inline constexpr int kParRoll = 11;      // roll (degree)
inline constexpr int kParSig0 = 12;      // DC conductivity (mS/m)
inline constexpr int kParShiftFac = 13;  // shift factor (-)
inline constexpr int kParBias = 14;      // bias
inline constexpr int kParM0 = 15;        // chargeability (mV/V)
inline constexpr int kParTrho = 16;      // time constant, resistivity form (s)
inline constexpr int kParC = 17;         // frequency exponent (-)
inline constexpr int kParE0 = 18;        // Cole-Davidson chargeability (mV/V)
inline constexpr int kParTau = 19;       // time constant (s)
inline constexpr int kParCDC = 20;       // Cole-Davidson exponent (-)
inline constexpr int kParW = 21;         // MRS water content (m3/m3)
inline constexpr int kParT2Star = 22;    // MRS decay time (s)
inline constexpr int kParCmrs = 23;      // MRS stretch exponent (-)
inline constexpr int kParPhi = 24;       // phase angle (mrad)
inline constexpr int kParfL = 25;        // Drake frequency (mHz)
inline constexpr int kParErDC = 26;      // DC relative permittivity (-)
inline constexpr int kParErHF = 27;      // high-frequency relative permittivity (-)
inline constexpr int kParTemp = 28;      // temperature (°C)
inline constexpr int kParMyr = 51;       // relative magnetic permeability (-)
// MRS phase shift (radians): shift k of type 134 (one per pulse moment) has the
// code 100 + k, k = 1 .. kMaxShifts, so look-ups by code tell them apart; the
// single shift of type 133 has 101. The codes 102 .. 120 are free otherwise.
inline constexpr int kParShift = 101;
inline constexpr int kMaxShifts = 20;
constexpr int shift_code(int k) { return kParShift - 1 + k; }
constexpr bool is_shift_code(int code) { return code >= kParShift && code < kParShift + kMaxShifts; }
inline constexpr int kParSigb = 121;     // bulk conductivity (mS/m)
inline constexpr int kParTsig = 161;     // time constant, conductivity form (s)
inline constexpr int kParTphi = 162;     // time constant, phase form (s)
inline constexpr int kParImagSig = 241;  // imaginary conductivity Sig'' (mS/m)
inline constexpr int kParImagRho = 242;  // imaginary resistivity Rho'' (ohm·m)
inline constexpr int kParHk = 243;       // hydraulic permeability (m²)

// One section (layer) parameter.
struct TMODIDLAYPAR {
  int ParType = 0;                          // parameter-type code (-)
  double MinValue = 0.0;                    // lower bound (unit of the parameter)
  double MaxValue = 0.0;                    // upper bound (unit of the parameter)
  double Perturbation = 0.0;                // relative perturbation (-)
  std::string Name = std::string(50, ' ');  // label with unit, 50 chars, blank-padded
  bool SkipTau = false;                     // belongs to the time-constant group (NIteTau)
  bool SkipC = false;                       // belongs to the frequency-exponent group (NIteC)
};

// One extra (non-layer) parameter.
struct TMODIDEXTRAPAR : TMODIDLAYPAR {
  bool SkipAlt = false;  // belongs to the altitude group (NIteAlt)
  bool SkipAng = false;  // belongs to the angle/geometry group (NIteAng)
  int ShiftID = 0;       // pulse moment of an MRS shift parameter (1-based, ParType - 100); 0 otherwise
};

// Non-owning view of a model's parameter vector; position 1 is data[0],
// consecutive positions lie `stride` elements apart.
struct TMODELVIEW {
  const double* data = nullptr;
  int n = 0;                  // number of positions
  std::ptrdiff_t stride = 1;  // distance between positions (elements)
  bool attached = false;      // set by MTMODIDUPLOAD, cleared by MTMODIDINIT
  double operator()(int pos) const { return data[(pos - 1) * stride]; }
};

struct TMODIDEXTENDED {
  int NLay = 0;                  // number of layers (-)
  int NPar = 0;                  // length of the parameter vector (-)
  int NParDepth = 0;             // NPar + NLay − 1 (-)
  int ParOffset = 0;             // first parameter in the global parameter vector (1-based)
  int DepthOffset = 0;           // first layer boundary among the depth rows (1-based)
  int NDepthPrior = 0;           // number of depth priors of the model (-)
  int FirstDepthRow = 0;         // row of G of the model's first prior depth row (1-based; kept when none)
  int FirstLatDepthRow = 0;      // row of G of the model's first lateral depth row (1-based; kept when none)
  int NSModel = 0;               // copy of the model set's NSModel (-)
  int SheetInfo[3] = {0, 0, 0};  // integers of a thin-sheet model's line (ModType 10)
  int ModType = 0;               // model-type code
  int FirstSet = 1;              // the model's data sets are FirstSet..LastSet (1-based);
  int LastSet = 0;               //   none when LastSet < FirstSet
  bool FreqDependent = false;    // conductivity depends on frequency (IP type)
  bool Is2D = false;             // two-dimensional family
  bool Is2DHEM = false;          // two-dimensional HEM model (the step solver then uses solver type 11)
  int SubType = 0;               // sub model type; 0 when none
  int NExtra = 0;                // number of extra parameters (-)
  int NParSec = 0;               // parameters per section, thickness excluded (-)
  int NPriorCon = 1;             // number of prior constraints (focusing counts)
  int NVertCon = 0;              // number of vertical constraints
  int NHorizCon = 0;             // number of horizontal constraints
  TMODELVIEW Model;              // the model's parameter vector (owns nothing)
  std::string Description = std::string(100, ' ');  // model-type name, 100 chars
  bool FocusPrior = false;                          // focusing acts on prior constraints
  bool FocusVertOrHoriz = false;                    // focusing acts on vertical or horizontal constraints
  bool FocusVert = false;                           // focusing acts on vertical constraints
  bool FocusHoriz = false;                          // focusing acts on horizontal constraints
  bool FocusRescale = false;                        // weights scaled by the focusing value of their kind
  bool FocusOnUpdate = false;                       // focusing type acts on the model update (code ≥ 100)
  int FocusType = 0;                                // focusing type code
  double FocusPriorValue = 0.0;                     // focusing value of prior constraints
  double FocusVertValue = 0.0;                      // focusing value of vertical constraints
  double FocusHorizValue = 0.0;                     // focusing value of horizontal constraints
  std::string FocusName = std::string(50, ' ');     // name of the focusing type, 50 chars
  std::vector<TMODIDLAYPAR> LayPar;                 // NParSec records, vector order
  std::vector<TMODIDEXTRAPAR> ExtraPar;             // NExtra records, vector order

  // Model functions of this descriptor's type (bound by MTMODIDINIT; null for
  // the types 3, 4 and 10). PDerivFunc null with CSigmaFunc bound means the
  // difference derivative MTMODIDGENERICPDERIV of CSigmaFunc.
  CSigmaFn CSigmaFunc = nullptr;
  CEpsiFn CEpsiFunc = nullptr;
  RMyrFn RMyrFunc = nullptr;
  RResFn RResFunc = nullptr;
  PDerivFn PDerivFunc = nullptr;
  MRSDecayFn MRSDecayFunc = nullptr;
  // Focusing functions of this descriptor's focusing type (MTMODIDFOCUSINIT).
  FocWeightFn FocWeightFunc = nullptr;
  FocPenaltyFn FocPenaltyFunc = nullptr;
};

// ---------------------------------------------------------------------------
// Filling a descriptor and the catalogue.

// Fills `id` from a model-type code (one of the 57 catalogued codes) and binds
// its model functions; false for an unknown code (then only ModType and SubType
// are meaningful, the tables are empty and Model is detached). Bounds come from
// the current plain setting variables and the settings registry. Type 134 gets
// one shift parameter per pulse moment (MMRS::Q.NTotal, at most kMaxShifts: more
// end the run with a message naming the type and the count). Call during input,
// outside parallel regions.
bool MTMODIDINIT(TMODIDEXTENDED& id, int ModType, int SubType = 0);

// Writes the catalogue ("ListImplementedModelTypes.txt") to an open unit.
void MTMODIDPRINTALLMODTYPES(int unit);

// The 57 catalogued codes in ascending order.
std::span<const int> CATALOGUECODES();

// Provisional descriptor of every model number (model m at ModTypeID[m−1]),
// filled by the input from the model types of the data sets; the data-file
// readers and the model reader read it, and the model reader adds each model's
// focusing settings.
inline std::vector<TMODIDEXTENDED> ModTypeID;

// ---------------------------------------------------------------------------
// Accessors. LayerID 1..NLay, ParID 1..NParSec, positions 1..NPar. A bad index
// is fatal with the accessor's message.

// Attaches a parameter vector (n positions, `stride` elements apart) and sets
// NLay = (n − NExtra + 1)/(NParSec + 1). The caller keeps the vector alive.
bool MTMODIDUPLOAD(TMODIDEXTENDED& id, const double* v, int n, std::ptrdiff_t stride = 1);
bool MTMODIDUPLOAD(TMODIDEXTENDED& id, std::span<const double> v);

// True for the legacy model types 1, 3, 4, 5, 6, 7, 10, 51 and 52.
bool MTMODIDOLDTYPE(int ModType);

cplx MTMODIDCSIGMA(const TMODIDEXTENDED& id, int LayerID, double f);  // S/m
cplx MTMODIDCEPSI(const TMODIDEXTENDED& id, int LayerID, double f);   // relative
double MTMODIDRMYR(const TMODIDEXTENDED& id, int LayerID);            // relative
double MTMODIDRRES(const TMODIDEXTENDED& id, int LayerID);            // ohm·m
// −∂σ/∂p of layer LayerID with respect to its section parameter ParID.
cplx MTMODIDPDERIV(const TMODIDEXTENDED& id, int LayerID, int ParID, double f);
// One-sided difference −∂σ/∂p(k) of `sigma` with step 0.1 % of p(k) (an absolute
// step of 1e-3 when p(k) is 0). k (1-based) is not checked: 1 <= k <= Pars.size()
// is the caller's part (MTMODIDPDERIV checks ParID); debug builds assert it.
cplx MTMODIDGENERICPDERIV(std::span<const double> Pars, int k, double f, CSigmaFn sigma);
double MTMODIDMRSDECAY(const TMODIDEXTENDED& id, int LayerID, double t);
// MRS phase shift (radians) of pulse moment QID.
double MTMODIDMRSSHIFT(const TMODIDEXTENDED& id, int QID);
// σ(layer below) − σ(layer); exactly 0 for the bottom layer.
cplx MTMODIDDELTASIGMA(const TMODIDEXTENDED& id, int LayerID, double f);

// Position of the first parameter with the code (extra before section
// parameters; section parameters at their layer-1 position; 2 = first thickness).
int MTMODIDPARINDEX(const TMODIDEXTENDED& id, int ParType);
// Parameter-type code at a position (2 for thicknesses).
int MTMODIDGETTYPE(const TMODIDEXTENDED& id, int ParIndex);
bool MTMODIDSKIPTAUPAR(const TMODIDEXTENDED& id, int pos);
bool MTMODIDSKIPCPAR(const TMODIDEXTENDED& id, int pos);
bool MTMODIDSKIPALTEXTRAPAR(const TMODIDEXTENDED& id, int i);
bool MTMODIDSKIPANGEXTRAPAR(const TMODIDEXTENDED& id, int i);
// First four characters of LayPar(j).Name followed by "_#" (6 characters).
std::string MTMODIDPARSHORTNAME(const TMODIDEXTENDED& id, int j);
// First eight characters of ExtraPar(i).Name.
std::string MTMODIDEXTRAPARSHORTNAME(const TMODIDEXTENDED& id, int i);

// ---------------------------------------------------------------------------
// Focusing (re-weighting). Constraint kinds: 1 prior, 2 vertical, 3 horizontal.

// Binds the focusing type code (0 L2, 1 minimum support, 2 generalized minimum
// support, 3 L1, 4 Cauchy; ≥ 100: the same types on the model update) to `id`.
// False for an unknown type and for types 2 and 4 while IRLSType is 0.
bool MTMODIDFOCUSINIT(TMODIDEXTENDED& id, int code);

// Weight of one constraint (IRLSType 0). lin = 1: differences of the values,
// otherwise of their natural logarithms; v the constraint's variance; r1, r2
// reference values for the model-update types (passed together).
double MTMODIDFOCW(const TMODIDEXTENDED& id, double x1, double x2, int kind, double v, int lin,
                   std::optional<double> r1 = std::nullopt, std::optional<double> r2 = std::nullopt);
// Weight of one constraint (IRLSType 1); mode ≠ 0: weight of the normal
// equations, mode 0: penalty over the squared normalised difference. ≥ 1e-6.
double MTMODIDFOCWNEW(const TMODIDEXTENDED& id, double x1, double x2, int mode, int kind, double v, int lin,
                      std::optional<double> r1 = std::nullopt, std::optional<double> r2 = std::nullopt);
// The re-weighting statement, 100 characters, blank-padded.
std::string MTMODIDWEIGHTSTATEMENT(const TMODIDEXTENDED& id);

}  // namespace MTMODID
