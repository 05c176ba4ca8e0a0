// One-dimensional DC/IP forward: the set driver, the DC part, the surface IP
// kernel and the conversion to apparent resistivity and chargeability.
#include "electrical/dcip_forward.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/dc_forward.hpp"
#include "electrical/dc_forward_internal.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/dcip_internal.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "electrical/mipspacefrequencyresponse.hpp"
#include "electrical/mipstd.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "forward/transforms/zero_quadrature.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

using MIPSPACEFREQUENCYRESPONSE::IPRecord;
using MIPSPACEFREQUENCYRESPONSE::TIPRECORD;

namespace dcip {

using cd = std::complex<double>;

// One copy per thread, so parallel forwards do not share layer parameters. TKDCIP reads it without
// loading it, so model_of must have run on the same thread first.
MTMODID::TMODIDEXTENDED& attached_model() {
  thread_local MTMODID::TMODIDEXTENDED copy;
  return copy;
}

// Takes the model definition (MSet counts from 1) and writes the current parameter vector over the
// copy. A later call on the thread overwrites what earlier returned references see.
MTMODID::TMODIDEXTENDED& model_of(int MSet, std::span<const double> Model) {
  MTMODID::TMODIDEXTENDED& copy = attached_model();
  copy = MMODEL::Mod->ID[static_cast<std::size_t>(MSet - 1)];
  MTMODID::MTMODIDUPLOAD(copy, Model);
  return copy;
}

// DataTable holds indices and type codes as doubles; rounding instead of truncating keeps a stored
// 271.9999999 at 272.
int nint(double v) { return static_cast<int>(std::lround(v)); }

void allocation_failure(const char* table, int e, int ISet) {
  MERROR::FATALEXIT(
      ffmt::list_item("Error # ") + ffmt::list_item(e) +
          ffmt::list_item(std::string(" in definition of ") + table + " index limits in DSet ") +
          ffmt::list_item(ISet) + " in subroutine mIPAllocateSFMatrix.",
      1);
}

// The thicknesses follow the NExtra values and the NLay × NParSec layer parameters. With NExtra 0,
// NLay 3 and NParSec 4 they are Model[12] and Model[13], going to Thick[1..2], or to Thick[2..3]
// below a layer of zero thickness when topLayer is set. The last layer has no thickness.
void load_thicknesses(TKERNELSTATE& S, const MTMODID::TMODIDEXTENDED& id, std::span<const double> Model,
                      bool topLayer) {
  const int n = id.NLay, first = id.NExtra + n * id.NParSec;
  const int shift = topLayer ? 1 : 0;
  S.NLay = n + shift;
  if (topLayer) S.Thick[1] = 0.0;
  for (int i = 1; i < n; ++i) S.Thick[i + shift] = Model[static_cast<std::size_t>(first + i - 1)];
}

// Recursion from the basement up, leaving out the direct 1/r term; a uniform earth gives 0. For
// conductivities 0.01 over 0.03 and lambda near 0, r = R = 0.5 and the result is −2/3. One plus
// that is 1/3, the ratio 0.01/0.03, so far potentials follow the basement.
cd surface_kernel(const TKERNELSTATE& S, double lambda) {
  cd R = 0.0;
  for (int k = S.NLay - 1; k >= 1; --k) {
    const cd r = (S.Sigma[k + 1] - S.Sigma[k]) / (S.Sigma[k + 1] + S.Sigma[k]);
    const double E = SCEXP(cd(-2.0 * lambda * S.Thick[k], 0.0)).real();
    R = E * (R + r) / (1.0 + r * R);
  }
  return -2.0 * R / (1.0 + R);
}

namespace {

using dc_forward::kCancelled;
using dc_forward::kReadCheck;

// ln V at position T of the stencil from First through its inner
// kStencil - 2 radii.
cd inner_read(TIPRECORD& R, int First, double T, int Column) {
  // Node j lies at stencil position j + 1, hence T − 1 − i. The two outer nodes are left out, so
  // the polynomial is two degrees lower than the full read.
  constexpr int n = dc_forward::kStencil - 2;
  cd v = 0.0;
  for (int j = 0; j < n; ++j) {
    double w = 1.0;
    for (int i = 0; i < n; ++i)
      if (i != j) w *= (T - 1.0 - i) / static_cast<double>(j - i);
    v += w * R.sf(First + 1 + j, Column);
  }
  return v;
}

// The potential at distance r of the thread's earth (S.Sigma at the
// frequency) by quadrature between the zeros of J0 to 1e-12; `table` where it
// does not converge.
cd direct_value(TKERNELSTATE& S, double r, cd table) {
  auto kernel = [&S](double lambda, int) { return surface_kernel(S, lambda); };
  // At lambda = 20/Thick[1] the factor exp(−2 lambda Thick[1]) is e^−40, about 4e-18, so the
  // kernel has died out. The other bound spans about 1000 periods of J0. One layer has a zero
  // kernel and needs no head.
  const double head = std::min(S.NLay > 1 ? 20.0 / S.Thick[1] : 0.0, 2000.0 * phys::kPi / r);
  const hankel::QuadratureResult q = hankel::zero_quadrature(0, r, kernel, 0, head, 0.0, 1e-12);
  if (!q.converged) return table;
  // The integral of J0(lambda r) alone is 1/r, so the direct term is added in closed form and only
  // the layering is integrated.
  const cd v = (1.0 / r + q.value) / (phys::kTwoPi * S.Sigma[1]);
  // An overflow or NaN also falls back to the table value.
  return std::isfinite(v.real()) && std::isfinite(v.imag()) ? v : table;
}

}  // namespace

// Potential difference for unit current at datum R.CurDatum. The first request for a Column
// tabulates ln V over distance, and later data reuse it without looking at Freq. A Column must
// therefore stand for one frequency and one model until the tables are released.
cd surface_value(TKERNELSTATE& S, TIPRECORD& R, const MTMODID::TMODIDEXTENDED& id, double Freq, int Column) {
  if (Column < R.ColLow || Column > R.ColHigh || !R.ColumnFlagsAllocated)
    MERROR::FATALEXIT(ffmt::list_item("kernel # ") + ffmt::list_item(Column) +
                          ffmt::list_item(" excedes SFMatrix dimensions") + " in kernel TKDCIP.",
                      1);
  if (R.column_ready(Column) == 0) {
    for (int i = 1; i <= S.NLay; ++i) S.Sigma[i] = MTMODID::MTMODIDCSIGMA(id, i, Freq);
    // ln V on the fine lattice of the DC part (kernel scaled by s for the shifted radii).
    const cd f = 1.0 / (phys::kTwoPi * S.Sigma[1]);
    std::array<double, 2 * hankel::kMaxRadii> radii;
    std::array<cd, 2 * hankel::kMaxRadii> logs;
    int last = 0;
    const int n = dc_forward::fine_table<hankel::kMaxRadii>(
        [&](double scale, double* x, cd* v) {
          int err = 0;
          // Substituting lambda = mu / scale turns the integral at radius x · scale into one at
          // radius x with the kernel K(mu / scale) / scale, so the same filter radii serve the
          // shifted lattice.
          auto kernel = [&S, scale](double mu, int) { return surface_kernel(S, mu / scale) / scale; };
          dc_forward::hankel_table(S, 0, R.MinR / dc_forward::kWiden, R.MaxR * dc_forward::kWiden, kernel, 0,
                                   err);
          const THANKELRESULTS& H = S.hankel();
          for (int j = 0; j < H.HankelNR; ++j) {
            x[j] = H.HankelRadius[j] * scale;
            // For a uniform earth ln V is a straight line in ln r, which a polynomial reads far
            // better than 1/r. SCEXP undoes the logarithm after the read.
            v[j] = std::log((1.0 / x[j] + H.HankelValue[j]) * f);
          }
          last = H.HankelNR;
          return H.HankelNR;
        },
        radii.data(), logs.data());
    // Must precede the copy into R.sf, which has NRows rows. The value of last only keeps the
    // message from indexing radii[n − 1] when there are no radii.
    if (n > R.NRows)
      MERROR::FATALEXIT(ffmt::list_item("Error in allocation of mIPsfMatrix, dimension 1") +
                            ffmt::list_item(" NOut=") + ffmt::list_item(n) + ffmt::list_item(" Dim=") +
                            ffmt::list_item(R.NRows) + ffmt::list_item(" MinR=") + ffmt::list_item(R.MinR) +
                            ffmt::list_item(" MaxR=") + ffmt::list_item(R.MaxR) +
                            ffmt::list_item(" ROut(NOut)=") + ffmt::list_item(radii[last > 0 ? n - 1 : 0]) +
                            ffmt::list_item(" MSet=") + ffmt::list_item(R.MSet) + " in subroutine TKFDCIP.",
                        1);
    for (int j = 1; j <= n; ++j) R.sf(j, Column) = logs[static_cast<std::size_t>(j - 1)];
    // Set only after the whole column is copied; from here on surface_value reads it without
    // recomputing.
    R.column_ready(Column) = -1;
  }
  // The four distances at the DC part's read positions on the same lattice.
  const int d = R.CurDatum;
  cd P[4] = {0.0, 0.0, 0.0, 0.0};
  double w[dc_forward::kStencil];
  bool loaded = false;
  for (int p = 1; p <= 4; ++p) {
    const double r = MEMINV::DataTable(d, p + 3);
    // A remote electrode adds no potential. With B at infinity, MB and NB drop out and V(AM) −
    // V(AN) is left.
    if (r >= dc_forward::kInfinite) continue;
    const int first = MEMINV::DCIntpIndex(1, p, d);
    // This entry is used as the read position within the stencil, not as a weight;
    // lagrange_weights expands it into the weights. Index and position must already be filled for
    // this datum.
    const double T = MEMINV::DCIntpWeights(1, 1, p, d);
    dc_forward::lagrange_weights(T, w);
    cd v = 0.0;
    for (int j = 0; j < dc_forward::kStencil; ++j) v += w[j] * R.sf(first + j, Column);
    P[p - 1] = SCEXP(v);
    // Where the read disagrees with the read two orders lower, or the
    // transform nearly cancels the direct term (a conductive basement), the
    // distance is computed directly.
    const cd inner = inner_read(R, first, T, Column);
    // The values are logarithms, so their difference is a relative error of V. The second test
    // compares V with the direct term 1/(2 pi sigma r): the ratio is 1 for a uniform earth and
    // tends to 0.01 at large r over a basement 100 times as conductive.
    if (std::abs(inner - v) <= kReadCheck &&
        std::abs(P[p - 1]) * r >= kCancelled / std::abs(phys::kTwoPi * S.Sigma[1]))
      continue;
    // With a column filled earlier, S.Sigma may still hold the conductivities of another
    // frequency, so they are loaded before the first direct value.
    if (!loaded)
      for (int i = 1; i <= S.NLay; ++i) S.Sigma[i] = MTMODID::MTMODIDCSIGMA(id, i, Freq);
    loaded = true;
    P[p - 1] = direct_value(S, r, P[p - 1]);
  }
  // P follows DataTable columns 4..7, that is AM, MB, AN, NB, which fixes these signs.
  return P[0] - P[1] - P[2] + P[3];
}

// Turns a potential per unit current into apparent resistivity. For AM = NB = 10 and MB = AN = 20
// the sum is 0.1 and the factor 62.8, which is 2 pi times 10. Type 274 also needs the electrode
// depths.
double geometric_factor(int ISet, int d) {
  const auto& t = MEMINV::DataTable;
  const double c4 = t(d, 4), c5 = t(d, 5), c6 = t(d, 6), c7 = t(d, 7);
  if (nint(MDATA::Dat.SetPar(1, ISet)) != 274)
    return phys::kTwoPi / (1.0 / c4 - 1.0 / c5 - 1.0 / c6 + 1.0 / c7);
  const auto& z = MIPPROCEDURES::ElectrodeZ;
  return dc_forward::full_space_factor(c4, c5, c6, c7, z(d, 1), z(d, 2), z(d, 3), z(d, 4));
}

}  // namespace dcip

