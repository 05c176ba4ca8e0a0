// Forward response of the DC and DC/IP data of a two-dimensional section.
#include "electrical/calcdcip2d.hpp"

#include <omp.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "electrical/calcfields_dcip2d.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mipfrequency2time.hpp"
#include "electrical/mipstd.hpp"
#include "electrical/tkdcip2d.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace {

namespace C = OrgConValues;
namespace J2 = MIP2DJACOBIAN;

// Computes the DC values and IP gates of a two-dimensional section in two stages: finite-element
// responses at a set of frequency slots, then a time transform per quadrupole over those slots.
// CALCDCIP2D first settles shared settings (decades, mesh, IP factors) that the later stages read,
// so its statements depend on their order. The range flags link successive calls: a flag found
// raised on entry changes the decades used from then on. quadrupole_rows gives each parallel
// iteration the set and DC datum it works on.
int nint(double v) { return static_cast<int>(std::lround(v)); }

void log_line(const std::string& text) { units::write_line(MERROR::LogUnit, text); }

std::string stage_time(double dt) { return " - computation time: " + ffmt::F(dt, 8, 2) + " s"; }

// Quadrupole i's DC value and gates into Fwr.
void quadrupole_data(int i, const TQUADROW& row, std::span<double> Fwr, double widen, int density) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const auto& T = MEMINV::DataTable;
  J2::TIP2DKERNELS& K = J2::IP2DKernels;
  const int m = row.set, d = row.datum;
  double& dc = Fwr[static_cast<std::size_t>(d - 1)];
  // The last slot is the DC one (kernel_slot_frequency gives it 0 Hz). dc refers into Fwr, so the
  // conversions below change the datum in place.
  dc = K.resp(i, J2::KernelFrequencyTable.NKernelSlots).real();
  if (dat.DataSet[static_cast<std::size_t>(m - 1)].DType == MDATA::kDTypeDC) {
    MIPFREQUENCY2TIME::MIPCONVERTRHO2D(dc, d, m);
    return;
  }
  // Columns 9 and 10 hold the first and last gate datum, both included: 12 and 15 give 4 gates,
  // and a last gate below the first gives 0.
  const int g1 = nint(T(d, 9)), ng = std::max(nint(T(d, 10)) - g1 + 1, 0);
  const int w = nint(T(d, 13));
  const MDATA::TIPWAVE& wave =
      dat.IPWaveSet[static_cast<std::size_t>(m - 1)].Waves[static_cast<std::size_t>(w - 1)];
  const double tmin = dat.SetPar(6, m) / widen, tmax = dat.SetPar(7, m) * widen;
  // A quadrupole without gates addresses nothing of the vector.
  std::span<double> gates;
  // Fwr is already cut to NData values, so a gate range reaching past them leaves the span empty
  // instead of forming an invalid subspan.
  if (ng > 0 && g1 >= 1 && static_cast<std::size_t>(g1 - 1 + ng) <= Fwr.size())
    gates = Fwr.subspan(static_cast<std::size_t>(g1 - 1), static_cast<std::size_t>(ng));
  J2::IP2DJacobianContext().CurQuad = i;  // read by the closed-form transform
  auto kernel = [i](std::complex<double>& v, double f, int k, int, bool&) { J2::TKDCIP2D(v, f, k, i); };
  // The transform comes before the unit conversion, so it works with the response as solved.
  MIPFREQUENCY2TIME::freq2time(dc, gates, tmin, tmax, w, m, d, kernel, density);
  MIPFREQUENCY2TIME::MIPCONVERTCHARG2D(dc, gates, static_cast<int>(gates.size()), d, m, wave.WaveType,
                                       wave.NSubWaves);
}

// These types have a single DC slot, so the demand for four frequency columns must not be applied
// to them.
bool dc_only(int type) { return type == 2 || type == 222; }

}  // namespace

