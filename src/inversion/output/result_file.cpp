// Result file (".emo" final, ".ems" per iteration; ".em2" for section models,
// ".voo" for voxel runs) and matrix file (".emm") of an inversion run.
#include "inversion/output/result_file.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "electrical/coordinate_info.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file_internal.hpp"
#include "job/finite_response.hpp"
#include "model/mdata.hpp"
#include "model/mglobalids.hpp"
#include "model/mmodel.hpp"

namespace MOUTPUTEMO {

namespace {

constexpr int kResultUnit = 12;

std::tm (*g_local_time)() = nullptr;
double (*g_wall_clock)() = nullptr;

std::tm local_now() {
  if (g_local_time) return g_local_time();
  const std::time_t t = std::time(nullptr);
  std::tm r{};
  localtime_r(&t, &r);
  return r;
}

double wall() { return g_wall_clock ? g_wall_clock() : RUNCLOCK(); }

std::string two(int v) { return ffmt::I(v, 2, 2); }

// The (low- or high-pass) filter record on lines of at most 20 numbers.
void write_filter_record(int Unit, const std::vector<double>& order, const std::vector<double>& freq) {
  const std::size_t n = std::min(order.size(), freq.size());
  std::string line = " " + ffmt::I(static_cast<std::int64_t>(n), 3);
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0 && j % 10 == 0) {
      units::write_line(Unit, line);
      line.clear();
    }
    line += "  " + ffmt::ES(order[j], 14, 7) + "  " + ffmt::ES(freq[j], 14, 7);
  }
  units::write_line(Unit, line);
}

void write_filter_wave_block(int Unit) {
  using MDATA::Dat;
  units::write_line(Unit, "Filter and waveform information");
  units::write_line(Unit, "NFilters");
  units::write_line(Unit, ffmt::I(MGLOBALIDS::NGlobalFilters, 9));
  for (const auto& [set, f] : MGLOBALIDS::GlobalFilterList) {
    const auto& fs =
        Dat.FilterSet[static_cast<std::size_t>(set - 1)].Filters[static_cast<std::size_t>(f - 1)];
    write_filter_record(Unit, fs.LowPassParam, fs.LowPassFreq);
    write_filter_record(Unit, fs.HighPassOrder, fs.HighPassFreq);
  }
  units::write_line(Unit, "NWaves");
  units::write_line(Unit, ffmt::I(MGLOBALIDS::NGlobalWaves, 9));
  for (const auto& [set, w] : MGLOBALIDS::GlobalWaveList) {
    const auto& wave =
        Dat.IPWaveSet[static_cast<std::size_t>(set - 1)].Waves[static_cast<std::size_t>(w - 1)];
    std::string line = " " + ffmt::I(wave.WaveType, 3) + " " + ffmt::I(wave.NSubWaves, 3);
    std::vector<double> values = {wave.WindowStart, wave.WindowEnd};
    for (const auto& sw : wave.SubWaves) values.insert(values.end(), {sw.OnTime, sw.OffTime, sw.Amplitude});
    for (double v : values) line += "  " + ffmt::E(v, 10, 4);
    units::write_line(Unit, line);
  }
  units::write_line(Unit, "Mod file header");
  units::write_line(Unit, trimmed(MDATA::ModelHeader));
}

// A stored data-file name without the model directory it starts with; any other
// name (absolute, or on another drive) whole.
std::string data_file_name(const std::string& stored) {
  const std::string name = trimmed(stored);
  const std::string dir = trimmed(ModelDir);
  if (!dir.empty() && name.compare(0, dir.size(), dir) == 0) return name.substr(dir.size());
  return name;
}

}  // namespace

void set_clocks(std::tm (*LocalTime)(), double (*WallClock)()) {
  g_local_time = LocalTime;
  g_wall_clock = WallClock;
}

void DEFAULTCOORD(int K, std::span<double> Coords, int Lo, int Hi, int N) {
  MIPRETRIEVECOORDINATEINFO(K, Coords, Lo, Hi, N);
}

