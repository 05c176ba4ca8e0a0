#include "sheets/restmodsheet.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "numerics/blas_lapack.hpp"

namespace RESTMODSHEET {

namespace {
// Thickness below which the host has no overburden: the single-precision 1e-7.
constexpr double kNoOverburden = double(1e-7f);
}  // namespace

void HFILTER() {
  SHEETSTATE& S = SheetState();
  S.SheetHankelN = kHankelN;
  S.SheetHankelShift = kHankelShift;
  S.SheetHankelWeights = kHankelWeights;
}

std::complex<double> CEXPCSHEET(std::complex<double> z) {
  const double a = std::abs(z.real());
  if (a > 70.0) return {0.0, 0.0};
  if (a > 1e-7) return std::exp(z);
  return {1.0 + z.real(), z.imag()};
}

void RTESHEET(std::complex<double>& R, double lambda, std::complex<double> u1, std::complex<double> u2,
              double d) {
  const std::complex<double> ra = (u1 - lambda) / (u1 + lambda);
  if (d < kNoOverburden) {
    R = ra;
    return;
  }
  const std::complex<double> rb = (u2 - u1) / (u2 + u1);
  const std::complex<double> e = CEXPCSHEET(-2.0 * d * u1);
  R = (rb + ra * e) / (1.0 + ra * rb * e);
}

void RTMSHEET(std::complex<double>& R, std::complex<double> u1, std::complex<double> u2, double rho1,
              double rho2, double d) {
  if (d < kNoOverburden) {
    R = {1.0, 0.0};
    return;
  }
  const std::complex<double> r = (rho1 * u1 - rho2 * u2) / (rho1 * u1 + rho2 * u2);
  const std::complex<double> e = CEXPCSHEET(-2.0 * d * u1);
  R = (r + e) / (1.0 + r * e);
}

void SOLVEALLREC(int LdSystem, int NUnknown, std::span<const std::complex<double>> CouplingLU,
                 std::span<const int> CouplingPivots, int NTx, std::span<std::complex<double>> SheetRHS,
                 std::span<std::complex<double>> SheetSolution) {
  using cd = std::complex<double>;
  if (NTx < 1) return;
  const std::size_t ld = static_cast<std::size_t>(LdSystem);
  if (SheetLapackLU.load(std::memory_order_acquire)) {
    int info = 0;
    zgetrs_("N", &NUnknown, &NTx, CouplingLU.data(), &LdSystem, CouplingPivots.data(), SheetRHS.data(),
            &LdSystem, &info, 1);
    std::copy_n(SheetRHS.begin(), ld * static_cast<std::size_t>(NTx), SheetSolution.begin());
    return;
  }
  // Row-index factors: the rows p(i) are read along a row, so from a transposed
  // copy (row p(i) of A is column p(i) of T).
  const int n = LdSystem;
  std::vector<cd> T(ld * ld);
  for (std::size_t j = 0; j < ld; ++j)
    for (std::size_t i = 0; i < ld; ++i) T[i * ld + j] = CouplingLU[j * ld + i];
  auto row = [&](int i) { return &T[static_cast<std::size_t>(CouplingPivots[i - 1] - 1) * ld]; };
  auto divide = [](cd z, cd a) { return z * std::conj(a) / std::norm(a); };
  for (int k = 0; k < NTx; ++k) {
    const cd* b = &SheetRHS[static_cast<std::size_t>(k) * ld];
    cd* y = &SheetSolution[static_cast<std::size_t>(k) * ld];
    y[0] = b[CouplingPivots[0] - 1];
    for (int i = 2; i <= n; ++i) {
      const cd* a = row(i);
      cd sum = b[CouplingPivots[i - 1] - 1];
      for (int j = 1; j < i; ++j) sum -= a[j - 1] * y[j - 1];
      y[i - 1] = sum;
    }
    y[n - 1] = divide(y[n - 1], row(n)[n - 1]);
    for (int i = n - 1; i >= 1; --i) {
      const cd* a = row(i);
      cd sum = y[i - 1];
      for (int j = i + 1; j <= n; ++j) sum -= a[j - 1] * y[j - 1];
      y[i - 1] = divide(sum, a[i - 1]);
    }
  }
}

}  // namespace RESTMODSHEET
