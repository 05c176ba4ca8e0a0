// Settings read by the model records: plain setting variables and the
// settings registry.
#include "model/model_settings.hpp"

#include <string>
#include <string_view>

#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "driver/orgconvalues.hpp"

namespace model_settings {

// The entry is looked up afresh on every call, so the result follows the registry's current state.
// The final `return 0.0` of the null branch keeps the result defined should FATALERROR come back.
double registry_real(std::string_view name) {
  const MTCON::TGENERAL_CONVAL* entry = MPARVELOINC::AllConByName(name);
  if (entry == nullptr) {
    MERROR::FATALERROR("Setting " + std::string(name) +
                           " not found in the settings registry. Fatal error in calling mTModIDInit",
                       1);
    return 0.0;
  }
  double v = 0.0;
  MTCON::SETVALUES(v, *entry);
  return v;
}

// A snapshot by value: bounds changed later do not reach a TBOUNDS already taken. The `{}` zeroes
// every field first, so a field added to the struct but not filled here reads 0.
TBOUNDS current_bounds() {
  namespace O = OrgConValues;
  TBOUNDS b{};
  b.MinRes = O::MinRes;
  b.MaxRes = O::MaxRes;
  b.MinM0 = O::MinM0;
  b.MaxM0 = O::MaxM0;
  b.MinTau = O::MinTau;
  b.MaxTau = O::MaxTau;
  b.MinC = O::MinC;
  b.MaxC = O::MaxC;
  b.MinPhi = O::MinPhi;
  b.MaxPhi = O::MaxPhi;
  b.MinfL = O::MinfL;
  b.MaxfL = O::MaxfL;
  b.MinW = O::MinW;
  b.MaxW = O::MaxW;
  b.MinT2Star = O::MinT2Star;
  b.MaxT2Star = O::MaxT2Star;
  b.MinCmrs = O::MinCmrs;
  b.MaxCmrs = O::MaxCmrs;
  b.MinShift = O::MinShift;
  b.MaxShift = O::MaxShift;
  // These six go by run-time name, so a renamed registry entry ends in the fatal error of
  // registry_real, not in a compile error.
  b.MaxImagSigma = registry_real("MaxImagSigma");
  b.MinImagSigma = registry_real("MinImagSigma");
  b.MaxEps = registry_real("MaxEps");
  b.MinEps = registry_real("MinEps");
  b.MaxTemp = registry_real("MaxTemp");
  b.MinTemp = registry_real("MinTemp");
  return b;
}

// ModelReader::first_line refuses focusing types above 99 while this is 0.
int irls_type() { return OrgConValues::IRLSType; }
double gms_first_exp() { return OrgConValues::GeneralizedMS1stExp; }
double gms_second_exp() { return OrgConValues::GeneralizedMS2ndExp; }

}  // namespace model_settings
