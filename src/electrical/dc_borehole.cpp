// DC borehole logs: electrodes on the axis of coaxial cylinders (source type 25).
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
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace dc_forward {

namespace {

constexpr const char* kRoutine = "Fatal ERROR in subroutine CalcDCPCyl";

double kdcpcylinder(const TKERNELSTATE& S, double lambda) {
  // Boundary radii a_i from the inside out.
  std::array<double, kernel::kMaxLayers> a;
  double sum = 0.0;
  for (int i = 1; i < S.NLay; ++i) a[static_cast<std::size_t>(i)] = sum += S.Thick[i];
  double R = 0.0;
  for (int i = S.NLay - 1; i >= 1; --i) {
    const double rin = (1.0 / S.Sigma[i]).real(), rout = (1.0 / S.Sigma[i + 1]).real();
    const double D = rout - rin, x = lambda * a[static_cast<std::size_t>(i)];
    const double i0 = BESSI0(x), i1 = BESSI1(x), k0 = BESSK0(x), k1 = BESSK1(x);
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
    for (int j = 1; j <= 4; ++j) P[j - 1] = stored_value(L.data(), j, d);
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
