// The catalogue of the 57 model types: filling a descriptor from a model-type
// code (MTMODIDINIT) and writing the catalogue listing.
#include <array>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/model_settings.hpp"
#include "model/mproceduretargets.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"

namespace MTMODID {

namespace {

namespace PT = MPROCEDURETARGETS;

// One parameter slot of a descriptor: the type code on which set_bounds and the flag setters later
// switch, and the label shown in the listing. The label is held as a bare pointer, so it needs
// static storage, as the string literals used here have.
struct ParDef {
  int code;
  const char* name;
};

// One descriptor content; several codes may share it (1D and 2D twins, aliases).
struct Content {
  // MTMODIDINIT cuts or blank-fills this text to exactly 100 characters, so a longer description
  // would lose its tail.
  const char* description;
  bool freq_dependent;
  // Becomes ExtraPar, while sec becomes LayPar, the parameters counted per section. The order here
  // is the order in the descriptor, so moving an item renumbers the parameters that follow it.
  std::vector<ParDef> extra;
  std::vector<ParDef> sec;
  CSigmaFn csigma;  // null: the type binds no model functions
  RResFn rres;
  PDerivFn pderiv;  // null with csigma bound: the difference derivative
};

// The embedded double quote belongs to the label: it is the double prime that marks an imaginary
// part, and the entries using it carry kParImagSig.
const char* const kSigDq = "Sig\" (mS/m)";
const char* const kRhoDq = "Rho\" (ohmm)";

// Leading blanks in these labels survive into the descriptor, because padded adds blanks only at
// the end.
const std::vector<ParDef> kRes = {{kParRes, " Res (ohmm)"}};
const std::vector<ParDef> kAlt = {{kParTxAlt, "   TxAlt (m)"}};
// Shared by contents 7 and 12, which differ in the derivative they bind: 7 leaves it null and 12
// names a routine. An edit here therefore reaches codes 11, 12, 111 and 121.
const std::vector<ParDef> kRcc = {
    {kParRes, "Rho0 (ohmm)"}, {kParM0, "  M0 (mV/V)"}, {kParTrho, "Trho (sec)"}, {kParC, "   C"}};
// Shared by contents 8, 22 and 23, hence by codes 13, 133 and 134. MTMODIDINIT lists the same
// three codes when it binds the stretched exponential decay, so a new code using this list needs
// adding there too.
const std::vector<ParDef> kStretched = {{kParRes, " Res (ohmm)"},
                                        {kParW, "   W (m3/m3)"},
                                        {kParT2Star, " T2*  (sec)"},
                                        {kParCmrs, "   C  (dimless)"}};
// Shared by contents 20 and 30, so a change reaches codes 119, 129, 217 and 227.
const std::vector<ParDef> kBic = {
    {kParSigb, "Sigb (mS/m)"}, {kParImagSig, kSigDq}, {kParTsig, "Tsig (sec)"}, {kParC, "   C"}};

// Fills the last three members of Content in their declared order: csigma, rres, pderiv.
// Reordering those members means reordering this list as well.
#define RHO_FUNCS PT::COMPLEXSIGMARHOONLY, PT::REALRESISTIVITYRHOONLY, PT::PARTIALDERIVATIVERHOONLY

// Contents, in the order of the codes table below.
const std::vector<Content>& contents() {
  // Built on the first call and kept for the life of the program. That call copies the shared
  // lists above, so it must not come from a static initialiser in another source file, which may
  // run before those lists exist. kCodes refers to entries by position: inserting one in the
  // middle shifts every later index, so new contents belong at the end.
  static const std::vector<Content> c = {
      /* 0 */ {"Rho Only", false, {}, kRes, RHO_FUNCS},
      /* 1 */ {"SWD modeling. Description incomplete.", false, {}, {}, nullptr, nullptr, nullptr},
      /* 2 */ {"Rho + Tx Altitude", false, kAlt, kRes, RHO_FUNCS},
      /* 3 */
      {"Rho + Tx Altitude + Rx Angle",
       false,
       {{kParTxAlt, "   TxAlt (m)"}, {kParRxAng, "   RxAng (degree)"}},
       kRes,
       RHO_FUNCS},
      /* 4 */
      {"Rho + Epsi + Tx Altitude",
       false,
       kAlt,
       {{kParRes, " Res (ohmm)"}, {kParEps, " Epsi(dim-less)"}},
       RHO_FUNCS},
      /* 5 */
      {"Rho+ TxAlt + TxRxAng + TxRxDist + Pitch + Roll",
       false,
       {{kParTxAlt, "TxAlt (m)"},
        {kParTxRxAng, "TxRxAng (degree)"},
        {kParTxRxDist, "TxRxDist (m)"},
        {kParPitch, "Pitch (degree)"},
        {kParRoll, "Roll (degree)"}},
       kRes,
       RHO_FUNCS},
      /* 6 */ {"Sheet modeling. Description incomplete.", false, {}, {}, nullptr, nullptr, nullptr},
      /* 7 */
      {"Resistivity Cole Cole (RCC)",
       true,
       {},
       kRcc,
       PT::COMPLEXSIGMACOLECOLE,
       PT::REALRESISTIVITYCOLECOLE,
       nullptr},
      /* 8 */ {"Streched Exponential", false, {}, kStretched, RHO_FUNCS},
      /* 9 */
      {"Rho + Tx Altitude + Shift Factor",
       false,
       {{kParTxAlt, "   TxAlt (m)"}, {kParShiftFac, "ShiftFac (dim-less)"}},
       kRes,
       RHO_FUNCS},
      /* 10 */
      {"Rho + Tx Altitude + Shift Bias",
       false,
       {{kParTxAlt, "   TxAlt (m)"}, {kParBias, "    Bias (?)"}},
       kRes,
       RHO_FUNCS},
      /* 11 */
      {"Rho + My_r + Tx Altitude",
       false,
       kAlt,
       {{kParRes, " Res (ohmm)"}, {kParMyr, " My_r(dim-less)"}},
       RHO_FUNCS},
      /* 12 */
      {"Resistivity Cole Cole (RCC), analytical part. deriv.",
       true,
       {},
       kRcc,
       PT::COMPLEXSIGMACOLECOLE,
       PT::REALRESISTIVITYCOLECOLE,
       PT::PARTIALDERIVATIVECOLECOLE},
      /* 13 */
      {"Conductivity Cole Cole (CCC)",
       true,
       {},
       {{kParSig0, "Sig0 (mS/m)"}, {kParM0, "  M0 (mV/V)"}, {kParTsig, "Tsig (sec)"}, {kParC, "   C"}},
       PT::COMPLEXSIGMACONDCOLECOLE,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 14 */
      {"Drake model",
       true,
       {},
       {{kParRes, "Rho0 (ohmm)"}, {kParPhi, " Phi (mrad)"}, {kParfL, "  fL (mHz)"}},
       PT::COMPLEXSIGMADRAKE,
       PT::REALRESISTIVITYRHOONLY,
       nullptr},
      /* 15 */
      {"Maximum Phase Angle (MPA) Cole Cole",
       true,
       {},
       {{kParRes, "Rho0 (ohmm)"}, {kParPhi, " Phi (mRad)"}, {kParTphi, "Tphi  (sec)"}, {kParC, "   C"}},
       PT::COMPLEXSIGMACOLECOLEPHIMAX,
       PT::REALRESISTIVITYCOLECOLE,
       nullptr},
      /* 16 */
      {"Constant-Angle Conductivity (CAC)",
       true,
       {},
       {{kParSig0, "Sig0 (mS/m)"}, {kParImagSig, kSigDq}},
       PT::COMPLEXSIGMACAC,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 17 */
      {"Constant Phase Angle (CPA)",
       true,
       {},
       {{kParRes, "Rho0 (ohmm)"}, {kParPhi, " Phi (mrad)"}},
       PT::COMPLEXSIGMACPA,
       PT::REALRESISTIVITYRHOONLY,
       nullptr},
      /* 18 */
      {"Maximum Imaginary Conductivity (MIC) Cole Cole",
       true,
       {},
       {{kParSig0, "Sig0 (mS/m)"}, {kParImagSig, kSigDq}, {kParTsig, "Tsig (sec)"}, {kParC, "   C"}},
       PT::COMPLEXSIGMAMIC,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 19 */
      {"Minimum Imaginary Resistivity (MIR) Cole Cole",
       true,
       {},
       {{kParRes, "Rho0 (ohmm)"}, {kParImagRho, kRhoDq}, {kParTrho, "Trho (sec)"}, {kParC, "   C"}},
       PT::COMPLEXSIGMAMIR,
       PT::REALRESISTIVITYCOLECOLE,
       nullptr},
      /* 20 */
      {"Bulk and (maximum) Imaginary Conductivity (BIC) Cole Cole",
       true,
       {},
       kBic,
       PT::COMPLEXSIGMABIC_2ND,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 21 */
      {"Single Exponential",
       false,
       {},
       {{kParRes, " Res (ohmm)"}, {kParW, "   W (m3/m3)"}, {kParT2Star, " T2*  (sec)"}},
       RHO_FUNCS},
      /* 22 */
      {"Streched Exponential + Shift", false, {{kParShift, "   Shift (Radiants)"}}, kStretched, RHO_FUNCS},
      /* 23: the shift parameters are made from the pulse-moment count */
      {"Streched Exponential + Q%NTotal Shifts", false, {}, kStretched, RHO_FUNCS},
      /* 24 */
      {"Cole-Cole permittivity model (CCeps)",
       true,
       {},
       {{kParRes, "rho0 (ohmm)"},
        {kParErDC, "erDC"},
        {kParErHF, "erHF"},
        {kParTau, " tau  (sec)"},
        {kParC, "   C"}},
       PT::COMPLEXSIGMACOLECOLEPERMITTIVITY,
       PT::REALRESISTIVITYCOLECOLE,
       nullptr},
      /* 25 */
      {"Temperature-Resistivity model (TRES)",
       false,
       {},
       {{kParRes, " Res (ohmm)"}, {kParTemp, "Temp (Celsius)"}},
       PT::COMPLEXSIGMATRES,
       PT::REALRESISTIVITYTRES,
       nullptr},
      /* 26 */
      {"Cole Davidson (CD)",
       true,
       {},
       {{kParRes, " Res (ohmm)"}, {kParE0, " E0 (mV/V)"}, {kParTau, " Tau  (sec)"}, {kParCDC, "   C"}},
       PT::COMPLEXSIGMACOLEDAVIDSON,
       PT::REALRESISTIVITYCOLEDAVIDSON,
       nullptr},
      /* 27 */
      {"Temperaturte, Bulk and (Maximum) Imaginary Conductivity (TBIC) Cole Cole",
       true,
       {},
       {{kParSigb, "Sigb (mS/m)"},
        {kParImagSig, kSigDq},
        {kParTsig, "Tsig (sec)"},
        {kParC, "   C"},
        {kParTemp, "Temp (Celsius)"}},
       PT::COMPLEXSIGMATBIC_2ND,
       PT::REALRESISTIVITYTBIC,
       nullptr},
      /* 28 */
      {"Constant-Angle Bulk and Imaginary Conductivity (CABIC)",
       true,
       {},
       {{kParSigb, "Sigb (mS/m)"}, {kParImagSig, kSigDq}},
       PT::COMPLEXSIGMACABIC,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 29 */
      {"Constant-Angle Temperature, Bulk and Imaginary Conductivity (CATBIC)",
       true,
       {},
       {{kParSigb, "Sigb (mS/m)"}, {kParImagSig, kSigDq}, {kParTemp, "Temp (Celsius)"}},
       PT::COMPLEXSIGMACATBIC,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 30 */
      {"Bulk and (maximum) Imaginary Conductivity (BIC) Cole Cole, 1st implementation",
       true,
       {},
       kBic,
       PT::COMPLEXSIGMABIC_2ND,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 31 */
      {"Bulk (conductivity) and Hydraulic Permeability Cole Cole model (BHYP)",
       true,
       {},
       {{kParSigb, "Sigb (mS/m)"}, {kParHk, "  hk (m^2)"}, {kParTsig, "Tsig (sec)"}, {kParC, "   C"}},
       PT::COMPLEXSIGMABHYP,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 32 */
      {"Constant-Angle Bulk (conductivity) and hydraulic permeability (CABHYP)",
       true,
       {},
       {{kParSigb, "Sigb (mS/m)"}, {kParHk, "  Hk (m^2)"}},
       PT::COMPLEXSIGMACABHYP,
       PT::REALRESISTIVITYCONDCOLECOLE,
       nullptr},
      /* 33 */ {"Rho + Tx Altitude", false, kAlt, kRes, RHO_FUNCS},
  };
  return c;
}

#undef RHO_FUNCS

// Ties a public model-type code to its content. Twins point at the same content: codes 11 and 12
// both use content 7 and differ only in is2d.
struct CodeEntry {
  int code;
  int content;  // index into contents()
  bool is2d;
};

// Every catalogued code in ascending order.
constexpr std::array<CodeEntry, 57> kCodes = {{
    {1, 0, false},    {2, 0, true},     {3, 1, false},    {4, 1, false},    {5, 2, false},
    {6, 3, false},    {7, 4, false},    {8, 5, false},    {10, 6, false},   {11, 7, false},
    {12, 7, true},    {13, 8, false},   {50, 2, false},   {51, 9, false},   {52, 10, false},
    {71, 11, false},  {101, 0, false},  {111, 12, false}, {112, 13, false}, {113, 14, false},
    {114, 15, false}, {115, 16, false}, {116, 17, false}, {117, 18, false}, {118, 19, false},
    {119, 20, false}, {121, 12, true},  {122, 13, true},  {123, 14, true},  {124, 15, true},
    {125, 16, true},  {126, 17, true},  {127, 18, true},  {128, 19, true},  {129, 20, true},
    {131, 21, false}, {133, 22, false}, {134, 23, false}, {211, 24, false}, {212, 25, false},
    {213, 26, false}, {214, 27, false}, {215, 28, false}, {216, 29, false}, {217, 30, false},
    {218, 31, false}, {219, 32, false}, {221, 24, true},  {222, 25, true},  {223, 26, true},
    {224, 27, true},  {225, 28, true},  {226, 29, true},  {227, 30, true},  {228, 31, true},
    {229, 32, true},  {501, 33, true},
}};

// Copies the codes out of kCodes once, in the same order. The array is static, so the span handed
// out by CATALOGUECODES stays valid after the call returns.
const std::array<int, 57>& code_list() {
  static const std::array<int, 57> list = [] {
    std::array<int, 57> a{};
    for (std::size_t i = 0; i < kCodes.size(); ++i) a[i] = kCodes[i].code;
    return a;
  }();
  return list;
}

// Linear search that returns null for a code outside the table, such as 9. A found entry points
// into static storage and needs no release.
const CodeEntry* find_code(int code) {
  for (const CodeEntry& e : kCodes)
    if (e.code == code) return &e;
  return nullptr;
}

// Gives exactly n characters, like a fixed-length Fortran string: longer text is cut and shorter
// text is filled with blanks. With n = 50 the label "   C" keeps its three leading blanks and
// gains 46 at the end.
std::string padded(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// Bounds of a parameter-type code (MinValue, MaxValue).
void set_bounds(TMODIDLAYPAR& p, const model_settings::TBOUNDS& b) {
  double lo = 0.0, hi = 0.0;
  // All the numbered shift codes are folded into kParShift, so each shift of model type 134 gets
  // the same bounds as the single shift of type 133.
  switch (is_shift_code(p.ParType) ? kParShift : p.ParType) {
    case kParRes:
      lo = b.MinRes;
      hi = b.MaxRes;
      break;
    case kParTxAlt:
      // The single-precision constant is widened on purpose of type only: the stored bound is the
      // float nearest to 0.01, which is not the same double as 0.01. Comparisons against a double
      // literal will therefore not match exactly.
      lo = double(0.01f);
      hi = 1000.0;
      break;
    case kParRxAng:
      lo = 0.0;
      hi = 360.0;
      break;
    case kParEps:
      lo = double(0.1f);
      hi = 1000.0;
      break;
    case kParTxRxAng:
      lo = 180.0;
      hi = 260.0;
      break;
    case kParTxRxDist:
      lo = 1.0;
      hi = 300.0;
      break;
    case kParPitch:
    case kParRoll:
      lo = 145.0;
      hi = 215.0;
      break;
    case kParSig0:
    case kParSigb:
      // Conductivity in mS/m is 1000 divided by resistivity in ohmm, so the limits swap ends. A
      // resistivity range of 1 to 10000 ohmm becomes 0.1 to 1000 mS/m. Both resistivity bounds
      // must be nonzero.
      lo = 1000.0 / b.MaxRes;
      hi = 1000.0 / b.MinRes;
      break;
    case kParShiftFac:
    case kParBias:
      lo = 0.9;
      hi = 1.1;
      break;
    case kParM0:
    case kParE0:
      lo = b.MinM0;
      hi = b.MaxM0;
      break;
    case kParTrho:
    case kParTau:
    case kParTsig:
    case kParTphi:
      lo = b.MinTau;
      hi = b.MaxTau;
      break;
    case kParC:
    case kParCDC:
      lo = b.MinC;
      hi = b.MaxC;
      break;
    case kParW:
      lo = b.MinW;
      hi = b.MaxW;
      break;
    case kParT2Star:
      lo = b.MinT2Star;
      hi = b.MaxT2Star;
      break;
    case kParCmrs:
      lo = b.MinCmrs;
      hi = b.MaxCmrs;
      break;
    case kParPhi:
      lo = b.MinPhi;
      hi = b.MaxPhi;
      break;
    case kParfL:
      lo = b.MinfL;
      hi = b.MaxfL;
      break;
    case kParErDC:
    case kParErHF:
      lo = b.MinEps;
      hi = b.MaxEps;
      break;
    case kParTemp:
      lo = b.MinTemp;
      hi = b.MaxTemp;
      break;
    case kParMyr:
      lo = 0.0;
      hi = 2.0;
      break;
    case kParShift:
      lo = b.MinShift;
      hi = b.MaxShift;
      break;
    case kParImagSig:
      lo = b.MinImagSigma;
      hi = b.MaxImagSigma;
      break;
    case kParImagRho:
      lo = 0.001 * b.MinRes * b.MinImagSigma;
      hi = 0.001 * b.MaxRes * b.MaxImagSigma;
      break;
    case kParHk:
      lo = 1e-16;
      hi = 1e-4;
      break;
    // A type code without a case keeps both bounds at zero, so a new parameter type needs its own
    // case above.
    default: break;
  }
  p.MinValue = lo;
  p.MaxValue = hi;
}

// Only ever sets flags and never clears them, so it relies on a freshly constructed parameter. The
// model type matters because C and temperature are flagged differently in some models.
void set_layer_flags(TMODIDLAYPAR& p, int modtype) {
  switch (p.ParType) {
    case kParTrho:
    case kParTau:
    case kParT2Star:
    case kParfL:
    case kParTsig:
    case kParTphi: p.SkipTau = true; break;
    case kParC:
      // In types 214 and 224 C is grouped with the time constant under SkipTau, which leaves SkipC
      // to mark the temperature. In the other models C is marked by SkipC itself.
      if (modtype == 214 || modtype == 224) p.SkipTau = true;
      else p.SkipC = true;
      break;
    case kParCDC:
    case kParCmrs: p.SkipC = true; break;
    case kParTemp:
      // Temperature takes SkipC in types 214 and 224, and SkipTau in 216 and 226, which have
      // neither a time constant nor C. In types 212 and 222 it gets no flag.
      if (modtype == 214 || modtype == 224) p.SkipC = true;
      if (modtype == 216 || modtype == 226) p.SkipTau = true;
      break;
    default: break;
  }
}

// Sorts the extra parameters into an altitude group, which includes the transmitter-receiver
// distance, and an angle group, which includes the shift factor and bias. The shift codes of types
// 133 and 134 match no case and keep their default flags.
void set_extra_flags(TMODIDEXTRAPAR& p) {
  switch (p.ParType) {
    case kParTxAlt:
    case kParTxRxDist: p.SkipAlt = true; break;
    case kParRxAng:
    case kParTxRxAng:
    case kParPitch:
    case kParRoll:
    case kParShiftFac:
    case kParBias: p.SkipAng = true; break;
    default: break;
  }
}

}  // namespace

std::span<const int> CATALOGUECODES() { return code_list(); }

// Rebuilds the descriptor from scratch for one code and returns false when the code is not
// catalogued. The order is reset, look up, create parameters, then bind functions. The focusing
// members are not touched here; MTMODIDFOCUSINIT sets those.
bool MTMODIDINIT(TMODIDEXTENDED& id, int ModType, int SubType) {
  id.SubType = SubType;
  id.ModType = ModType;
  // The reset comes before the lookup so that a reused descriptor carries no parameters or
  // function pointers over from its previous type, even when the new code is unknown.
  id.Model = TMODELVIEW{};
  id.LayPar.clear();
  id.ExtraPar.clear();
  id.NExtra = 0;
  id.NParSec = 0;
  id.CSigmaFunc = nullptr;
  id.CEpsiFunc = nullptr;
  id.RMyrFunc = nullptr;
  id.RResFunc = nullptr;
  id.PDerivFunc = nullptr;
  id.MRSDecayFunc = nullptr;

  const CodeEntry* entry = find_code(ModType);
  // On this path ModType and SubType already hold the rejected values, while Description, Is2D and
  // FreqDependent still hold whatever they had before the call.
  if (entry == nullptr) return false;
  const Content& c = contents()[entry->content];

  id.FreqDependent = c.freq_dependent;
  id.Is2D = entry->is2d;
  id.Description = padded(c.description, 100);

  // Codes 3, 4 and 10 have no parameters at all, so initialising them does not ask the settings
  // for bounds.
  const bool has_params = !c.extra.empty() || !c.sec.empty() || ModType == 134;
  const model_settings::TBOUNDS bounds = has_params ? model_settings::current_bounds()
                                                    : model_settings::TBOUNDS{};

  // The number of extra parameters of type 134 is not in the table but follows the pulse-moment
  // count at the time of the call. The MRS data must be loaded first, and a descriptor made
  // earlier does not follow a later change of the count.
  if (ModType == 134) {
    const int n = MMRS::Q.NTotal;
    if (n > kMaxShifts)
      MERROR::FATALEXIT("Model type 134 takes at most " + std::to_string(kMaxShifts) +
                        " shift parameters, one per pulse moment; the MRS data sets hold " +
                        std::to_string(n) + " pulse moments");
    // A negative count would turn into a huge unsigned size in resize, so it is treated as zero
    // and the model then has no extra parameters.
    id.ExtraPar.resize(n > 0 ? n : 0);
    for (int k = 1; k <= n; ++k) {
      TMODIDEXTRAPAR& p = id.ExtraPar[k - 1];
      // Shift numbers run from 1 while the vector starts at 0, so pulse moment k is found at index
      // k - 1.
      p.ParType = shift_code(k);
      p.ShiftID = k;
      p.Name = padded("Shift" + ffmt::I(k, 3, 3) + " (Radiants)", 50);
    }
  } else {
    id.ExtraPar.resize(c.extra.size());
    for (std::size_t i = 0; i < c.extra.size(); ++i) {
      id.ExtraPar[i].ParType = c.extra[i].code;
      id.ExtraPar[i].Name = padded(c.extra[i].name, 50);
      // Type 133 has one shift for the whole data set. It is given number 1, matching the
      // numbering from 1 used for type 134.
      if (c.extra[i].code == kParShift) id.ExtraPar[i].ShiftID = 1;
    }
  }
  // Runs after both branches because the bounds and flags are chosen from ParType, which must be
  // set by now. Every extra parameter gets a perturbation of 0.02.
  for (TMODIDEXTRAPAR& p : id.ExtraPar) {
    set_bounds(p, bounds);
    set_extra_flags(p);
    p.Perturbation = 0.02;
  }

  // The vector was cleared above, so resize creates new parameters with default flags. This is
  // what set_layer_flags depends on.
  id.LayPar.resize(c.sec.size());
  for (std::size_t j = 0; j < c.sec.size(); ++j) {
    TMODIDLAYPAR& p = id.LayPar[j];
    p.ParType = c.sec[j].code;
    p.Name = padded(c.sec[j].name, 50);
    set_bounds(p, bounds);
    set_layer_flags(p, ModType);
    // Only the resistivity of type 501 gets a perturbation here; the other section parameters keep
    // the default of their type.
    if (ModType == 501 && p.ParType == kParRes) p.Perturbation = 0.02;
  }
  // The counts repeat the vector sizes for code that loops by number, as the listing below does.
  // Code that resizes a vector must update its count too.
  id.NExtra = static_cast<int>(id.ExtraPar.size());
  id.NParSec = static_cast<int>(id.LayPar.size());

  // For codes 3, 4 and 10 the function returns true with every model function still null, so
  // success alone does not mean that CSigmaFunc can be called. For the other codes the IP settings
  // are loaded before the functions are bound.
  if (c.csigma != nullptr) {
    MPROCEDURETARGETS::LOADIPSETTINGS();
    id.CSigmaFunc = c.csigma;
    id.RResFunc = c.rres;
    id.PDerivFunc = c.pderiv;
    // Type 7 is the only one with a permittivity parameter (kParEps) and type 71 the only one with
    // kParMyr. The rest receive the NOEPSI and NOMYR routines, so these pointers are not null once
    // a model is bound.
    id.CEpsiFunc = ModType == 7 ? PT::COMPLEXEPSIRHOEPSIONLY : PT::NOEPSI;
    id.RMyrFunc = ModType == 71 ? PT::REALMAGNETICPERMEABILITY : PT::NOMYR;
    // The decay follows the section parameters: types 13, 133 and 134 carry W, T2* and C, while
    // 131 carries W and T2* without C.
    if (ModType == 13 || ModType == 133 || ModType == 134) id.MRSDecayFunc = PT::STRETCHEDEXPONENTIAL;
    else if (ModType == 131) id.MRSDecayFunc = PT::SINGLEEXPONENTIAL;
    else id.MRSDecayFunc = PT::NODECAY;
  }
  return true;
}

// Finds the catalogued types by trying every code from 1 to 1000 through MTMODIDINIT, so the
// listing shows what a caller would get, including the present bounds and shift count. A code
// above 1000 would not be listed.
void MTMODIDPRINTALLMODTYPES(int unit) {
  static const char* const kExtensions[] = {".tem", ".fem", ".dcp", ".mtd", ".swd", ".hem", ".mrs", ".sip"};
  auto w = [unit](const std::string& s) { units::write_line(unit, s); };
  auto l4 = [](bool v) { return ffmt::L(v, 4); };
  auto e11 = [](double v) { return ffmt::PE(v, 11, 4); };

  w("List of implemented model types:");
  // The lines every parameter block starts with: index, name, type and bounds.
  auto par_head = [&](int j, const auto& p) {
    w(ffmt::X(4) + "- par" + ffmt::X(1) + ffmt::I(j, 2) + ffmt::X(2) + "name" + ffmt::X(1) + p.Name);
    w(ffmt::X(14) + "type" + ffmt::X(1) + ffmt::I(p.ParType, 4));
    w(ffmt::X(10) + "MaxValue" + ffmt::X(3) + e11(p.MaxValue));
    w(ffmt::X(10) + "MinValue" + ffmt::X(3) + e11(p.MinValue));
  };

  // One descriptor serves all codes, which works because MTMODIDINIT resets it on each pass.
  TMODIDEXTENDED id;
  for (int code = 1; code <= 1000; ++code) {
    if (!MTMODIDINIT(id, code)) continue;
    w("");
    w("Model type:" + ffmt::X(1) + ffmt::I(code, 4));
    // The description is stored blank-filled to 100 characters, so it is trimmed before printing.
    w(ffmt::X(2) + "Model name:" + ffmt::X(1) + trimmed(id.Description));
    w(ffmt::X(2) + "2D dimensionality:   " + ffmt::X(1) + l4(id.Is2D));
    w(ffmt::X(2) + "Frequency dependent: " + ffmt::X(1) + l4(id.FreqDependent));
    w(ffmt::X(2) + "New model type:      " + ffmt::X(1) + l4(!MTMODIDOLDTYPE(code)));
    w(ffmt::X(2) + "Number of extra pars:" + ffmt::X(1) + ffmt::I(id.NExtra, 4));
    for (int j = 1; j <= id.NExtra; ++j) {
      const TMODIDEXTRAPAR& p = id.ExtraPar[j - 1];
      par_head(j, p);
      w(ffmt::X(6) + "Perturbation" + ffmt::X(3) + e11(p.Perturbation));
      w(ffmt::X(11) + "SkipAlt" + ffmt::X(1) + l4(p.SkipAlt));
      w(ffmt::X(11) + "SkipAng" + ffmt::X(1) + l4(p.SkipAng));
    }
    w(ffmt::X(2) + "Number of pars per section (thickness excluded):" + ffmt::X(1) + ffmt::I(id.NParSec, 4));
    for (int j = 1; j <= id.NParSec; ++j) {
      const TMODIDLAYPAR& p = id.LayPar[j - 1];
      par_head(j, p);
      w(ffmt::X(11) + "SkipTau" + ffmt::X(1) + l4(p.SkipTau));
      w(ffmt::X(13) + "SkipC" + ffmt::X(1) + l4(p.SkipC));
    }
    w(ffmt::X(2) + "Associated data types DType and file extesions:");
    for (const char* ext : kExtensions) {
      // A result of zero means that the extension does not apply to this model type, and no line
      // is written for it.
      const int dtype = MDATA::GETDATAFILEEXTENSION(ext, code);
      if (dtype != 0) w(ffmt::X(27) + ffmt::I(dtype, 2) + ffmt::X(15) + ext);
    }
    id.LayPar.clear();
    id.ExtraPar.clear();
  }
}

}  // namespace MTMODID
