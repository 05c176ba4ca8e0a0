// Aligned tables of the misfit norms: the norm table of the run log and the
// one-line-per-iteration table of the iteration log. Every norm value printed is
// capped at 999.9999 (a NaN prints as 999.9999) so that it fits its F8.4 field.
// Main thread only.
#pragma once

#include "inversion/mnorm.hpp"

namespace MWRITE2SCREEN {

// Recomputes the totals (MNORM::CALCTOTALNORM) and writes to LogUnit
//   "-> Norm:     Data  Apriori ..." and the six values; for a TNORMDCIP also the
// "DC:" and "IP:" heading and value lines (six lines in all).
void WRITE2SCREEN(MNORM::TNORM& norm);

// Writes one line of iteration `ite` (iteration time `ite_time` in s) to IteUnit;
// before iteration 0 a heading, and only then the totals are recomputed. For a
// TNORMDCIP the DC and IP data misfits follow the total. Writes nothing while
// IteUnit is 0 (no iteration log).
void WRITESHORTLOGINFO(MNORM::TNORM& norm, int ite, double ite_time);

// The callers' longer forms: the models and parameter count of WRITE2SCREEN and
// the two approximation flags of WRITESHORTLOGINFO are accepted and not read.
template <class Model1, class Model2>
void WRITE2SCREEN(const Model1& /*model*/, const Model2& /*model*/, MNORM::TNORM& norm, int /*npar*/) {
  WRITE2SCREEN(norm);
}
template <class Flag1, class Flag2>
void WRITESHORTLOGINFO(MNORM::TNORM& norm, int ite, double ite_time, const Flag1& /*approx_fwd*/,
                       const Flag2& /*approx_deriv*/) {
  WRITESHORTLOGINFO(norm, ite, ite_time);
}

}  // namespace MWRITE2SCREEN
