// Factorials, rotation matrices and normal deviates (the inline kernels are in
// the header).
#include "numerics/special_functions.hpp"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "driver/merror.hpp"

namespace {

// Product lo * (lo+1) * ... * hi formed two factors per step; ends the run when
// it leaves the 32-bit range (the callers never ask for such values).
int checked_product(int lo, int hi, const char* what, int n, const int* l) {
  // Two factors go in per step: for lo = 1 and hi = 5 the steps are 1*2, 3*4 and a lone 5, giving
  // 2, 24, 120. An empty range (lo > hi) leaves 1.
  std::int64_t p = 1;
  for (int k = lo; k <= hi; k += 2) {
    std::int64_t step = k;
    if (k + 1 <= hi) step *= static_cast<std::int64_t>(k + 1);
    p *= step;
    // The test runs after each step, before p can outgrow 64 bits: 12! = 479001600 passes, while
    // the next factor 13 gives 6227020800 and fails.
    if (p > std::numeric_limits<int>::max() || p < std::numeric_limits<int>::min()) {
      std::string msg = std::string(what) +
                        ": result does not fit a 32-bit integer for n = " + std::to_string(n);
      if (l) msg += ", l = " + std::to_string(*l);
      MERROR::FATALERROR(msg, 1);
      return 0;
    }
  }
  return static_cast<int>(p);
}

// Held deviate of GASDEV (process-wide).
std::mutex gasdev_lock;
bool gasdev_held = false;
float gasdev_value = 0.0f;

}  // namespace

int FACTORIAL(int n) {
  if (n < 1) return 1;
  return checked_product(1, n, "FACTORIAL", n, nullptr);
}

int FACTORIALUL(int n, int l) {
  if (l >= n) return 1;
  // Starting at l + 1 avoids forming n! itself: n = 14, l = 12 gives 13 * 14 = 182 although 14!
  // would not fit.
  return checked_product(l + 1, n, "FACTORIALUL", n, &l);
}

void ROTATIONMATRIX(double theta, int axis, double R[3][3]) {
  // The cases below write just their non-zero elements, so the rest must be cleared first.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = 0.0;
  const double c = std::cos(theta), s = std::sin(theta);
  switch (axis) {
    case 1:
      R[0][0] = 1.0;
      R[1][1] = c;
      R[1][2] = -s;
      R[2][1] = s;
      R[2][2] = c;
      break;
    // Here the minus sign lies below the diagonal, because a positive turn about y carries z
    // towards x.
    case 2:
      R[0][0] = c;
      R[0][2] = s;
      R[1][1] = 1.0;
      R[2][0] = -s;
      R[2][2] = c;
      break;
    case 3:
      R[0][0] = c;
      R[0][1] = -s;
      R[1][0] = s;
      R[1][1] = c;
      R[2][2] = 1.0;
      break;
    default: break;
  }
}

void RESETGASDEV() {
  std::lock_guard<std::mutex> guard(gasdev_lock);
  gasdev_held = false;
}

float GASDEV(int& seed) {
  std::lock_guard<std::mutex> guard(gasdev_lock);
  if (gasdev_held) {
    gasdev_held = false;
    return gasdev_value;
  }
  float p, q, r;
  // Points outside the unit circle are rejected, and r = 0 too, since log(r) / r needs r > 0. Each
  // try advances the seed twice.
  do {
    p = 2.0f * lcg_uniform(seed) - 1.0f;
    q = 2.0f * lcg_uniform(seed) - 1.0f;
    r = p * p + q * q;
  } while (r >= 1.0f || r == 0.0f);
  const float f = std::sqrt(-2.0f * std::log(r) / r);
  gasdev_value = p * f;
  gasdev_held = true;
  return q * f;
}