// Relies on the DC data of a DC/IP set standing before its gates: column 9 of the first datum is
// then the first gate, and a first datum 101 with first gate 121 gives 20 quadrupoles, data 101 to
// 120.
std::vector<TQUADROW> quadrupole_rows(int NQuad) {
  const MDATA::TDAT& dat = MDATA::Dat;
  std::vector<TQUADROW> rows;
  rows.reserve(static_cast<std::size_t>(std::max(NQuad, 0)));
  // Both loops stop at NQuad, so the result can be shorter than NQuad but not longer; a negative
  // NQuad gives an empty list.
  for (int m = 1; m <= dat.NDS && static_cast<int>(rows.size()) < NQuad; ++m) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(m - 1)];
    if (set.NData < 1) continue;
    const int f = set.IDataFirst, n = nint(MEMINV::DataTable(f, 9)) - f;
    for (int k = 0; k < n && static_cast<int>(rows.size()) < NQuad; ++k) rows.push_back({m, f + k});
  }
  return rows;
}

// Clears the shared setting itself instead of returning a verdict, so the closed form stays off
// for later calls too. It has to run before the decades are settled, because the closed form
// overrides them.
void cpa_check() {
  if (C::ApproxCPAtrans != 1) return;
  const int type = MMODEL::Mod->ID[0].ModType;
  if (type != 125 && type != 126 && type != 225 && type != 226 && type != 229) {
    C::ApproxCPAtrans = 0;
    return;
  }
  const MDATA::TDAT& dat = MDATA::Dat;
  for (int m = 1; m <= dat.NDS; ++m) {
    // FilterSet may be shorter than the list of sets; the sets beyond its end count as unfiltered.
    if (static_cast<std::size_t>(m) > dat.FilterSet.size()) break;
    if (dat.FilterSet[static_cast<std::size_t>(m - 1)].NFilters >= 1) {
      C::ApproxCPAtrans = 0;
      log_line("WARNING: ApproxCPAtrans set to zero because of filter presence in the .dcp files");
      return;
    }
  }
}

void settle_kernel_range() {
  J2::AutoExtendMode = C::AutoExtend;
  if (C::AutoExtend == 0 && (J2::KernelBelowRange || J2::KernelAboveRange)) {
    // The range the kernels asked for, and the setting that keeps it from growing.
    std::string need;
    // The message names the first value that would help: with LowerDecade -2 it asks for
    // "LowerDecade -3 or lower".
    if (J2::KernelBelowRange) need = "LowerDecade " + std::to_string(C::LowerDecade - 1) + " or lower";
    if (J2::KernelAboveRange)
      need += (need.empty() ? "" : " and ") +
              ("UpperDecade " + std::to_string(C::UpperDecade + 1) + " or higher");
    J2::KernelBelowRange = false;
    J2::KernelAboveRange = false;
    MERROR::FATALEXIT("Frequency range exceeded in the TDIP time transform: the kernels need " + need +
                          ", and AutoExtend = 0 keeps the configured range (set AutoExtend = 1, or widen "
                          "LowerDecade and UpperDecade). Fatal error in subroutine CalcDCIP2D",
                      1);
  }
  const auto side = [](std::atomic<bool>& flag, std::int32_t& decade, int by, const char* text) {
    // exchange reads and clears the flag in one atomic step, so one call moves a decade by one at
    // most, and a larger need takes several calls. The flag is cleared even when AutoExtend leaves
    // the decade alone.
    if (!flag.exchange(false)) return;
    if (C::AutoExtend == 1 || C::AutoExtend == 3) {
      decade += by;
      log_line(std::string("    ") + text + ffmt::I(decade, 4));
    }
  };
  side(J2::KernelBelowRange, C::LowerDecade, -1, "Lower decade decreased to ");
  side(J2::KernelAboveRange, C::UpperDecade, 1, "Upper decade increased to ");
}

void set_ip_factors(double Setting) {
  const bool off = Setting >= 100.0;
  const double ip = off ? 1e6 : Setting;
  // The second and fourth entries carry the IP factor: a setting of 5 gives {1, 5, 1, 5}, a
  // setting of 100 gives {1, 1e6, 1, 1e6} with IPOff true.
  MIPSTD::IPFactor = {1.0, ip, 1.0, ip};
  MIPSTD::IPOff = off;
}

void select_section_mesh(bool Approximate) {
  // Mesh only points at one of the two shared meshes and owns nothing, so what is later done
  // through it acts on that mesh itself.
  MMESH2D::Mesh = Approximate ? &MMESH2D::LowResMesh : &MMESH2D::HighResMesh;
  J2::mIPNCloseModels = Approximate ? C::LowResNCM : C::HighResNCM;
  if (MMESH2D::Mesh->Nx < 1) MERROR::FATALEXIT("Two-dimensional data need a mesh file", 1);
}

