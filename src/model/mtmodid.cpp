// Model-type accessors: attachment of a parameter vector, per-layer model
// functions through the descriptor's own bindings, parameter positions, types,
// skip flags and labels.
#include <algorithm>
#include <array>
#include <cassert>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "model/mtmodid.hpp"

namespace MTMODID {

namespace {

constexpr int kMaxParSec = 8;  // scratch size for one layer (the catalogue has at most 5)

std::string i3(int v) { return ffmt::I(v, 3); }

// Never returns, so the accessors need no fallback value after a failed check. The text is cut to
// 256 characters first.
[[noreturn]] void fatal(const std::string& msg) { MERROR::FATALEXIT(msg.substr(0, 256), 1); }

// Valid layers depend on NLay, which the upload derives from the vector length. While NLay is 0,
// no LayerID passes.
void check_layer(const TMODIDEXTENDED& id, int LayerID, const char* op) {
  if (LayerID < 1 || LayerID > id.NLay)
    fatal(std::string("Fatal error in calling ") + op + ". LayerID = " + i3(LayerID) +
          " , with NLay = " + i3(id.NLay));
}

[[noreturn]] void fatal_unbound(const TMODIDEXTENDED& id, const char* op) {
  fatal(std::string("Fatal error in calling ") + op + ". Model Type = " + i3(id.ModType) +
        " has no model functions");
}

// The section parameters of layer LayerID in LayPar order (layer already checked).
std::span<const double> gather(const TMODIDEXTENDED& id, int LayerID, std::array<double, kMaxParSec>& buf) {
  const int P = id.NParSec;
  if (P > kMaxParSec) fatal("Fatal error in calling mTModID. Too many parameters per section");
  // The vector is stored parameter by parameter, so one layer's values lie NLay positions apart.
  // With NExtra = 1 and NLay = 3, layer 2 is read from positions 3, 6, 9 and so on.
  for (int j = 0; j < P; ++j) buf[j] = id.Model(id.NExtra + LayerID + j * id.NLay);
  // The span points into the caller's buffer, so it is valid only while that buffer lives. Each
  // accessor therefore keeps buf in its own frame until the model function has returned.
  return {buf.data(), static_cast<std::size_t>(P)};
}

}  // namespace

// Only the address is kept, so later changes to the vector's values are seen without a new upload,
// while a new address or length needs another call. NExtra and NParSec must be set before.
bool MTMODIDUPLOAD(TMODIDEXTENDED& id, const double* v, int n, std::ptrdiff_t stride) {
  id.Model.data = v;
  id.Model.n = n;
  id.Model.stride = stride;
  id.Model.attached = true;
  // Solves the length n = NExtra + (NParSec + 1)·NLay − 1 for NLay. With NExtra = 1, NParSec = 2
  // and n = 9 this gives 9 / 3 = 3 layers.
  id.NLay = (n - id.NExtra + 1) / (id.NParSec + 1);
  return true;
}

bool MTMODIDUPLOAD(TMODIDEXTENDED& id, std::span<const double> v) {
  return MTMODIDUPLOAD(id, v.data(), static_cast<int>(v.size()), 1);
}

bool MTMODIDOLDTYPE(int ModType) {
  switch (ModType) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 51:
    case 52: return true;
    default: return false;
  }
}

// The layer is checked before the function pointer, so a bad LayerID is reported first. The
// parameters are gathered anew on every call and thus follow the attached vector.
cplx MTMODIDCSIGMA(const TMODIDEXTENDED& id, int LayerID, double f) {
  check_layer(id, LayerID, "mTModIDCSigma");
  if (id.CSigmaFunc == nullptr) fatal_unbound(id, "mTModIDCSigma");
  std::array<double, kMaxParSec> buf;
  return id.CSigmaFunc(gather(id, LayerID, buf), f);
}

cplx MTMODIDCEPSI(const TMODIDEXTENDED& id, int LayerID, double f) {
  check_layer(id, LayerID, "mTModIDCEpsi");
  if (id.CEpsiFunc == nullptr) fatal_unbound(id, "mTModIDCEpsi");
  std::array<double, kMaxParSec> buf;
  return id.CEpsiFunc(gather(id, LayerID, buf), f);
}

double MTMODIDRMYR(const TMODIDEXTENDED& id, int LayerID) {
  check_layer(id, LayerID, "mTModIDRMyr");
  if (id.RMyrFunc == nullptr) fatal_unbound(id, "mTModIDRMyr");
  std::array<double, kMaxParSec> buf;
  return id.RMyrFunc(gather(id, LayerID, buf));
}