namespace detail {

int last_iteration() {
  return MSAVEOUTPUT::Norms.empty() ? 0 : static_cast<int>(MSAVEOUTPUT::Norms.size()) - 1;
}

std::vector<int> upward_iterations(Kind kind, int NI) {
  std::vector<int> its;
  if (kind == Kind::Section) return {0, NI};
  for (int it = 0; it <= NI; ++it) its.push_back(it);
  return its;
}

std::vector<int> downward_iterations(Kind kind, int NI) {
  if (kind == Kind::Section) return NI == 0 ? std::vector<int>{0} : std::vector<int>{NI, 0};
  std::vector<int> its;
  for (int it = NI; it >= 0; --it) its.push_back(it);
  return its;
}

void write_norm_table(int Unit, Kind kind, int NI) {
  units::write_line(Unit, "Norm factor");
  units::write_line(Unit, " " + ffmt::F(1.0, 7, 0));
  units::write_line(Unit, "Norm's (0..NIte)");
  PATCHNORM(999.0);
  const bool dcip = !MSAVEOUTPUT::Norms.empty() &&
                    dynamic_cast<const MNORM::TNORMDCIP*>(MSAVEOUTPUT::Norms[0].get()) != nullptr;
  std::string head = "  " + ffmt::A("Ite_#", 6) + "   ";
  for (const char* l : {"Data", "VCon", "HCon", "Depth", "Apri", "Total"}) head += " " + ffmt::A(l, 8);
  if (dcip)
    for (const char* l : {"Data-DC", "Data-IP"}) head += " " + ffmt::A(l, 8);
  units::write_line(Unit, head);
  for (int it : upward_iterations(kind, NI)) {
    if (it >= static_cast<int>(MSAVEOUTPUT::Norms.size())) continue;
    const MNORM::TNORM& n = *MSAVEOUTPUT::Norms[static_cast<std::size_t>(it)];
    std::string line = "  " + ffmt::I(it, 6) + "   ";
    for (double v : {n.Data, n.Vertical, n.Horizontal, n.Depth, n.Apriori, n.Total})
      line += " " + ffmt::F(v, 8, 3);
    if (const auto* d = dynamic_cast<const MNORM::TNORMDCIP*>(&n))
      for (double v : {d->DataDC, d->DataIP}) line += " " + ffmt::F(v, 8, 3);
    units::write_line(Unit, line);
  }
}

}  // namespace detail

void PATCHNORM(double Cap) {
  const auto clip = [Cap](double& v) { v = std::isnan(v) ? Cap : std::min(v, Cap); };
  for (auto& rec : MSAVEOUTPUT::Norms) {
    for (double* v : {&rec->Total, &rec->Data, &rec->Apriori, &rec->Vertical, &rec->Horizontal, &rec->Depth})
      clip(*v);
    if (auto* d = dynamic_cast<MNORM::TNORMDCIP*>(rec.get())) {
      clip(d->DataDC);
      clip(d->DataIP);
    }
  }
}

void WRITEPROGRAMSTAMP(int Unit) {
  const std::tm t = local_now();
  units::write_line(Unit, "Terrasond, version");
  units::write_line(Unit, ProgramVersion);
  units::write_line(Unit, "Compile (HH:MM:SS) time and date (DD.MM.YYYY)");
  units::write_line(Unit, "00:00:00  00.00.0000");
  units::write_line(Unit, "Time (HH:MM:SS) and date (DD.MM.YYYY) of run:");
  units::write_line(Unit, two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec) + "  " + two(t.tm_mday) +
                              "." + two(t.tm_mon + 1) + "." + ffmt::I(t.tm_year + 1900, 4, 4));
  units::write_line(Unit, "Total run time (s)");
  units::write_line(Unit, " " + ffmt::F(wall() - RunTimes.Start, 8, 1));
}

