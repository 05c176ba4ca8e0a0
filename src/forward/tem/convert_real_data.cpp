// Conversion of computed transient values (convert_real_data.hpp).
#include "forward/tem/convert_real_data.hpp"

#include <cmath>

#include "driver/merror.hpp"
#include "forward/tem/late_time_rhoa.hpp"
#include "model/mdata.hpp"
#include "numerics/physical_constants.hpp"

namespace MCALCFIELDSTEM {
namespace {

// Converts computed values in place to the quantity the data set is inverted on: the set's
// transform code, rounded to an integer, selects scaling by mu0, a late-time apparent resistivity
// that needs the transmitter loop's area, or no change.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

void CONVERTREALDATA(std::span<const double> times, std::span<double> values, int n, int SType, int ds) {
  const MDATA::TDAT& D = MDATA::Dat;
  const int transform = nearest(D.SetPar(24, ds));
  if (transform == 2 || transform == 3) {
    for (int j = 0; j < n; ++j) values[j] *= phys::kMu0;
    return;
  }
  if (transform != 4) return;
  double A = 0.0;
  // An unlisted source type stops here, before any value has been changed.
  switch (SType) {
    case 7: A = D.SetPar(2, ds) * D.SetPar(3, ds); break;
    case 72:
    case 73: A = D.WireLoop[static_cast<std::size_t>(ds - 1)].LoopArea; break;
    case 12:
    case 13:
    case 14:
    case 123: A = phys::kPi * D.SetPar(2, ds) * D.SetPar(2, ds); break;
    default: MERROR::FATALEXIT("Cannot convert data for selected source type.", 1);
  }
  for (int j = 0; j < n; ++j) {
    // Written as a negated test so that NaN is stopped too, which values[j] <= 0.0 would let
    // through.
    if (!(values[j] > 0.0))
      MERROR::FATALEXIT("Can not convert negative dbdt to Rhoa. Invert on dbdt instead of Rhoa", 1);
    // Late-time apparent resistivity of dB/dt = mu0 dH/dt.
    values[j] = LATETIMERHOA(times[j], phys::kMu0 * values[j], A);
  }
}

}  // namespace MCALCFIELDSTEM