double MTMODIDRRES(const TMODIDEXTENDED& id, int LayerID) {
  check_layer(id, LayerID, "mTModIDRRes");
  if (id.RResFunc == nullptr) fatal_unbound(id, "mTModIDRRes");
  std::array<double, kMaxParSec> buf;
  return id.RResFunc(gather(id, LayerID, buf));
}

double MTMODIDMRSDECAY(const TMODIDEXTENDED& id, int LayerID, double t) {
  check_layer(id, LayerID, "mTModIDMRSDecay");
  if (id.MRSDecayFunc == nullptr) fatal_unbound(id, "mTModIDMRSDecay");
  std::array<double, kMaxParSec> buf;
  return id.MRSDecayFunc(gather(id, LayerID, buf), t);
}

cplx MTMODIDPDERIV(const TMODIDEXTENDED& id, int LayerID, int ParID, double f) {
  check_layer(id, LayerID, "mTModIDCPDeriv");
  // Checked here because the difference derivative below only asserts its parameter number.
  if (ParID < 1 || ParID > id.NParSec)
    fatal("Fatal error in calling mTModIDCParDeriv. ParID = " + i3(ParID) +
          " , with NParSec = " + i3(id.NParSec));
  std::array<double, kMaxParSec> buf;
  const std::span<const double> pars = gather(id, LayerID, buf);
  // A derivative bound to the type takes precedence. The difference quotient is the fallback and
  // needs the conductivity function; with neither bound the run ends.
  if (id.PDerivFunc != nullptr) return id.PDerivFunc(pars, ParID, f);
  if (id.CSigmaFunc == nullptr) fatal_unbound(id, "mTModIDCPDeriv");
  return MTMODIDGENERICPDERIV(pars, ParID, f, id.CSigmaFunc);
}

cplx MTMODIDGENERICPDERIV(std::span<const double> Pars, int k, double f, CSigmaFn sigma) {
  if (Pars.size() > static_cast<std::size_t>(kMaxParSec))
    fatal("Fatal error in calling mTModIDGenericPDeriv. Too many parameters per section");
  assert(k >= 1 && static_cast<std::size_t>(k) <= Pars.size());
  std::array<double, kMaxParSec> p;
  std::copy(Pars.begin(), Pars.end(), p.begin());
  // A view of the copy p, so the changed element set below reaches sigma. Its length is that of
  // Pars, which keeps the unset tail of p out of the call.
  const std::span<const double> pp(p.data(), Pars.size());
  const double pk = Pars[k - 1];
  double step;
  if (pk != 0.0) {
    p[k - 1] = 1.001 * pk;
    // The step carries the sign of pk, so the quotient keeps the right sign for a negative
    // parameter too.
    step = 0.001 * pk;
  } else {
    // A zero parameter has no relative step; take an absolute one.
    p[k - 1] = 1e-3;
    step = 1e-3;
  }
  const cplx sp = sigma(pp, f);
  const cplx s = sigma(Pars, f);
  // Unperturbed minus perturbed gives the minus sign of −∂σ/∂p. For σ = 1/p at p = 100 the step is
  // 0.1 and the result (0.01 − 0.00999001) / 0.1 = 9.99e-5, close to 1/p² = 1e-4.
  return (s - sp) / step;
}

double MTMODIDMRSSHIFT(const TMODIDEXTENDED& id, int QID) {
  int count = 0, only = 0;
  for (int i = 1; i <= id.NExtra; ++i) {
    if (!is_shift_code(id.ExtraPar[i - 1].ParType)) continue;
    ++count;
    if (count == 1) only = i;
    // QID counts shift records in ExtraPar order and ShiftID is not consulted. With shifts at
    // extra positions 1 and 3, QID 2 returns the value at position 3.
    if (count == QID) return id.Model(i);
  }
  if (count == 0) return 0.0;
  // A single shift serves every pulse moment.
  if (count == 1) return id.Model(only);
  fatal("Fatal error in calling mTModIDMRSShift. QID = " + i3(QID) +
        " , with # different pulse moments = " + i3(count));
}