// Uses the thread's kernel state as it stands, so layer count, thicknesses and conductivities must
// be loaded beforehand.
void KDCIP(std::complex<double>& Result, double Lambda) {
  Result = dcip::surface_kernel(KernelState(), Lambda);
}

// Relies on the thread's record, its CurDatum and the attached model, which CALCIPRESPONSE sets
// up.
void TKDCIP(std::complex<double>& Result, double Freq, int Column) {
  TKERNELSTATE& S = KernelState();
  TIPRECORD& R = IPRecord();
  Result = dcip::surface_value(S, R, dcip::attached_model(), Freq, Column);
}

// Reduces the IP model to n resistivities followed by n − 1 thicknesses (5 values for 3 layers)
// and runs the plain DC code on it. Other source types leave Out untouched.
void CALCDCRESPONSE(std::span<double> Out, std::span<const double> Model, int NDC, int /*NPar*/, int ISet,
                    int GeomFlag) {
  const MIPSPACEFREQUENCYRESPONSE::TIPRECORD& R = IPRecord();
  const int mset = MDATA::Dat.SetModel(1, ISet);
  const MTMODID::TMODIDEXTENDED& id = dcip::model_of(mset, Model);
  const int n = id.NLay, first = id.NExtra + n * id.NParSec;
  std::array<double, 2 * kernel::kMaxLayers> dc;
  for (int i = 1; i <= n; ++i) dc[static_cast<std::size_t>(i - 1)] = MTMODID::MTMODIDRRES(id, i);
  for (int i = 1; i < n; ++i)
    dc[static_cast<std::size_t>(n + i - 1)] = Model[static_cast<std::size_t>(first + i - 1)];
  const std::span<const double> model(dc.data(), static_cast<std::size_t>(2 * n - 1));
  dc_forward::TDCSETVIEW v = dc_forward::set_view(ISet);
  v.NData = NDC;
  // Potentials are kept here whatever the set asks for, because CONVERTCHARG applies the geometric
  // factor later.
  v.Transform = 0;
  // The same distance limits as the IP tables, since surface_value reads at the DC part's lattice
  // positions.
  v.DistMin = R.MinR;
  v.DistMax = R.MaxR;
  const std::span<double> out = Out.subspan(0, static_cast<std::size_t>(NDC));
  const int stype = dcip::nint(MDATA::Dat.SetPar(1, ISet));
  if (stype == 272 || stype == 273) {
    v.SType = 23;
    dc_forward::calc_dcp(v, out, model, 2 * n - 1, GeomFlag);
  } else if (stype == 274) {
    v.SType = 24;
    v.Depths = &MIPPROCEDURES::ElectrodeZ;
    v.DepthColumn = 1;
    int geom = GeomFlag;
    dc_forward::calc_dcpsub(v, out, model, 2 * n - 1, geom);
  }
}

