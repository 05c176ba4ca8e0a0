// Rayleigh velocity of a homogeneous half-space.
#include "swd/calcfieldsswd.hpp"

#include <cmath>

#include "driver/merror.hpp"
#include "numerics/blas_lapack.hpp"

namespace MCALCFIELDSSWD {

void rayleigh_cubic_roots(double Vp, double Vs, double (&wr)[3], double (&wi)[3]) {
  const double vp2 = Vp * Vp, vs2 = Vs * Vs;
  const double r = vs2 / vp2;
  // Companion matrix of ξ³ − 8ξ² + (24 − 16r)ξ − 16(1 − r), column-major.
  double c[9] = {8.0, 1.0, 0.0, -(24.0 - 16.0 * r), 0.0, 1.0, 16.0 * (1.0 - r), 0.0, 0.0};
  const int n = 3, lwork = 16, one = 1;
  int ilo = 0, ihi = 0, info = 0;
  double scale[3], work[16], z[1];
  dgebal_("S", &n, c, &n, &ilo, &ihi, scale, &info, 1);
  if (info == 0) dhseqr_("E", "N", &n, &ilo, &ihi, c, &n, wr, wi, z, &one, work, &lwork, &info, 1, 1);
  if (info != 0)
    MERROR::FATALEXIT("Eigenvalues of the Rayleigh cubic not found. Fatal ERROR in subroutine Homogeneous", 1);
  // Insertion sort by ascending real part; equal real parts keep their order.
  for (int j = 1; j < 3; ++j) {
    const double a = wr[j], b = wi[j];
    int i = j - 1;
    for (; i >= 0 && wr[i] > a; --i) {
      wr[i + 1] = wr[i];
      wi[i + 1] = wi[i];
    }
    wr[i + 1] = a;
    wi[i + 1] = b;
  }
}

void HOMOGENEOUS(double& V, double Vp, double Vs) {
  const double vp2 = Vp * Vp, vs2 = Vs * Vs;
  const double nu = 0.5 * (vp2 - vs2 - vs2) / (vp2 - vs2);
  double wr[3], wi[3];
  rayleigh_cubic_roots(Vp, Vs, wr, wi);
  double v[3], d[3];
  const double va = Vs * (double(0.862f) + double(1.14f) * nu) / (1.0 + nu);
  for (int j = 0; j < 3; ++j) {
    v[j] = Vs * std::sqrt(wr[j]);
    d[j] = std::abs(v[j] - va);
  }
  if (d[2] < d[0] && d[2] < d[1])
    V = v[2];
  else if (d[1] < d[0])
    V = v[1];
  else
    V = v[0];
}

}  // namespace MCALCFIELDSSWD