cplx MTMODIDDELTASIGMA(const TMODIDEXTENDED& id, int LayerID, double f) {
  // The clamp makes the bottom layer its own neighbour, hence the zero difference. It also hides a
  // too large LayerID from the first call; the second call, with LayerID itself, still rejects it.
  const int below = std::min(LayerID + 1, id.NLay);
  const cplx s_below = MTMODIDCSIGMA(id, below, f);
  const cplx s_here = MTMODIDCSIGMA(id, LayerID, f);
  return s_below - s_here;
}

int MTMODIDPARINDEX(const TMODIDEXTENDED& id, int ParType) {
  const int N = id.NExtra, P = id.NParSec, L = id.NLay;
  // Thickness has no record to search for, so it is answered before the loops. The result is a
  // position of the vector only with two or more layers.
  if (ParType == kParThick) return N + L * P + 1;
  for (int i = 1; i <= N; ++i)
    if (id.ExtraPar[i - 1].ParType == ParType) return i;
  for (int j = 1; j <= P; ++j)
    if (id.LayPar[j - 1].ParType == ParType) return N + (j - 1) * L + 1;
  fatal("Fatal error in calling mTModIDParIndex. ParType = " + i3(ParType) +
        " , is not implemented in Model Type = " + i3(id.ModType) + "Sub Model Type = " + i3(id.SubType));
}

int MTMODIDGETTYPE(const TMODIDEXTENDED& id, int ParIndex) {
  const int N = id.NExtra, P = id.NParSec, L = id.NLay;
  const int k = ParIndex;
  if (k >= 1 && k <= N) return id.ExtraPar[k - 1].ParType;
  // Inverts the layout: integer division by L drops the layer and leaves the 0-based parameter
  // number. With N = 2, P = 2 and L = 3, position 7 gives (7 − 2 − 1) / 3 = 1, the second section
  // parameter, and positions 9 and 10 are thicknesses.
  if (L > 0 && k > N && k <= N + P * L) return id.LayPar[(k - N - 1) / L].ParType;
  if (k > N + P * L && k <= N + P * L + L - 1) return kParThick;
  fatal("Fatal error in calling mTModIDGetType. ParIndex = " + i3(ParIndex) +
        ", exceeds the dimension of the model dimension. Model Type = " + i3(id.ModType) +
        ", Sub Model Type = " + i3(id.SubType) + ", NLay = " + i3(id.NLay));
}

bool MTMODIDSKIPTAUPAR(const TMODIDEXTENDED& id, int pos) {
  const int N = id.NExtra, L = id.NLay;
  // Extra parameters, thicknesses and positions outside the vector belong to no group and give
  // false, where MTMODIDGETTYPE would end the run on a bad position.
  if (L <= 0 || pos <= N || pos > N + id.NParSec * L) return false;
  // The flag sits on the parameter record, so all layers of a section parameter share one answer.
  return id.LayPar[(pos - N - 1) / L].SkipTau;
}

bool MTMODIDSKIPCPAR(const TMODIDEXTENDED& id, int pos) {
  const int N = id.NExtra, L = id.NLay;
  if (L <= 0 || pos <= N || pos > N + id.NParSec * L) return false;
  return id.LayPar[(pos - N - 1) / L].SkipC;
}

// Extra parameters come first in the vector, so i is both the record number and the position.
// Numbers out of range give false.
bool MTMODIDSKIPALTEXTRAPAR(const TMODIDEXTENDED& id, int i) {
  return i >= 1 && i <= id.NExtra && id.ExtraPar[i - 1].SkipAlt;
}

bool MTMODIDSKIPANGEXTRAPAR(const TMODIDEXTENDED& id, int i) {
  return i >= 1 && i <= id.NExtra && id.ExtraPar[i - 1].SkipAng;
}

std::string MTMODIDPARSHORTNAME(const TMODIDEXTENDED& id, int j) {
  assert(j >= 1 && j <= id.NParSec);
  std::string head = id.LayPar[j - 1].Name.substr(0, 4);
  // Pads a short name so that the label keeps its fixed width: "Res" becomes "Res _#".
  head.resize(4, ' ');
  return head + "_#";
}

std::string MTMODIDEXTRAPARSHORTNAME(const TMODIDEXTENDED& id, int i) {
  assert(i >= 1 && i <= id.NExtra);
  std::string head = id.ExtraPar[i - 1].Name.substr(0, 8);
  // The result has exactly 8 characters, blank-padded when the name is shorter.
  head.resize(8, ' ');
  return head;
}

}  // namespace MTMODID
