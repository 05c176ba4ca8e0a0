// The settings that the model records read: parameter bounds of the model
// types and the focusing settings, gathered from the plain setting variables
// and the settings registry at the moment a descriptor is filled.
#pragma once

#include <string_view>

namespace model_settings {

// Current value of the real setting `name` in the settings registry; a setting
// the registry does not hold (registry not built, or a renamed entry) is fatal
// rather than leaving a bound undefined.
double registry_real(std::string_view name);

struct TBOUNDS {
  double MinRes, MaxRes;              // ohm·m
  double MinM0, MaxM0;                // mV/V
  double MinTau, MaxTau;              // s
  double MinC, MaxC;                  // -
  double MinPhi, MaxPhi;              // mrad
  double MinfL, MaxfL;                // mHz
  double MinW, MaxW;                  // m3/m3
  double MinT2Star, MaxT2Star;        // s
  double MinCmrs, MaxCmrs;            // -
  double MinShift, MaxShift;          // rad
  double MinImagSigma, MaxImagSigma;  // mS/m (registry)
  double MinEps, MaxEps;              // - (registry, by name)
  double MinTemp, MaxTemp;            // °C (registry, by name)
};

// Current bounds; a registry setting that is missing is fatal.
TBOUNDS current_bounds();

int irls_type();          // IRLSType
double gms_first_exp();   // GeneralizedMS1stExp
double gms_second_exp();  // GeneralizedMS2ndExp

}  // namespace model_settings