// For each DC datum in turn: the zero-frequency value, its gates, then the conversion of both. The
// gates need the unconverted DC potential, so this order matters.
void CALCIPRESPONSE(std::span<double> OutDC, std::span<double> OutIP, std::span<const double> Model, int NDC,
                    int NIP, int /*NPar*/, int ISet, int /*GeomFlag*/) {
  TKERNELSTATE& S = KernelState();
  TIPRECORD& R = IPRecord();
  const MDATA::TDAT& dat = MDATA::Dat;
  R.MSet = dat.SetModel(1, ISet);
  const MTMODID::TMODIDEXTENDED& id = dcip::model_of(R.MSet, Model);
  const bool deep = dcip::nint(dat.SetPar(1, ISet)) == 274;
  dcip::load_thicknesses(S, id, Model, deep);
  S.Transforms.TxWaveCode = kTxWaveStep;
  const int ncs = OrgConValues::FDenseCSLow;
  // Widens the time range by 4/ncs of a decade at each end; ncs = 10 gives a factor of about 2.5.
  const double widen = std::pow(10.0, 4.0 / ncs);
  const double tmin = R.TMin / widen, tmax = R.TMax * widen;
  const int f = dat.DataSet[static_cast<std::size_t>(ISet - 1)].IDataFirst;
  const auto& T = MEMINV::DataTable;
  // Global index of the set's first IP datum, which ends the DC rows and is the origin of OutIP.
  // With f = 101 and three DC data of five gates each, G = 104; datum 102 has gates 109..113 and
  // so starts at OutIP offset 5.
  const int G = dcip::nint(T(f, 9));
  auto kernel = [&](std::complex<double>& v, double freq, int column, int, bool&) {
    v = deep ? dcip::pair_value(S, R, id, freq) : dcip::surface_value(S, R, id, freq, column);
  };
  for (int i = f; i <= G - 1; ++i) {
    // Must be set before the kernel is called, since surface_value finds the distances through it.
    R.CurDatum = i;
    const int q = i - f + 1;
    const int first = dcip::nint(T(i, 9)), ngates = dcip::nint(T(i, 10)) - first + 1;
    const int wave = dcip::nint(T(i, 13));
    double& dc = OutDC[static_cast<std::size_t>(q - 1)];
    // Replaces the value stored by CALCDCRESPONSE, so that the DC value and the gates of a datum
    // come from the same kernel.
    dc = (deep ? dcip::pair_value(S, R, id, 0.0) : dcip::surface_value(S, R, id, 0.0, R.SFDCIndex)).real();
    if (ngates >= 1) {
      const std::span<double> gates = OutIP.subspan(static_cast<std::size_t>(first - G),
                                                    static_cast<std::size_t>(ngates));
      MIPFREQUENCY2TIME::MIPFREQ2TIME(dc, gates, ngates, tmin, tmax, wave, dcip::nint(T(i, 12)), ISet, i,
                                      kernel);
    }
    CONVERTCHARG(ISet, OutDC, NDC, OutIP, NIP, q, 1);
  }
}

