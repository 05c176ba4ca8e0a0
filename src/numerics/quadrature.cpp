// Adaptive 8-panel Newton-Cotes quadrature with Richardson correction.
//
// Each subinterval [x0, x16] carries 17 abscissae; the 9 even ones are
// inherited from the parent (or, for the whole interval, evaluated first) and
// the 8 odd ones cost one evaluation each. A subinterval is bisected until the
// change of its estimate under bisection, divided by 2^10 - 1, is within its
// length's share of the tolerance. The right halves of the bisected intervals
// are kept on a fixed stack of 30 levels, and the position counter nim records
// the path in its binary digits (0 = left, 1 = right).
#include "numerics/quadrature.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace MCLASSICNUMERICS {

void QUANC8DOUBLE(quanc8_integrand fun, void* ctx, double a, double b, double abserr, double relerr,
                  double& result, double& errest, int& nofun, double& flag) {
  constexpr double w0 = 3956.0 / 14175.0, w1 = 23552.0 / 14175.0, w2 = -3712.0 / 14175.0,
                   w3 = 41984.0 / 14175.0, w4 = -18160.0 / 14175.0;
  constexpr int levmin = 1, levout = 6, nomax = 5000;
  constexpr int kLevels = 30;
  int levmax = kLevels;
  int nofin = nomax - 8 * (levmax - levout + (1 << (levout + 1)));  // 3784

  result = 0.0;
  errest = 0.0;
  flag = 0.0;
  nofun = 0;
  double area = 0.0, cor11 = 0.0;
  if (a == b) return;

  double x[17], f[17];
  double xsave[kLevels + 1][8], fsave[kLevels + 1][8];  // [level][i], level 1 .. 30
  double qright[kLevels + 2];                           // [level + 1], 1 .. 31

  int lev = 0;
  long nim = 1;
  double qprev = 0.0;
  x[0] = a;
  x[16] = b;
  const double stone = (b - a) / 16.0;
  x[8] = (x[0] + x[16]) / 2.0;
  x[4] = (x[0] + x[8]) / 2.0;
  x[12] = (x[8] + x[16]) / 2.0;
  x[2] = (x[0] + x[4]) / 2.0;
  x[6] = (x[4] + x[8]) / 2.0;
  x[10] = (x[8] + x[12]) / 2.0;
  x[14] = (x[12] + x[16]) / 2.0;
  for (int j = 0; j <= 16; j += 2) f[j] = fun(x[j], ctx);
  nofun = 9;

  for (;;) {
    // Central step: the odd abscissae and the two half-interval estimates.
    for (int j = 1; j <= 15; j += 2) {
      x[j] = (x[j - 1] + x[j + 1]) / 2.0;
      f[j] = fun(x[j], ctx);
    }
    nofun += 8;
    const double step = (x[16] - x[0]) / 16.0;
    const double qleft = step * (w0 * (f[0] + f[8]) + w1 * (f[1] + f[7]) + w2 * (f[2] + f[6]) +
                                 w3 * (f[3] + f[5]) + w4 * f[4]);
    qright[lev + 1] = step * (w0 * (f[8] + f[16]) + w1 * (f[9] + f[15]) + w2 * (f[10] + f[14]) +
                              w3 * (f[11] + f[13]) + w4 * f[12]);
    const double qnow = qleft + qright[lev + 1];
    const double qdiff = qnow - qprev;
    area += qdiff;

    const double esterr = std::abs(qdiff) / 1023.0;
    const double tolerr = std::max(abserr, relerr * std::abs(area)) * (step / stone);
    bool accept;
    if (lev < levmin) {
      accept = false;
    } else if (lev >= levmax) {
      flag += 1.0;
      accept = true;
    } else if (nofun > nofin) {
      // Evaluation limit passed: cap the depth for the rest of the integration
      // and record the share of [a, b] not yet done.
      nofin *= 2;
      levmax = levout;
      flag += (b - x[0]) / (b - a);
      accept = true;
    } else {
      accept = esterr <= tolerr;
    }

    if (!accept) {
      // Bisect: keep the right half for later, spread the left half.
      nim *= 2;
      ++lev;
      for (int i = 0; i < 8; ++i) {
        fsave[lev][i] = f[i + 9];
        xsave[lev][i] = x[i + 9];
      }
      qprev = qleft;
      for (int i = 8; i >= 1; --i) {
        f[2 * i] = f[i];
        x[2 * i] = x[i];
      }
      continue;
    }

    result += qnow;
    errest += esterr;
    cor11 += qdiff / 1023.0;
    while (nim % 2 == 1) {
      nim /= 2;
      --lev;
    }
    ++nim;
    if (lev <= 0) break;
    // Next: the right half saved at this level.
    qprev = qright[lev];
    x[0] = x[16];
    f[0] = f[16];
    for (int i = 1; i <= 8; ++i) {
      f[2 * i] = fsave[lev][i - 1];
      x[2 * i] = xsave[lev][i - 1];
    }
  }

  result += cor11;
  if (!std::isfinite(result) || !std::isfinite(errest)) {
    // An integrand value was not finite: no error bound can be given.
    flag = std::numeric_limits<double>::infinity();
    return;
  }
  if (errest == 0.0) return;
  // Raise the estimate to at least the resolution of the result. A finite
  // estimate reaches that within ~2100 doublings (it overflows at worst).
  for (int k = 0; k < 2200; ++k) {
    if (std::abs(result) + errest != std::abs(result)) return;
    errest *= 2.0;
  }
}

}  // namespace MCLASSICNUMERICS
