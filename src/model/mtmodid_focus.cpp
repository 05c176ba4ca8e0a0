// Focusing (re-weighting) of the regularisation constraints: binding of a
// model's focusing type, the two weight routines and the re-weighting
// statement. The focusing functions are bound per descriptor.
#include <algorithm>
#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/model_settings.hpp"
#include "model/mproceduretargets.hpp"
#include "model/mtmodid.hpp"

namespace MTMODID {

namespace {

namespace PT = MPROCEDURETARGETS;

// Cuts the message to 256 characters before the program ends. Being marked as not returning lets
// the callers below leave out a return value after it.
[[noreturn]] void fatal(const std::string& msg) { MERROR::FATALEXIT(msg.substr(0, 256), 1); }

[[noreturn]] void bad_kind(int kind) {
  fatal("Constaint type must be 1 (prior), 2 (vert) or 3 (horiz). Passed Constraint type = " +
        std::to_string(kind) + " Fatal error in calling mTModIDFocW");
}

// A kind outside 1 to 3 gives false here, so it passes on into the weight routines and is reported
// by bad_kind only if rescaling is on.
bool kind_off(const TMODIDEXTENDED& id, int kind) {
  return (kind == 1 && !id.FocusPrior) || (kind == 2 && !id.FocusVert) || (kind == 3 && !id.FocusHoriz);
}

double weight_func(const TMODIDEXTENDED& id, double s, double v) {
  if (id.FocWeightFunc == nullptr)
    fatal("Focusing type " + std::to_string(id.FocusType) +
          " has no weight function. Fatal error in calling mTModIDFocW");
  return id.FocWeightFunc(s, v);
}

}  // namespace

// Binds the functions for one focusing code. False means that the type is unknown, or that it is 2
// or 4 while irls_type is zero, as those two bind only a penalty function.
bool MTMODIDFOCUSINIT(TMODIDEXTENDED& id, int code) {
  id.FocusType = code;
  // The hundreds choose a variant and the remainder the function: 1, 101 and 201 all give Minimum
  // Support. FocusType keeps the full code because the weight routines compare it with 99 and 199.
  const int k = code >= 100 ? code % 100 : code;
  const bool irls = model_settings::irls_type() != 0;
  auto name = [&id](const char* n) {
    id.FocusName = n;
    id.FocusName.resize(50, ' ');
  };
  switch (k) {
    case 0:
      name("L2");
      id.FocWeightFunc = PT::IDENTITY;
      id.FocPenaltyFunc = PT::RL2;
      id.FocusRescale = false;
      return true;
    case 1:
      name("Minimum Support");
      id.FocWeightFunc = PT::MINIMUMSUPPORT;
      id.FocPenaltyFunc = PT::RMINIMUMSUPPORT;
      id.FocusRescale = true;
      return true;
    case 2:
      name("Generalized minimum support");
      id.FocPenaltyFunc = PT::RGENERALIZEDMINIMUMSUPPORT;
      id.FocusRescale = true;
      return irls;
    case 3:
      name("L1");
      id.FocWeightFunc = PT::L1;
      id.FocPenaltyFunc = PT::RL1;
      id.FocusRescale = false;
      return true;
    case 4:
      name("Cauchy");
      id.FocPenaltyFunc = PT::RCAUCHY;
      id.FocusRescale = true;
      return irls;
    default: return false;
  }
}

// Returns the factor for one constraint between x1 and x2, or 1 when focusing is off for that
// kind. With lin other than 1 the values are compared as logarithms and must be positive.
double MTMODIDFOCW(const TMODIDEXTENDED& id, double x1, double x2, int kind, double v, int lin,
                   std::optional<double> r1, std::optional<double> r2) {
  if (kind_off(id, kind)) return 1.0;
  double w;
  if (id.FocusType < 99 || !r1.has_value()) {
    const double d = lin == 1 ? x1 - x2 : std::log(x1) - std::log(x2);
    w = weight_func(id, d * d, v);
  } else {
    const double ref2 = r2.value_or(0.0);
    double D, s;
    if (lin == 1) {
      // The small offset keeps the later division by D * D finite when x1 equals x2.
      D = x1 - x2 + 1e-6;
      s = (D - *r1 + ref2) * (D - *r1 + ref2);
    } else {
      D = std::log(x1) - std::log(x2) + 1e-6;
      const double e = std::log(x1 / *r1) - std::log(x2 / ref2) + 1e-6;
      s = e * e;
    }
    // Ratio of the squared change relative to the references to the squared plain difference. With
    // lin = 1, x1 = 12, x2 = 10, r1 = 11 and r2 = 10, D is about 2 and s is 1, giving about 0.25.
    w = s / (D * D);
    if (id.FocusType >= 199) return w;
    w *= weight_func(id, s, v);
  }
  if (id.FocusRescale) {
    switch (kind) {
      case 1: w = w * id.NPriorCon / id.FocusPriorValue; break;
      case 2: w = w * id.NVertCon / id.FocusVertValue; break;
      case 3: w = w * id.NHorizCon / id.FocusHorizValue; break;
      default: bad_kind(kind);
    }
  }
  return w;
}

double MTMODIDFOCWNEW(const TMODIDEXTENDED& id, double x1, double x2, int mode, int kind, double v, int lin,
                      std::optional<double> r1, std::optional<double> r2) {
  if (kind_off(id, kind)) return 1.0;
  double u;
  if (id.FocusType < 99 || !r1.has_value()) {
    const double d = lin == 1 ? x1 - x2 : std::log(x1) - std::log(x2);
    // Scales the difference by the square root of v, which must be positive. The offset keeps u
    // away from zero when the values are equal, as u is a divisor below.
    u = d / std::sqrt(v) + 1e-6;
  } else {
    const double ref2 = r2.value_or(0.0);
    const double e = lin == 1 ? x1 - x2 - *r1 + ref2 : std::log(x1 / *r1) - std::log(x2 / ref2);
    u = e * (1.0 / std::sqrt(v)) + 1e-6;
    if (id.FocusType >= 199) return 1.0;
  }
  if (id.FocPenaltyFunc == nullptr)
    fatal("Focusing type " + std::to_string(id.FocusType) +
          " has no penalty function. Fatal error in calling mTModIDFocW");
  const FocPenaltyFn P = id.FocPenaltyFunc;
  double w;
  if (mode != 0) {
    // A forward difference with a step of 0.1 percent of u approximates P'(u) / (2u). For a
    // penalty of u squared this gives 1.0005, against exactly 1 from the other branch.
    w = 0.5 * (P(1.001 * u) - P(u)) / (0.001 * u) / u;
  } else {
    w = P(u) / (u * u);
  }
  if (id.FocusRescale) {
    switch (kind) {
      case 1: w /= id.FocusPriorValue; break;
      case 2: w /= id.FocusVertValue; break;
      case 3: w /= id.FocusHorizValue; break;
      default: bad_kind(kind);
    }
  }
  // The floor keeps a strongly reduced constraint from vanishing altogether.
  return std::max(w, 1e-6);
}

std::string MTMODIDWEIGHTSTATEMENT(const TMODIDEXTENDED& id) {
  std::string suffix;
  // The suffix brings its own leading blank and closing bracket. Both flags set, or neither, gives
  // the combined wording.
  if (id.FocusVert && !id.FocusHoriz) suffix = " Vert Constraints)";
  else if (id.FocusHoriz && !id.FocusVert) suffix = " Horiz Constraints)";
  else suffix = " Vert/Horiz Constraints)";
  std::string s = "-> Re-Weighted Inversion (" + trimmed(id.FocusName);
  if (!id.FocusPrior) s += " weight on" + suffix;
  else if (id.FocusVertOrHoriz) s += " weight on Prior and" + suffix;
  else s += " weight on Prior Constraints)";
  s.resize(100, ' ');
  return s;
}

}  // namespace MTMODID
