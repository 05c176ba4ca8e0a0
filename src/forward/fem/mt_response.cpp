// Magnetotelluric response: the plane-wave surface impedance per frequency.
#include "forward/fem/mt_response.hpp"

#include <cmath>
#include <complex>

#include "forward/fem/frequency_file.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/kernels/mtresp.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"

namespace {

// Relative frequency difference within which a datum reuses the impedance of
// the previous one (single-precision 1e-5).
const double kSameFrequency = double(1e-5f);
constexpr double kRadToDeg = 57.29577951308232;
// Surface field normalisation handed to the plane-wave routine.
constexpr double kSurfaceH = 2.0;

}  // namespace

void CALCMTD(std::span<double> Fwr, std::span<const double> Model, int /*NData*/, int NPar, int iSet,
             int& /*InitFlag*/) {
  TKERNELSTATE& S = KernelState();
  const int nlay = (NPar + 1) / 2;
  S.RxZ = 0.0;
  S.Epsi.fill(0.0);
  S.NLay = nlay;
  for (int i = 1; i <= nlay; ++i) {
    S.Sigma[i] = 1.0 / Model[i - 1];
    S.MyR[i] = 1.0;  // the plane-wave routine reads the permeability
    if (i < nlay) S.Thick[i] = Model[nlay + i - 1];
  }
  const MDATA::TDATASET& info = MDATA::Dat.DataSet[iSet - 1];
  const int n = info.NData, e = info.IDataFirst;
  std::complex<double> Z, H, E;
  double fprev = 0.0;
  for (int k = 1; k <= n; ++k) {
    const int r = e + k - 1;
    const double f = MEMINV::DataTable(r, 1);
    S.NewModel = 1;
    S.Omega = phys::kTwoPi * f;
    if (k == 1 || std::fabs(f - fprev) > kSameFrequency * std::fabs(fprev)) {
      MTRESP(S, H, E, kSurfaceH);
      Z = E / H;
    }
    fprev = f;
    if (frequency_file::nint(MEMINV::DataTable(r, 4)) == 2)
      Fwr[k - 1] = std::atan2(Z.imag(), Z.real()) * kRadToDeg + 180.0;
    else Fwr[k - 1] = std::norm(Z) / (S.Omega * phys::kMu0);
  }
}
