// Kernels of the IP time transform of two-dimensional DC/IP sections: the
// stored slot responses read at the transform's frequencies (TKDCIP2D, TKJDCIP2D).
#include "electrical/tkdcip2d.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "forward/transforms/interpolation.hpp"

namespace MIP2DJACOBIAN {

// Turns the complex responses stored per frequency slot into kernel values at the index the time
// transform asks for. SPLINEKERNELCOEFFICIENTS has to fill the weights for the current
// KernelFrequencyTable before TKDCIP2D reads them, and both take their four slots from
// kernel_slot_window, so weights and responses stay paired. TKJDCIP2D does the same for cell
// sensitivities, with weights from its thread's context. Outside the computed range both raise a
// shared atomic flag, and the call that raises it also writes the warning.
int AutoExtendMode = 0;

namespace {

// A stored frequency slot (1-based), kept within 1 .. NKernelSlots - 1.
int freq_slot(int j, int M) { return std::clamp(j, 1, std::max(M - 1, 1)); }

}  // namespace

// The plain load spares a write to the shared flag once it is up; the exchange then lets one of
// several racing threads see false. Relaxed order is enough because the flag publishes no other
// data.
bool raise_range_flag(std::atomic<bool>& flag) {
  return !flag.load(std::memory_order_relaxed) && !flag.exchange(true, std::memory_order_relaxed);
}

void range_warning(const char* name, int k) {
  if (AutoExtendMode >= 3) return;
  // The text is built before the critical section, so threads wait for each other only during the
  // write.
  const std::string line = kernel_range_warning(name, k);
#pragma omp critical
  units::write_line(MERROR::LogUnit, line);
}

// Centres the window on k: with P = 10, KernelPPD = 6 and L - k = 26, u = 15.6 and j = 17, so k
// lies between slots j - 1 and j. The lower bound 3 keeps slot j - 2 at 1 or more, and the upper
// bound keeps j + 1 at NKernelSlots - 1 or less.
int kernel_slot_window(int k) {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  const double u = (static_cast<double>(t.KernelLastIndex - k) / t.KernelFilterDensity) * t.KernelPPD;
  return std::min(std::max(static_cast<int>(u) + 2, 3), t.NKernelSlots - 2);
}

void SPLINEKERNELCOEFFICIENTS() {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  std::vector<double>& W = IP2DKernels.KernelWeights;
  const int D = t.KernelDCIndex, L = t.KernelLastIndex;
  W.assign(static_cast<std::size_t>(std::max(L - D, 0)) * 4, 0.0);
  if (L <= D) return;
  const double P = t.KernelFilterDensity, h = 1.0 / t.KernelPPD;
  const auto col = [&](int k) { return W.begin() + static_cast<std::ptrdiff_t>(k - D - 1) * 4; };
  for (int k = D + 2; k <= L - 1; ++k) {
    const int j = kernel_slot_window(k);
    // Distance in decades from k up to slot j. For P = 10, KernelPPD = 6, L - k = 26 and j = 17 it
    // is 16/6 - 2.6 = 0.067, within one spacing h = 0.167.
    const double x = (static_cast<double>(k - L) + static_cast<double>(j - 1) * P / t.KernelPPD) / P;
    auto w = col(k);
    INTP4CD(x, h, h, h, w[0], w[1], w[2], w[3]);
  }
  auto top = col(D + 1);
  std::fill(top, top + 4, 0.0);
  top[0] = 1.0;
  // Written after the top column: when L = D + 1 both are the same column and (0, 0, 0, 1)
  // remains.
  auto bottom = col(L);
  std::fill(bottom, bottom + 4, 0.0);
  bottom[3] = 1.0;
}

void TKDCIP2D(std::complex<double>& Value, double, int k, int Quad) {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  TIP2DKERNELS& K = IP2DKernels;
  const int D = t.KernelDCIndex, L = t.KernelLastIndex, M = t.NKernelSlots;
  const double step = static_cast<double>(t.KernelPPD) / t.KernelFilterDensity;  // slots per index
  if (k > L) {
    const cplx r1 = K.resp(Quad, freq_slot(1, M)), r2 = K.resp(Quad, freq_slot(2, M));
    // Continues the line through the two lowest slots in log frequency. With step 0.5 and k = L +
    // 3 this is r1 + 1.5 (r1 - r2).
    Value = r1 + (static_cast<double>(k - L) * step) * (r1 - r2);
    if (raise_range_flag(KernelBelowRange)) range_warning("TKDCIP2D", k);
  } else if (k <= D) {
    const cplx rn = K.resp(Quad, freq_slot(M - 1, M)), rm = K.resp(Quad, freq_slot(M - 2, M));
    Value = rn + (static_cast<double>(D + 1 - k) * step) * (rn - rm);
    if (raise_range_flag(KernelAboveRange)) range_warning("TKDCIP2D", k);
  } else {
    const int j = kernel_slot_window(k);
    const double* w = K.KernelWeights.data() + static_cast<std::size_t>(k - D - 1) * 4;
    Value = w[0] * K.resp(Quad, freq_slot(j + 1, M)) + w[1] * K.resp(Quad, freq_slot(j, M)) +
            w[2] * K.resp(Quad, freq_slot(j - 1, M)) + w[3] * K.resp(Quad, freq_slot(j - 2, M));
  }
}

void TKJDCIP2D(std::complex<double>& Value, double, int k, int, bool&) {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  TIP2DJACOBIANCONTEXT& c = IP2DJacobianContext();
  const int D = t.KernelDCIndex, L = t.KernelLastIndex, M = t.NKernelSlots;
  Value = cplx(0.0, 0.0);
  // Leaves before any flag is raised, so a thread without cells causes no range warning.
  if (c.FirstCell > c.LastCell) return;
  const std::size_t nf = static_cast<std::size_t>(M);
  const auto sens = [&](int e, int j) {
    return c.CellSens[static_cast<std::size_t>(e - 1) * nf + static_cast<std::size_t>(freq_slot(j, M) - 1)];
  };
  cplx S(0.0, 0.0);
  int kd = k;
  bool due = false;
  if (k > L || k <= D) {
    const bool below = k > L;
    const int j = below ? 1 : M - 1;
    for (int e = c.FirstCell; e <= c.LastCell; ++e) S += sens(e, j);
    // The flag goes up here, but the warning waits until Value is complete.
    due = raise_range_flag(below ? KernelBelowRange : KernelAboveRange);
    // The conductivity derivative is taken at the nearest index in range: with D = 40 and L = 200,
    // k = 203 uses 200 and k = 38 uses 41.
    kd = below ? L : D + 1;
  } else {
    const int j = kernel_slot_window(k);
    const double* w = c.SplineCoef.data() + static_cast<std::size_t>(k - D - 1) * 4;
    for (int e = c.FirstCell; e <= c.LastCell; ++e)
      S += w[0] * sens(e, j + 1) + w[1] * sens(e, j) + w[2] * sens(e, j - 1) + w[3] * sens(e, j - 2);
  }
  Value = c.sigma_deriv(kd, c.CurLayer, c.CurPar) * S;
  if (due) range_warning("TKJdcip2D", k);
}

std::string kernel_range_warning(const char* name, int k) {
  const TKERNELFREQUENCYTABLE& t = KernelFrequencyTable;
  // Frequency falls as the index grows, which is why the maximum in the text comes from
  // KernelDCIndex + 1 and the minimum from KernelLastIndex.
  const double fk = std::pow(t.KernelFreqBase, static_cast<double>(t.KernelRefIndex - k)) / t.KernelFreqScale;
  const std::string text =
      "WARNING! The kernel with frequency " + std::string(" ") + ffmt::ES(fk, 11, 4) +
      " has not been computed in kernel " + name + ". Max freq =" + " " +
      ffmt::ES(MIP2DQUADRAPOLEFREQUENCYARRAYS::MIPKERNELFREQUENCYINT(t.KernelDCIndex + 1), 11, 4) +
      " Min freq =" + " " +
      ffmt::ES(MIP2DQUADRAPOLEFREQUENCYARRAYS::MIPKERNELFREQUENCYINT(t.KernelLastIndex), 11, 4);
  // A forward-only run (iteration count -1) has no next iteration to widen the
  // range in: the edge of the computed range is used.
  if (NIte < 0) return trimmed(text) + " The nearest computed frequency is used.";
  return trimmed(text) + " Range increased at the next iteration.";
}

}  // namespace MIP2DJACOBIAN
