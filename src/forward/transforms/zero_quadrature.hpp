// Hankel transform of one radius by quadrature between the zeros of the Bessel
// function, for kernels that vary on a scale far inside 1/r (large induction
// numbers), where the filters lose their accuracy:
//     F(r) = int_0^inf K(lambda) lambda^s J_n(lambda r) dlambda,  n = 0 or 1.
// Each interval between neighbouring zeros lambda = z_m / r takes an 8-point
// Gauss-Legendre rule (16 points at the branch point below); the partial sums
// beyond the kernel's own scale (the head, lambda up to HeadEnd) are
// extrapolated by Wynn's epsilon algorithm, which
// sums the alternating tail of an algebraically falling kernel in a few dozen
// intervals. A branch point of the kernel at lambda = Branch > 0 (the air's
// wavenumber, 1/sqrt) is an interval end; the intervals at it or nearer to it
// than their own length take lambda = Branch -+ s^2, and above it, past
// 4 Branch, panels growing fourfold follow sqrt(lambda + Branch) where the
// branch point lies far inside the first interval, so the rule sees a smooth
// integrand (Sommerfeld's identity within 1e-9 with the branch point anywhere).
// The kernel is called for an interval's nodes eight at a time, on the scratch
// wavenumber indices hankel::kScratchIndex + k with the batch published in
// hankel::ScratchLanes() (off the grid, nothing kept beyond the batch). Pure
// but for that batch record, no allocation.
#pragma once

#include <complex>

#include "forward/transforms/hankel_transforms.hpp"

namespace hankel {

struct QuadratureResult {
  std::complex<double> value;  // F(r)
  int evaluations = 0;         // kernel values used
  // The extrapolated sums met Tol within the interval limit (or stopped
  // changing) and the value is finite and within the sum of the intervals'
  // moduli; else value is the last estimate and must not be used.
  bool converged = false;
};

// F(r) for Mode 0 (J0) or 1 (J1) at radius r > 0 (m) to relative tolerance Tol.
QuadratureResult zero_quadrature(int Mode, double r, CKernelRef Kernel, int LambdaPower, double HeadEnd,
                                 double Branch, double Tol);

// m-th positive zero of J0 (Mode 0) or J1 (Mode 1), m >= 1 (Newton-refined).
double bessel_zero(int Mode, int m);

}  // namespace hankel
