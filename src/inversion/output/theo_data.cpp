// Forward-data files: after the forward response of a forward run (iteration
// count -99..0), one file per data set.
#include "inversion/output/theo_data.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "forward/tem/late_time_rhoa.hpp"
#include "inversion/output/theo_data_internal.hpp"
#include "job/finite_response.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/physical_constants.hpp"
#include "numerics/special_functions.hpp"

namespace MOUTPUTTHEODATA {

namespace {

// One unit serves all sets in turn, so each file must be closed before the next is opened.
constexpr int kFwrUnit = 11;

SeedClock g_clock = nullptr;

// Generator state of one WRITETHEODATA call.
struct NoiseState {
  bool seeded = false;
  int IDum = 0;
  bool added = false;  // some datum got noise
};
NoiseState g_noise;

}  // namespace

void set_seed_clock(SeedClock clock) { g_clock = clock; }

namespace detail {

void begin_noise(NoiseRule rule, bool round_seed) {
  const int a = OrgConValues::AddNoise2Scr;
  if (!g_noise.seeded) {
    const double t = 100.0 * (g_clock ? g_clock() : SECOND());
    const double s = round_seed ? std::round(t) : std::trunc(t);
    // The state is the negated count of hundredths of a second: 12.5 s gives -1250. A value that
    // is not finite or does not fit an int becomes 0, as the cast would be undefined for it.
    g_noise.IDum = std::isfinite(s) && std::fabs(s) < 2147483647.0 ? -static_cast<int>(s) : 0;
    g_noise.seeded = true;
  }
  // The seeding above happens whatever the noise setting; the rule decides just whether the log
  // line is written.
  const bool applies = rule == NoiseRule::WhenOne ? a == 1 : a != 0;
  // The field widens to the state's digits: a state of 11 characters (sign
  // included) would print as asterisks and the set could not be reproduced.
  const int width = std::max(10, int(std::to_string(g_noise.IDum).size()));
  if (applies)
    units::write_line(MERROR::LogUnit,
                      "Random generator initialized with IDum :" + ffmt::I(g_noise.IDum, width));
}

double noisy(NoiseRule rule, double v, double s) {
  const int a = OrgConValues::AddNoise2Scr;
  if (rule == NoiseRule::WhenOne) {
    // No deviate is drawn for a datum that is returned here, so it does not shift the noise of
    // later data. The negated test also catches a NaN s. With v = 100, s = 0.05 and a deviate of
    // 1.2 the result is 106.
    if (a != 1 || !(s >= 0.0)) return v;
    g_noise.added = true;
    return v * (1.0 + static_cast<double>(GASDEV(g_noise.IDum)) * s);
  }
  // Here the deviate is drawn before A is tested, so the generator advances even for A = 0, when a
  // finite s leaves v unchanged. A = 2 doubles the noise: v = 100, s = 0.05 and a deviate of 1.2
  // give 112.
  const float ag = static_cast<float>(a) * GASDEV(g_noise.IDum);
  if (a != 0) g_noise.added = true;
  return v * (1.0 + static_cast<double>(ag) * s);
}

std::string label(int ISet) { return trimmed(MDATA::Dat.DataSet[ISet - 1].Label); }

}  // namespace detail

double INV2OUTTEMDATA(int ISet, double Time, double Value) {
  using MDATA::Dat;
  constexpr double mu0 = phys::kMu0;
  const int inv = detail::rounded(Dat.SetPar(24, ISet));
  const int out = detail::rounded(Dat.SetPar(23, ISet));
  double area = 1.0;
  // The area enters just the conversions to or from apparent resistivity (code 4); it stays 1 for
  // source types not listed here.
  if (inv == 4 || out == 4) {
    switch (detail::rounded(Dat.SetPar(1, ISet))) {
      case 7: area = Dat.SetPar(2, ISet) * Dat.SetPar(3, ISet); break;
      case 72: area = Dat.WireLoop[ISet - 1].LoopArea; break;
      case 12:
      case 13: area = phys::kPi * Dat.SetPar(2, ISet) * Dat.SetPar(2, ISet); break;
      default: break;
    }
  }
  const auto non_negative = [&] {
    if (Value < 0.0) MERROR::FATALEXIT("Can not convert negative db/dt or dh/dt values to Rhoa.", 1);
  };
  // Both codes must be single digits before they are joined: codes 0 and 14 would otherwise also
  // give 14 and pass as inversion 1, output 4.
  const bool known = inv >= 0 && inv <= 9 && out >= 0 && out <= 9;
  switch (known ? inv * 10 + out : -1) {
    case 0: return Value;
    case 2: return mu0 * Value;
    case 11: return Value;
    case 13: return mu0 * Value;
    // mu0 turns the value into the quantity that pair 34 passes directly, so both reach
    // LATETIMERHOA in the same unit; pair 41 divides by mu0 after the inverse step for the same
    // reason.
    case 14: non_negative(); return MCALCFIELDSTEM::LATETIMERHOA(Time, mu0 * Value, area);
    case 20: return Value / mu0;
    case 22: return Value;
    case 31: return Value / mu0;
    case 33: return Value;
    // Unlike pair 14, this one uses the magnitude, so a negative value does not stop the run.
    case 34: return MCALCFIELDSTEM::LATETIMERHOA(Time, std::fabs(Value), area);
    case 41: non_negative(); return MCALCFIELDSTEM::LATETIMERHOA_1(Time, Value, area) / mu0;
    case 43: non_negative(); return MCALCFIELDSTEM::LATETIMERHOA_1(Time, Value, area);
    case 44: return Value;
    default: break;
  }
  MERROR::FATALEXIT("The combination of inversion and output data transform is not supported", 1);
}

void WRITETHEODATA() {
  using MDATA::Dat;
  // A fresh state makes the next begin_noise seed again, so the generator does not carry over from
  // an earlier call.
  g_noise = NoiseState{};
  // No file is written when a value of the forward data is not finite.
  MCALCFIELDS::check_finite_response(
      std::span<const double>(
          MEMINV::FwrData.data(),
          std::min(MEMINV::FwrData.size(), static_cast<std::size_t>(std::max(Dat.NDataT, 0)))),
      -1);
  const int nds = Dat.NDS;
  for (int iset = 1; iset <= nds; ++iset) {
    const std::string name = NEWEXT1(trimmed(MMODEL::Mod->ModelFile), ffmt::I(iset, 5, 5) + ".fwr");
    if (!units::open_staged(kFwrUnit, name)) MERROR::FATALEXIT("Can not open forward-data file: " + name, 1);
    switch (Dat.DataSet[iset - 1].DType) {
      case MDATA::kDTypeTEM:
      case MDATA::kDTypeSheetTEM: WRITETDEMDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeFEM: WRITEFEMDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeMT: WRITEMTDDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeSWD: WRITESWDDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeHEM: WRITEHEMDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeDC: WRITEDCPDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeDCIP: WRITEDCIPDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeSIP: WRITESIPDATAFILE(iset, kFwrUnit); break;
      case MDATA::kDTypeMRS: WRITEMRSDATAFILE(iset, kFwrUnit); break;
      default: break;  // no writer: the file is left empty
    }
    // Tested because a staged file replaces the older one only when complete; the log line below
    // must not report a file that failed.
    if (!units::close(kFwrUnit)) MERROR::FATALEXIT("Error writing forward-data file: " + name, 1);
    units::write_line(MERROR::LogUnit, "Scratch output file written  : " + name);
  }
  units::write_line(MERROR::LogUnit, g_noise.added ? "Gaussian dist. noise added to fwr file(s)"
                                                   : "Gaussian dist. noise not added to fwr file(s)");
}

}  // namespace MOUTPUTTHEODATA