// Works in place, and only when SetPar(24) is 1; otherwise the potentials stay. Calling it twice
// for one datum would apply the factors twice.
void CONVERTCHARG(int ISet, std::span<double> OutDC, int /*NDC*/, std::span<double> OutIP, int /*NIP*/,
                  int Quad, int /*One*/) {
  const MDATA::TDAT& dat = MDATA::Dat;
  if (dat.SetPar(24, ISet) != 1.0) return;
  const auto& T = MEMINV::DataTable;
  const int f = dat.DataSet[static_cast<std::size_t>(ISet - 1)].IDataFirst;
  const int d = f + Quad - 1;
  double& V = OutDC[static_cast<std::size_t>(Quad - 1)];
  const int G = dcip::nint(T(f, 9));
  const int a = dcip::nint(T(d, 9)) - G + 1, b = dcip::nint(T(d, 10)) - G + 1;
  if (a <= b) {
    const MDATA::TIPWAVE& w = dat.IPWaveSet[static_cast<std::size_t>(ISet - 1)]
                                  .Waves[static_cast<std::size_t>(dcip::nint(T(d, 13)) - 1)];
    // A double, so the division by 2m − 1 below is not an integer one.
    const double m = w.NSubWaves;
    for (int g = a; g <= b; ++g) {
      double& x = OutIP[static_cast<std::size_t>(g - 1)];
      switch (w.WaveType) {
        case 2:
        case 21:
        // For m = 2, V = 1 and x = 0.985 this gives 15 · 2/3 = 10; for m = 1 the last factor is 1.
        case 22: x = (V - x) / V * 1000.0 * m / (2.0 * m - 1.0); break;
        case 4:
        case 41:
        case 42: x = (V - x) / V * 500.0; break;
        default: x = x / V * 1000.0; break;
      }
    }
  }
  // Comes last because the gates above are divided by V while it is still a potential.
  V *= dcip::geometric_factor(ISet, d);
}

