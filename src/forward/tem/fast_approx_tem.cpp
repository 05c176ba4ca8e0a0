#include "forward/tem/fast_approx_tem.hpp"

#include <cmath>
#include <string>

#include "driver/merror.hpp"

namespace FASTAPPROXTEM {

double FINDFREQSCALE_TEM(int p, std::span<const std::complex<double>> sigma, double reference, int nLay) {
  double x = 1e30;
  for (int i = 1; i <= nLay; ++i) x = std::min(x, sigma[static_cast<std::size_t>(i)].real());
  x /= reference;
  if (x >= static_cast<double>(0.9f)) x = static_cast<double>(0.1f);
  if (!(x > 0.0)) return 1.0;
  const double k = std::round(p * std::log10(x));  // halves away from zero
  return std::pow(10.0, k / p);
}

void FASTAPPROXFWD(int iSet) {
  MERROR::FATALEXIT("The fast approximate transient forward is not available in this run; data set " +
                        std::to_string(iSet) + " cannot be computed with it.",
                    1);
}

}  // namespace FASTAPPROXTEM