void CALCDCIP2D(std::span<double> Fwr, std::span<const double> ModelVector, int NData, int NModelVector,
                bool Approximate) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const int type = MMODEL::Mod->ID[0].ModType;
  J2::IPJacobianMode = false;
  cpa_check();
  MMESH2D::Mesh = nullptr;
  settle_kernel_range();
  // Has to follow settle_kernel_range, which may just have moved a decade. Equal decades with
  // KernelPPD 1 give two slots: (1 - 1) * 1 + 1 = 1 frequency, at 10 Hz, and DC.
  if (C::ApproxCPAtrans == 1) C::LowerDecade = C::UpperDecade = 1;
  J2::TKERNELFREQUENCYTABLE& t = J2::KernelFrequencyTable;
  t.KernelLowerDecade = C::LowerDecade;
  t.KernelUpperDecade = C::UpperDecade;

  select_section_mesh(Approximate);
  const int ppd = Approximate ? C::LowResPPD : C::HighResPPD;
  MIPSTD::IPMaxRelChange = (Approximate ? C::LowResMinRelChange : C::HighResMinRelChange) == 1;
  C::LogNeg = Approximate ? 0 : MIPSTD::SavedLogNeg;
  t.KernelPPD = C::ApproxCPAtrans == 1 ? 1 : ppd;
  set_ip_factors(Approximate ? C::LowResIPFactor : C::HighResIPFactor);

  // The four-slot interpolation of the cosine/sine transform needs four
  // frequency slots.
  bool gates = false;
  for (int m = 1; m <= dat.NDS; ++m)
    gates = gates || dat.DataSet[static_cast<std::size_t>(m - 1)].DType == MDATA::kDTypeDCIP;
  if (gates && C::ApproxCPAtrans == 0 && !dc_only(type)) {
    // The subtracted 1 is the DC slot. Decades -2 to 0 give 3 columns at one point per decade,
    // which is fatal, and 5 at two points per decade, which passes.
    const int columns = kernel_slot_count(type, t.KernelLowerDecade, t.KernelUpperDecade, t.KernelPPD) - 1;
    if (columns < 4)
      MERROR::FATALEXIT("The kernel frequency range gives" + ffmt::I(columns, 3) +
                            " frequency columns; the IP time transform needs at least 4 (LowerDecade, "
                            "UpperDecade, points per decade)",
                        1);
  }

  // The models must be on the mesh before the solve, because CALC2DFDRESP ignores its arguments
  // and works from the updated mesh.
  MIP2D::MIPMESHUPDATE(ModelVector, NModelVector);
  double t0 = omp_get_wtime();
  CALC2DFDRESP(ModelVector, NModelVector);
  log_line((type == 2 ? "   & Jacobian" : "   -Frequency Domain") + stage_time(omp_get_wtime() - t0));
  // Needs every slot solved, and must be done before the loop below, whose transforms read the
  // interpolated slots.
  J2::SPLINEKERNELCOEFFICIENTS();

  t0 = omp_get_wtime();
  const int density = t.KernelFilterDensity;
  // With a density of 8 the factor is 10^0.5, about 3.16, so a time range of 10 to 1000 is widened
  // to about 3.16 to 3162.
  const double widen = std::pow(10.0, 4.0 / density);
  const int nquad = MMESH2D::Mesh->NQuad;
  const std::vector<TQUADROW> rows = quadrupole_rows(nquad);
  const std::span<double> out = Fwr.subspan(0, static_cast<std::size_t>(std::max(NData, 0)));
  const int n = static_cast<int>(rows.size());
  {
    MPARALLEL::TTHREADMODEGUARD guard(1);
#pragma omp parallel for if (guard.parallel()) schedule(dynamic, 1) default(shared)
    // The cost of an iteration ranges from one DC conversion to a full time transform, so handing
    // out single quadrupoles evens the load.
    for (int i = 1; i <= n; ++i)
      quadrupole_data(i, rows[static_cast<std::size_t>(i - 1)], out, widen, density);
  }
  if (type != 2) log_line("   -Time Domain     " + stage_time(omp_get_wtime() - t0));
}