void WRITEEMOHEADER(int Unit) {
  using MDATA::Dat;
  namespace C = OrgConValues;
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const int nds = Dat.NDS;
  const int nm = mod.NModels;
  const auto w = [Unit](const std::string& s) { units::write_line(Unit, s); };
  WRITEPROGRAMSTAMP(Unit);
  w("N iterations (NI, 0 -> analysis and forward resp.)");
  w(ffmt::I(detail::last_iteration(), 9));
  w("N data sets (NDS)");
  {
    const MTMODID::TMODIDEXTENDED id = nm >= 1 ? mod.ID[0] : MTMODID::TMODIDEXTENDED{};
    std::string line = ffmt::I(nds, 9) + ffmt::X(10) + ffmt::F(id.FocusPriorValue, 7, 1) + ffmt::X(6) +
                       ffmt::F(id.FocusVertValue, 7, 1) + ffmt::X(8) + ffmt::F(id.FocusHorizValue, 7, 1);
    const std::string comment = "!N data sets, SharpPrior, SharpVertical,";
    if (id.FocusType == 1) line += ffmt::X(3) + comment + " SharpHorizontal (<0 -> standard inversion)";
    else
      line += ffmt::X(30) + trimmed(id.FocusName) + ffmt::X(3) + comment +
              " SharpHorizontal (<0 -> standard inversion), SharpType";
    w(line);
  }
  w("N data in each data set (1..NDS)");
  for (int s = 1; s <= nds; ++s) w(ffmt::I(Dat.DataSet[static_cast<std::size_t>(s - 1)].NData, 9));
  w("Data file name(s) (1..NDS)");
  for (int s = 1; s <= nds; ++s) w(data_file_name(Dat.DataSet[static_cast<std::size_t>(s - 1)].DataFile));
  if (MGLOBALIDS::GlobalIDsComputed && C::EmoWriteFilterWaveInfo == 1) write_filter_wave_block(Unit);
  w("Model file name");
  w("  " + trimmed(mod.ModelFile));
  w("Number of models (NM), Depth Of Investigation (Yes->1, No->0)");
  w(ffmt::I(nm, 9) + ffmt::I(C::DOI, 9));
  w("Total number of model parameters");
  w(ffmt::I(mod.NParT, 9));
  w("Number of layers per model (1..NM)");
  for (int m = 1; m <= nm; ++m) w(ffmt::I(mod.ID[static_cast<std::size_t>(m - 1)].NLay, 9));
  w("Inversion log/lin space (0->log), [Data,Model,Ana]");
  w(ffmt::I(C::LogData, 9) + ffmt::I(C::LogModel, 9) + ffmt::I(-1, 9));
  w("Resistivity/thicknes limits [min,max]");
  {
    std::string line;
    for (double v : {C::MinRes, C::MaxRes, C::MinThick, C::MaxThick}) line += " " + ffmt::F(v, 10, 1);
    w(line);
  }
  w("Anisotropy/chargeability limits [min,max]");
  w(" " + ffmt::F(0.0, 10, 1) + " " + ffmt::F(0.0, 10, 1) + " " + ffmt::F(0.0, 10, 1) + " " +
    ffmt::F(0.0, 10, 1));
  w("Min apriori STD on any parameter");
  w(ffmt::ES(C::MinApriori, 10, 1));
  const bool dc2d = nds >= 1 && nm >= 1 &&
                    (Dat.DataSet[0].DType == MDATA::kDTypeDC || Dat.DataSet[0].DType == MDATA::kDTypeDCIP) &&
                    mod.ID[0].Is2D && C::Version > 15 && C::EmoWriteIte != 0;
  if (dc2d) {
    w("Points per Decade, N Close Models, Rel Min Change, IP Scaling Factor");
    w(ffmt::I(C::LowResPPD, 17) + ffmt::I(C::LowResNCM, 16) + ffmt::I(C::LowResMinRelChange, 16) +
      ffmt::F(C::LowResIPFactor, 19, 2));
    w(ffmt::I(C::HighResPPD, 17) + ffmt::I(C::HighResNCM, 16) + ffmt::I(C::HighResMinRelChange, 16) +
      ffmt::F(C::HighResIPFactor, 19, 2));
    w("Lower Decade, Upper Decade, Auto Extend");
    w(ffmt::I(C::LowerDecade, 12) + ffmt::I(C::UpperDecade, 14) + ffmt::I(C::AutoExtend, 13));
  }
  const auto rows = [&](const char* title, std::initializer_list<int> rs) {
    w(title);
    for (int s = 1; s <= nds; ++s) {
      std::string line;
      for (int r : rs) line += detail::near_field(Dat.SetPar(r, s), 9);
      w(line);
    }
  };
  rows("Inp/Out/Inv trans (1..NDS)", {22, 23, 24});
  w("Data type ID(s) (1..NDS)");
  for (int s = 1; s <= nds; ++s) w(ffmt::I(Dat.DataSet[static_cast<std::size_t>(s - 1)].DType, 9));
  rows("Source types (1..NDS)", {1});
  rows("Rx field polar. (TDEM,Frq) (1..NDS)", {20});
  w("TxX,TxY,TxZ,RxX,RxY,RxZ (1..NDS)");
  for (int s = 1; s <= nds; ++s) {
    std::string line;
    for (int r = 10; r <= 15; ++r) line += " " + ffmt::F(Dat.SetPar(r, s), 16, 1);
    w(line);
  }
}

