// DC borehole logs: electrodes on the axis of coaxial cylinders (source type 25).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>

#include "driver/merror.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/dc_forward_internal.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/meminv.hpp"
#include "numerics/gauss_legendre.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace dc_forward {

namespace {

constexpr const char* kRoutine = "Fatal ERROR in subroutine CalcDCPCyl";

// The kernel with the modified Bessel functions of the numerics area (their
// polynomial forms, about 1e-7 relative), or with `accurate` the library's to
// rounding, where the transform cancels the direct term to 1e-4 and the
// polynomial forms' error would be magnified by as much.
double kdcpcylinder(const TKERNELSTATE& S, double lambda, bool accurate = false) {
  // Boundary radii a_i from the inside out.
  std::array<double, kernel::kMaxLayers> a;
  double sum = 0.0;
  for (int i = 1; i < S.NLay; ++i) a[static_cast<std::size_t>(i)] = sum += S.Thick[i];
  double R = 0.0;
  for (int i = S.NLay - 1; i >= 1; --i) {
    const double rin = (1.0 / S.Sigma[i]).real(), rout = (1.0 / S.Sigma[i + 1]).real();
    const double D = rout - rin, x = lambda * a[static_cast<std::size_t>(i)];
    const double i0 = accurate ? std::cyl_bessel_i(0.0, x) : BESSI0(x);
    const double i1 = accurate ? std::cyl_bessel_i(1.0, x) : BESSI1(x);
    const double k0 = accurate ? std::cyl_bessel_k(0.0, x) : BESSK0(x);
    const double k1 = accurate ? std::cyl_bessel_k(1.0, x) : BESSK1(x);
    R = (D * k0 * k1 + (rin / x + D * i0 * k1) * R) / ((k0 + i0 * R) * i1 * D + rin / x);
  }
  if (DISNAN(R)) {
    std::string m =
        "Bessel functions in KDCPCylinder goes to infinity. Depth to last layer boundary is to large.";
    m.resize(256, ' ');
    MERROR::FATALEXIT(m, 1);
  }
  return R;
}

// The axial potential at the distances Z_m s of the transform's lattice (the
// kernel scaled by s).
void borehole_table(TKERNELSTATE& S, double RMin, double RMax, int CacheFlag, int& IErr, double s = 1.0) {
  TRCSRESULTS& R = S.Transforms.RCS;
  auto kernel = [&S, s](double mu, int, int) { return kdcpcylinder(S, mu / s) / s; };
  double eps = kTransformAccuracy;
  RCONVCS(R, 0, RMin, RMax, kernel, CacheFlag, 0, eps, IErr);
  if (IErr != 0) return;
  const double f = (1.0 / (4.0 * phys::kPi * phys::kPi * S.Sigma[1])).real();
  for (int j = 0; j < R.RCSNX; ++j) {
    R.RCSX[j] *= s;
    R.RCSValue[j] = f * (phys::kPi / R.RCSX[j] + R.RCSValue[j]);
  }
}

// The axial potential (V/A) at distance z itself, for distances where the
// table's read is not to be trusted (a resistive fluid in a conductive
// formation, whose potential the transform takes down to rho_t/rho_m of the
// fluid's direct term: the filter's error is not divided by that):
//   V(z) = 1/(4 pi^2 sigma_1) [pi/z + 2 int_0^inf R(lambda) cos(lambda z) dlambda],
// R (with the accurate Bessel functions) falling as exp(-2 lambda a_1) over
// the innermost radius a_1. 16-point
// Gauss-Legendre panels: halving towards 0 below 1/(2 max(a_1, z)) (R has a
// logarithmic singularity at 0), then of width min(1/(2 a_1), pi/z) up to
// lambda a_1 = 22, where R has fallen below 1e-19 of its value at 1/a_1.
// `table` where the sum is not finite or positive.
double borehole_direct(const TKERNELSTATE& S, double z, double table) {
  static const std::array<std::array<double, 2>, 16> rule = [] {
    std::array<std::array<double, 2>, 16> g{};
    int i = 0;
    gauss_legendre::for_each_node(16, [&](double x, double w) { g[static_cast<std::size_t>(i++)] = {x, w}; });
    return g;
  }();
  const double a = S.Thick[1];
  auto panel = [&](double lo, double hi) {
    const double c = 0.5 * (lo + hi), w = 0.5 * (hi - lo);
    double sum = 0.0;
    for (const auto& [x, wx] : rule) {
      const double lambda = c + w * x;
      sum += wx * kdcpcylinder(S, lambda, true) * std::cos(lambda * z);
    }
    return w * sum;
  };
  const double split = 0.5 / std::max(a, z), end = 22.0 / a, step = std::min(0.5 / a, phys::kPi / z);
  double sum = 0.0;
  for (double hi = split; hi > 1e-16 * split; hi *= 0.5) sum += panel(0.5 * hi, hi);
  for (double lo = split; lo < end; lo += step) sum += panel(lo, std::min(lo + step, end));
  const double v = (1.0 / (4.0 * phys::kPi * phys::kPi * S.Sigma[1])).real() * (phys::kPi / z + 2.0 * sum);
  return std::isfinite(v) && v > 0.0 ? v : table;
}

}  // namespace