void CALCDCIP(std::span<double> Out, std::span<const double> Model, int NData, int NPar, int ISet,
              int GeomFlag, int FirstSet, int LastSet) {
#pragma omp critical
  {
    // The setup is shared by the threads; the critical section stops two of them from finding
    // DCOnes empty and filling it together.
    if (MIPSTD::DCOnes.empty()) {
      MIPSTD::MIPINITDCIPONES();
      MIPSTD::IPFactor = {1.0, 1.0, 1.0, 1.0};
      OrgConValues::ApproxCPAtrans = 0;
    }
  }
  const MDATA::TDATASET& h = MDATA::Dat.DataSet[static_cast<std::size_t>(ISet - 1)];
  const auto& T = MEMINV::DataTable;
  const int f = h.IDataFirst, l = h.IDataLast;
  bool gates = false;
  for (int i = f; i <= l && !gates; ++i) gates = dcip::nint(T(i, 10)) >= dcip::nint(T(i, 9));
  int ndc = l - f + 1;
  // With f = 101, l = 118 and a first IP datum at 104, ndc is 3 and the other 15 outputs are
  // gates.
  if (gates && dcip::nint(T(f, 9)) - f != 0) ndc = dcip::nint(T(f, 9)) - f;
  else gates = false;

  TIPRECORD& R = IPRecord();
  int errR = 0, errF = 0;
  // Precedes both responses: CALCDCRESPONSE takes its distance range from R, and surface_value
  // stops the run if the column flags are not allocated.
  MIPSPACEFREQUENCYRESPONSE::MIPSPACEFREQUENCYRESPONSEALLOCATEARRAYS(R, errR, errF, ISet, FirstSet, LastSet,
                                                                     nullptr, OrgConValues::FDenseCSLow);
  if (errR != 0) dcip::allocation_failure("CConvJ01", errR, ISet);
  if (errF != 0) dcip::allocation_failure("CConvCS", errF, ISet);
  CALCDCRESPONSE(Out, Model, ndc, NPar, ISet, GeomFlag);
  const std::span<double> dc = Out.subspan(0, static_cast<std::size_t>(ndc));
  if (gates) {
    CALCIPRESPONSE(dc, Out.subspan(static_cast<std::size_t>(ndc)), Model, ndc, NData - ndc, NPar, ISet,
                   GeomFlag);
  } else {
    // Only a placeholder for the gate output; empty gate ranges leave it untouched.
    std::array<double, 1> none{};
    CALCIPRESPONSE(dc, none, Model, ndc, 0, NPar, ISet, GeomFlag);
  }
  // The filled columns hold ln V for this model only and must not serve the next one.
  MIPSPACEFREQUENCYRESPONSE::release_tables(R);
}