namespace {

// The model parameters and forward data of the stored iterations up to NI, which
// the result file writes: a value that is not finite ends the run before the
// file is opened.
void check_written_columns(int NI) {
  for (const bool model : {true, false}) {
    const MSAVEOUTPUT::TDENSESTORE& store = model ? MSAVEOUTPUT::MPar : MSAVEOUTPUT::FData;
    if (!store.Allocated || store.Rows < 1) continue;
    for (int it = store.FirstCol; it <= std::min(NI, store.last()); ++it) {
      const std::span<const double> column(
          store.Values.data() + static_cast<std::ptrdiff_t>(it - store.FirstCol) * store.Rows,
          static_cast<std::size_t>(store.Rows));
      if (model) MCALCFIELDS::check_finite_model(column, it);
      else MCALCFIELDS::check_finite_response(column, it);
    }
  }
}

}  // namespace

void WRITEEMO(const std::string& FileName, const DOIFUNC& Doi, const COORDFUNC& Coord) {
  using detail::Kind;
  const double t0 = wall();
  const std::string passed = trimmed(FileName);
  const bool final_file = passed.empty() || passed.back() != 's';
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  std::string ext = EXTENSION(trimmed(mod.ModelFile));
  LOWCASE(ext);
  const Kind kind = MVOXELVARIABLES::VoxelMode ? Kind::Voxel : ext == ".mo2" ? Kind::Section : Kind::Layered;
  const std::string name = kind == Kind::Voxel     ? NEWEXT1(passed, ".voo")
                           : kind == Kind::Section ? NEWEXT1(passed, ".em2")
                                                   : passed;
  const int NI = detail::last_iteration();
  check_written_columns(NI);
  if (!units::open_staged(kResultUnit, name))
    MERROR::FATALEXIT("Error opening inversion output file " + name, 1);
  if (kind == Kind::Voxel) {
    voxel_hook(VoxelHooks.MVOXELWRITEMESHES, "MVOXELWRITEMESHES")(name, NI, final_file);
    voxel_hook(VoxelHooks.MVOXELWRITEVOOHEADER, "MVOXELWRITEVOOHEADER")(kResultUnit);
  } else {
    WRITEEMOHEADER(kResultUnit);
    detail::write_norm_table(kResultUnit, kind, NI);
    detail::write_models(kResultUnit, kind, NI);
    units::write_line(kResultUnit,
                      "None normalized, normalized covariance matrix (0->not present, 1->present)");
    units::write_line(kResultUnit, ffmt::I(0, 8) + ffmt::I(0, 8));
  }
  detail::write_data_block(kResultUnit, kind, NI, Coord);
  FLUSHCOMP(kResultUnit);
  const double seconds = wall() - t0;
  const MSAVEOUTPUT::TDENSESTORE& par = MSAVEOUTPUT::MPar;
  if (OrgConValues::DOI == 1 && kind != Kind::Voxel && Doi && par.Allocated && NI <= par.last()) {
    // The callee gets a copy: the stored model stays as the iterations left it.
    std::vector<double> last(
        par.Values.begin() + static_cast<std::ptrdiff_t>(NI - par.FirstCol) * par.Rows,
        par.Values.begin() + static_cast<std::ptrdiff_t>(NI - par.FirstCol + 1) * par.Rows);
    // The depth of investigation's own choice of its variant: a model type outside
    // the legacy codes and 8, several parameters per layer, or HEM data of a
    // two-dimensional model 1.
    Doi(doi_multiparameter_set(), last, kResultUnit);
  }
  if (!units::close(kResultUnit)) MERROR::FATALEXIT("Error writing inversion output file " + name, 1);
  units::write_line(MERROR::LogUnit,
                    "-> Inversion output file written: " + name + " " + ffmt::F(seconds, 10, 2) + " s");
  RunTimes.InputOutput += seconds;
}

}  // namespace MOUTPUTEMO