double KDCPCYLINDER(double Lambda) { return kdcpcylinder(KernelState(), Lambda); }

void DCPCYLINDER(double RMin, double RMax, int CacheFlag, int& IErr) {
  borehole_table(KernelState(), RMin, RMax, CacheFlag, IErr);
}

void calc_dcpcyl(const TDCSETVIEW& V, std::span<double> Out, std::span<const double> Model, int NPar,
                 int& GeomFlag) {
  if (V.SType != 25) fail(kRoutine, "Source type not valid. Please report this problem");
  TKERNELSTATE& S = KernelState();
  load_layers(S, Model, NPar, 1);
  constexpr int kRows = static_cast<int>(std::tuple_size_v<decltype(TRCSRESULTS::RCSX)>);
  std::array<double, 2 * kRows> radii, L;
  const int M = fine_table<kRows>(
      [&](double scale, double* x, double* v) {
        int err = 0;
        borehole_table(S, V.DistMin / kWiden, V.DistMax * kWiden, -1, err, scale);
        if (err != 0) fail_transform(kRoutine, err);
        const TRCSRESULTS& R = S.Transforms.RCS;
        for (int j = 0; j < R.RCSNX; ++j) {
          x[j] = R.RCSX[j];
          v[j] = std::log(std::abs(R.RCSValue[j]));
        }
        return R.RCSNX;
      },
      radii.data(), L.data());
  const auto& t = MEMINV::DataTable;
  if (GeomFlag == 1)
    for (int i = 0; i < V.NData; ++i)
      for (int j = 1; j <= 4; ++j)
        store_position(kRoutine, radii.data(), M, t(V.FirstDatum + i, j + 3), j, V.FirstDatum + i);
  for (int i = 0; i < V.NData; ++i) {
    const int d = V.FirstDatum + i;
    double P[4];
    for (int j = 1; j <= 4; ++j) {
      P[j - 1] = stored_value(L.data(), j, d);
      // Where the read disagrees with the read two orders lower, or the
      // potential is a small part of the fluid's full-space value, the
      // distance is computed directly.
      const double z = t(d, j + 3);
      const double inner = SREXP(
          inner_log_read(L.data(), MEMINV::DCIntpIndex(1, j, d), MEMINV::DCIntpWeights(1, 1, j, d)));
      const double full = (1.0 / (4.0 * phys::kPi * S.Sigma[1])).real() / z;
      if (std::fabs(inner - P[j - 1]) > kReadCheck * P[j - 1] || P[j - 1] < kCancelled * full)
        P[j - 1] = borehole_direct(S, z, P[j - 1]);
    }
    double v = P[0] - P[1] - P[2] + P[3];
    if (V.Transform == 1)
      v *= 2.0 * phys::kTwoPi / (1.0 / t(d, 4) - 1.0 / t(d, 5) - 1.0 / t(d, 6) + 1.0 / t(d, 7));
    Out[static_cast<std::size_t>(i)] = v;
  }
  GeomFlag = -1;
}

}  // namespace dc_forward

void CALCDCPCYL(std::span<double> Out, std::span<const double> Model, int /*NDataField*/, int NPar, int ISet,
                int& GeomFlag) {
  dc_forward::calc_dcpcyl(dc_forward::set_view(ISet), Out, Model, NPar, GeomFlag);
}
