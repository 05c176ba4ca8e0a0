// Model reader: the number of iterations, every model's first line (layer
// count, position, focusing), its sections in the order its type lays them
// out, the thin-sheet block, and the end of the list (sheet parameters,
// constraint finish, model count); the parameter count of a model type and
// the check of a model's parameters.
#include "model/mreadmodels.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/model_settings.hpp"
#include "model/mtmodid.hpp"
#include "model/sheet_geometry.hpp"

MSMAT::TSPARSEMATCONTAINER spCons;

namespace {

using MTMODID::ModTypeID;
using MTMODID::TMODIDEXTENDED;

constexpr std::size_t kModelLineWidth = 256;  // first line of a model; fixed-value lines
constexpr std::size_t kMessageLength = 256;
constexpr int kMaxLayers = 200;
constexpr int kSheetParsPerSheet = 8;
constexpr double kMinRaisedStd = 0.001;  // smallest STD kept for extra and generic layer parameters
constexpr int kIterationsSolverFiles = 9999;
constexpr int kParDensity = 6;  // density (kg/m³)
constexpr int kParPoisson = 7;  // Poisson's ratio (-)
// Largest resistivity (ohm-m) of a model file: the transient kernels fail from
// 1.6e161 ohm-m on (the conductivity's terms underflow: "Convolution error in
// subroutine TKFInLoop, # 5"); 1e100 keeps far from that and above any earth.
constexpr double kMaxResistivity = 1e100;
// Largest thickness or a-priori depth (m) of a model file: the Earth's radius.
// The result files write these values in nine columns with one decimal.
constexpr double kMaxThickness = 6.371e6;

// Number after a message text: right-aligned in five columns.
std::string num5(int m) { return ffmt::I(m, 5); }

// The focusing settings that the model set and the descriptors share (the
// update flag apart): the type, the three values and the four flags.
template <class From, class To>
void copy_focus(const From& f, To& t) {
  t.FocusType = f.FocusType;
  t.FocusPriorValue = f.FocusPriorValue;
  t.FocusVertValue = f.FocusVertValue;
  t.FocusHorizValue = f.FocusHorizValue;
  t.FocusPrior = f.FocusPrior;
  t.FocusVertOrHoriz = f.FocusVertOrHoriz;
  t.FocusVert = f.FocusVert;
  t.FocusHoriz = f.FocusHoriz;
}

bool altitude_section_type(int t) { return t == 5 || t == 6 || t == 7 || t == 51 || t == 52; }

// Reads one model file's models part; holds the two running counters.
class ModelReader {
 public:
  ModelReader(ldio::LineReader& unit, std::string_view modfile, bool& dlm)
      : mod_(*MMODEL::Mod), unit_(unit), modfile_(modfile), dlm_(dlm) {}

  void run();

 private:
  [[noreturn]] void fail(const std::string& text) const {
    std::string message = trimmed(text) + " Model file: " + trimmed(modfile_);
    if (message.size() > kMessageLength) message.resize(kMessageLength);
    MERROR::FATALEXIT(message, 1);
  }
  // Reads the NLay, NSheets, NCellsX, NCellsY of a type-10 model or the sheet block.
  std::array<int, 4> sheet_counts(const std::string& line, int m) const;
  void sheet_block(const std::string& line);
  // A sheet parameter that is unreadable or not finite, named with its line.
  [[noreturn]] void bad_sheet_parameter(int k, int m) const;
  // Refuses a sheet any part of which lies above `top` (the ground or the
  // first interface); p holds the sheet's eight parameters.
  void check_sheet_depth(const double* p, int sheet, double top, int m) const;
  // Two sheets (parameters at p, 8 each, of cells ncs x ncd) that intersect or
  // lie closer than the larger side of their cells: the coupling of their
  // cells is not resolved there.
  void check_sheet_pair(const double* p, int ncs, int ncd, int m) const;
  // Variable background: every model has the sheet block's layer count, and
  // the sheets lie below the first interface of the mean host of the models'
  // a-priori values (the host the sheet solver takes).
  void check_variable_background(int models) const;
  void first_line(int m, const std::string& line, TMODIDEXTENDED& id);
  void sections(int m, int mode, TMODIDEXTENDED& id);
  // An ordinary section at the parameter counter; 0 or the failing index.
  // `resistivities`: values above kMaxResistivity end the run naming their line;
  // thicknesses above kMaxThickness likewise.
  int section(int lines, int mode, int code, int K, bool resistivities = false);
  // Values first .. first + at.size() - 1 (1-based) above kMaxThickness in
  // absolute value end the run naming `what` and their line (at).
  void thickness_bound(const std::vector<double>& values, int first, const std::vector<int>& at,
                       const char* what) const;
  // NLay plain values of a type-4 model, one per line.
  // Reads n fixed layer values, one a line ('%' lines skipped); `positive`
  // names a quantity that must be larger than 0 (refused with its line).
  void fixed_values(std::vector<double>& out, int n, const std::string& message,
                    const char* positive = nullptr);
  void end_of_list(int models_read);

  MMODEL::TMOD& mod_;
  ldio::LineReader& unit_;
  std::string_view modfile_;
  bool& dlm_;
  int dlm_model_ = 0;  // the model of the line that set dlm_
  int par_ = 1;        // next global parameter index
  int bound_ = 1;      // next global boundary index
};

std::array<int, 4> ModelReader::sheet_counts(const std::string& line, int m) const {
  std::array<int, 4> v{0, 0, 0, 0};
  ldio::ListReader r(line);
  for (int& x : v)
    if (r.read(x) != ldio::Status::Ok)
      fail("Error reading number of sheets and number of cells in x and y direction in model # " + num5(m));
  // A negative sheet count would size the sheet tables negatively.
  if (v[1] < 0)
    fail("Error reading number of sheets and number of cells in x and y direction in model # " + num5(m));
  // The sheet solver holds two sheets, and the sheet responses size their cell
  // tables for at most 200 cells along each direction.
  if (v[1] < 1 || v[1] > 2 || v[2] < 1 || v[2] > 200 || v[3] < 1 || v[3] > 200)
    fail("Thin-sheet models hold one or two sheets of 1 to 200 cells in each direction; model # " + num5(m));
  // Every thread of the frequency sampling holds the dense system of the cells,
  // its factorised copy and the eight coupling arrays of the cell pairs: four
  // complex arrays of the system's order squared.
  const double unknowns = 2.0 * v[1] * v[2] * v[3];
  const int threads = std::max({MPARALLEL::NCPU, MPARALLEL::NCPUouter, 1});
  MARRAYS::check_input_memory(
      threads * 4.0 * 16.0 * unknowns * unknowns,
      "the sheet system of " + std::to_string(v[1]) + " sheet(s) of " + std::to_string(v[2]) + " x " +
          std::to_string(v[3]) + " cells (" + std::to_string(static_cast<long long>(unknowns)) +
          " unknowns, " + std::to_string(threads) + " threads)",
      "Model file: " + trimmed(modfile_) + ", line " + std::to_string(unit_.line_number()));
  return v;
}

void ModelReader::bad_sheet_parameter(int k, int m) const {
  static const char* const names[kSheetParsPerSheet] = {"conductance", "x",      "y",      "top depth",
                                                        "length",      "extent", "strike", "dip"};
  fail("Sheet parameter " + std::to_string((k - 1) % kSheetParsPerSheet + 1) + " (" +
       names[(k - 1) % kSheetParsPerSheet] + ") of sheet # " +
       std::to_string((k - 1) / kSheetParsPerSheet + 1) +
       " is not a finite number (or not readable) in line " + std::to_string(unit_.line_number()) +
       " in model # " + num5(m));
}

void ModelReader::check_sheet_depth(const double* p, int sheet, double top, int m) const {
  const double shallowest = sheet_geometry::shallowest_depth(p[3], p[5], p[7] - 360);
  if (!sheet_geometry::above(shallowest, top)) return;
  auto metres = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g m", v);
    return std::string(text);
  };
  const bool ground = shallowest < 0;
  fail("Sheet # " + std::to_string(sheet) + " of model # " + std::to_string(m) + " lies partly above the " +
       (ground ? std::string("ground") : "first interface of the host (depth " + metres(top) + ")") +
       ": its shallowest point lies at depth " + metres(shallowest));
}

void ModelReader::check_sheet_pair(const double* p, int ncs, int ncd, int m) const {
  auto plate = [](const double* q) {
    return sheet_geometry::TPLATE{q[1], q[2], q[3], q[4], q[5], q[6] - 360, q[7] - 360};
  };
  const double* q = p + kSheetParsPerSheet;
  const double cell = std::max(
      {p[4] / std::max(ncs, 1), p[5] / std::max(ncd, 1), q[4] / std::max(ncs, 1), q[5] / std::max(ncd, 1)});
  const double d = sheet_geometry::plate_distance(plate(p), plate(q));
  if (!(d < cell)) return;
  char text[160];
  if (d == 0.0) std::snprintf(text, sizeof text, "Sheets # 1 and # 2 of model # %d intersect", m);
  else std::snprintf(text, sizeof text, "Sheets # 1 and # 2 of model # %d lie %.6g m apart", m, d);
  char rule[160];
  std::snprintf(rule, sizeof rule,
                ", closer than the size of their cells (%.6g m): the coupling of their cells is not resolved",
                cell);
  fail(std::string(text) + rule);
}

void ModelReader::sheet_block(const std::string& line) {
  const std::array<int, 4> v = sheet_counts(line, 1);
  if (!unit_.may_hold(std::int64_t(kSheetParsPerSheet) * v[1]))
    fail("Error in line " + ffmt::I(unit_.line_number(), 8) +
         " more sheets than the model file holds parameters for in model # " + num5(1));
  ModSheet = MMODEL::TMOD{};
  ModSheet.ID.assign(1, TMODIDEXTENDED{});
  ModSheet.ID[0].NLay = v[0];
  std::copy(v.begin() + 1, v.end(), ModSheet.ID[0].SheetInfo);
  NSheetPar = kSheetParsPerSheet * v[1];
  ModSheet.ParPrior.assign(static_cast<std::size_t>(NSheetPar), 0.0);
  ModSheet.StdPar.assign(static_cast<std::size_t>(NSheetPar), 0.0);
  for (int k = 1; k <= NSheetPar; ++k) {
    int err = 0;
    READMODSHEETSEC(par_, 0, 1, 1, unit_, mod_.ModFileKind, err, dlm_);
    if (err != 0) bad_sheet_parameter(k, 1);
    ++par_;
  }
  par_ = 1;
  // The host of a variable background is known with its models only; the
  // sheet solver keeps the sheets below its first interface.
  for (int s = 0; s < v[1]; ++s) check_sheet_depth(&ModSheet.ParPrior[kSheetParsPerSheet * s], s + 1, 0.0, 1);
  if (v[1] == 2) check_sheet_pair(ModSheet.ParPrior.data(), v[2], v[3], 1);
}

// Position and focusing settings of the model's first line.
void ModelReader::first_line(int m, const std::string& line, TMODIDEXTENDED& id) {
  // Defaults of the model set, with every flag an earlier model switched on.
  copy_focus(mod_, id);

  // NLay, X, Y, Z, three focusing values: those read before a missing one stay.
  MMODEL::TMODPOS& pos = mod_.XYZ[m - 1];
  ldio::ListReader r(line);
  int nlay = 0;
  double* targets[] = {&pos.X, &pos.Y, &pos.Z, &id.FocusPriorValue, &id.FocusVertValue, &id.FocusHorizValue};
  auto got = [](ldio::Status s) { return s == ldio::Status::Ok || s == ldio::Status::Null; };
  int nread = 0;
  if (got(r.read(nlay))) {
    nread = 1;
    for (double* t : targets) {
      if (!got(r.read(*t))) break;
      ++nread;
    }
  }
  if (nread == 7) {
    id.FocusPrior = id.FocusPriorValue > 0.0;
    if (id.FocusPrior) mod_.FocusPrior = true;
    id.FocusVert = id.FocusVertValue > 0.0;
    if (id.FocusVert) id.FocusVertOrHoriz = mod_.FocusVert = mod_.FocusVertOrHoriz = true;
    id.FocusHoriz = id.FocusHorizValue > 0.0;
    if (id.FocusHoriz) id.FocusVertOrHoriz = mod_.FocusHoriz = mod_.FocusVertOrHoriz = true;
    int type = 0;
    if (r.read(type) == ldio::Status::Ok) {
      id.FocusType = type;
      if (type > 99) {
        if (m > 1 && !mod_.FocusOnUpdate)
          fail("Error reading focusing settings in model # " + num5(m) +
               " . If any model focusing type is >99,all focusing types must be >99");
        if (model_settings::irls_type() == 0)
          fail(std::string("Error reading focusing settings. Focusing types >99 (i.e. "
                           "regularization on the model update) allowed only") +
               " with IRLStype=1. Change focusing type or IRLStype" + " in the .con file");
        id.FocusOnUpdate = mod_.FocusOnUpdate = true;
      }
    }
  }

  TMODIDEXTENDED& provisional = ModTypeID[m - 1];
  copy_focus(id, provisional);
  provisional.FocusOnUpdate = id.FocusOnUpdate;

  if (!MTMODID::MTMODIDFOCUSINIT(id, id.FocusType))
    fail("Unable to initialize focusing in model # " + num5(m));
  if (nread < 4) pos.X = pos.Y = pos.Z = 0.0;
}

int ModelReader::section(int lines, int mode, int code, int K, bool resistivities) {
  int err = 0;
  std::vector<int> at;
  READMODSEC(par_, K, lines, mode, unit_, mod_.ModFileKind, err, dlm_, at);
  if (err != 0) return err;
  if (resistivities)
    for (int j = 0; j < lines; ++j)
      if (mod_.ParPrior[par_ - 1 + j] > kMaxResistivity)
        fail(value_checks::above("Resistivity", "1.0E+100 ohm-m", at[j]));
  if (code == MTMODID::kParThick) thickness_bound(mod_.ParPrior, par_, at, "Thickness");
  std::fill_n(mod_.ParTypeT.begin() + (par_ - 1), lines, code);
  par_ += lines;
  return 0;
}

void ModelReader::thickness_bound(const std::vector<double>& values, int first, const std::vector<int>& at,
                                  const char* what) const {
  for (std::size_t j = 0; j < at.size(); ++j)
    if (!(std::abs(values[static_cast<std::size_t>(first - 1) + j]) <= kMaxThickness))
      fail(value_checks::above(std::string(what) + " in absolute value", "6371000 m (the Earth's radius)",
                               at[j]));
}

void ModelReader::fixed_values(std::vector<double>& out, int n, const std::string& message,
                               const char* positive) {
  out.assign(static_cast<std::size_t>(n), 0.0);
  std::string line;
  for (int j = 0; j < n;) {
    if (!unit_.next(line, kModelLineWidth)) fail(message);
    if (!line.empty() && line[0] == '%') continue;
    ldio::ListReader r(line);
    if (r.read(out[j]) != ldio::Status::Ok || !std::isfinite(out[j])) fail(message);
    if (positive != nullptr && !(out[j] > 0.0))
      fail(value_checks::not_positive(positive, unit_.line_number()));
    ++j;
  }
}

void ModelReader::sections(int m, int mode, TMODIDEXTENDED& id) {
  const int type = id.ModType;
  const int nlay = id.NLay;
  const int K = id.NSModel;
  const bool old = MTMODID::MTMODIDOLDTYPE(type);
  const std::string altitude = "Error reading altitude info. for model # " + num5(m);
  const std::string density = "Error reading density in model # " + num5(m);
  const std::string poisson = "Error reading poissons ratio in model # " + num5(m);
  auto raise_positive = [this](int i) {
    double& s = mod_.StdPar[i - 1];
    if (s > 0.0) s = std::max(s, kMinRaisedStd);
  };

  if (altitude_section_type(type)) {
    const int alt_mode = MDATA::Dat.HasExtraPar == 2 ? 1 : mode;
    if (section(1, alt_mode, MTMODID::kParTxAlt, K) != 0) fail(altitude);
    raise_positive(par_ - 1);
  }
  if (type == 6 && section(1, 1, MTMODID::kParRxAng, K) != 0) fail(altitude);
  if (type == 10) {
    for (int k = 1; k <= kSheetParsPerSheet * id.SheetInfo[0]; ++k)
      if (section(1, 1, MTMODID::kParRes, K) != 0) bad_sheet_parameter(k, m);
  }
  if (type == 51 && section(1, mode, MTMODID::kParShiftFac, K) != 0) fail(altitude);
  if (type == 52 && section(1, mode, MTMODID::kParBias, K) != 0) fail(altitude);
  if (!old) {
    for (int k = 1; k <= id.NExtra; ++k) {
      const int err = section(1, mode, id.ExtraPar[k - 1].ParType, K);
      if (err != 0) fail("Error reading extra parameter # " + num5(err) + " in generic model # " + num5(m));
      raise_positive(par_ - 1);
    }
  }
  // Types 3 and 4 hold velocities in their first section.
  if (old && section(nlay, mode, MTMODID::kParRes, K, type != 3 && type != 4) != 0)
    fail("Error reading res/velocity in model # " + num5(m));
  if ((type == 3 || type == 7) && section(nlay, mode, type == 3 ? kParDensity : MTMODID::kParEps, K) != 0)
    fail(density);
  if (type == 4) fixed_values(mod_.SWDLayers[m - 1].Density, nlay, density, "Density");
  if (type == 3 && section(nlay, mode, kParPoisson, K) != 0) fail(poisson);
  if (type == 4) fixed_values(mod_.SWDLayers[m - 1].Poisson, nlay, poisson);
  if (!old) {
    for (int j = 1; j <= id.NParSec; ++j) {
      const int code = id.LayPar[j - 1].ParType;
      if (section(nlay, mode, code, K, code == MTMODID::kParRes) != 0)
        fail("Error reading parameters in generic model # " + num5(m));
      for (int i = par_ - nlay; i < par_; ++i) {
        double& s = mod_.StdPar[i - 1];
        if (s >= 0.0) s = std::max(s, kMinRaisedStd);
      }
    }
  }

  id.NDepthPrior = 0;
  if (nlay > 1) {
    if (section(nlay - 1, mode, MTMODID::kParThick, K) != 0)
      fail("Error reading thickneses in model # " + num5(m));
    id.DepthOffset = bound_;
    int err = 0;
    const bool missing = dlm_;
    std::vector<int> at;
    READMODSEC(bound_, K, nlay - 1, mod_.NSModel < 2 ? 10 : 11, unit_, mod_.ModFileKind, err, dlm_, at);
    if (err != 0) fail("Error reading depths in model # " + num5(m));
    thickness_bound(mod_.DepthPrior, bound_, at, "The a-priori depth");
    if (!missing && dlm_) dlm_model_ = m;
    for (int i = bound_; i < bound_ + nlay - 1; ++i) {
      double& s = mod_.StdDepth[i - 1];
      if (s > kNoConstraintBound || s < 0.0) s = -1.0;
      if (s > 0.0) ++id.NDepthPrior;
    }
    bound_ += nlay - 1;
  }
}

void ModelReader::check_variable_background(int models) const {
  const int nl = ModSheet.ID.empty() ? 0 : ModSheet.ID[0].NLay;
  if (nl < 1 || models < 1) return;
  std::vector<double> sigma(static_cast<std::size_t>(nl), 0.0), thick(static_cast<std::size_t>(nl), 0.0);
  for (int m = 1; m <= models; ++m) {
    const TMODIDEXTENDED& id = mod_.ID[static_cast<std::size_t>(m - 1)];
    if (id.NLay != nl)
      fail("The sheet block has " + std::to_string(nl) + " layer(s) and model # " + std::to_string(m) +
           " has " + std::to_string(id.NLay) +
           ": the host of the sheets is the mean of the models' layers, so every model must have as many");
    const int r = GETINDEX(id.ParOffset, nl, id.ModType, 1, 1, m);
    const int t = GETINDEX(id.ParOffset, nl, id.ModType, 2, 1, m);
    const double* p = &mod_.ParPrior[static_cast<std::size_t>(id.ParOffset - 1)];
    for (int l = 0; l < nl; ++l) {
      if (r >= 1) sigma[static_cast<std::size_t>(l)] += 1 / p[r - 1 + l];
      if (t >= 1 && l + 1 < nl) thick[static_cast<std::size_t>(l)] += p[t - 1 + l];
    }
  }
  std::vector<double> rho(sigma.size());
  for (std::size_t l = 0; l < rho.size(); ++l) rho[l] = models / sigma[l];
  for (double& v : thick) v /= models;
  const double top = sheet_geometry::basement_top(rho, std::span<const double>(thick).first(rho.size() - 1));
  for (int s = 0; s < ModSheet.ID[0].SheetInfo[0]; ++s)
    check_sheet_depth(&ModSheet.ParPrior[static_cast<std::size_t>(kSheetParsPerSheet * s)], s + 1, top, 1);
}

void ModelReader::end_of_list(int models_read) {
  if (SheetModelling) {
    check_variable_background(std::min({models_read, mod_.NModels, static_cast<int>(mod_.ID.size())}));
    mod_.NParT += NSheetPar;
    MMODEL::ALLOCATETMODSHEET(mod_, NSheetPar);
    const int first = mod_.NParT - NSheetPar;
    for (int k = 1; k <= NSheetPar; ++k) {
      mod_.ParPrior[first + k - 1] = ModSheet.ParPrior[k - 1];
      mod_.StdPar[first + k - 1] = ModSheet.StdPar[k - 1];
    }
  }
  finish_model_constraints(mod_);
  if (models_read != mod_.NModels) fail("Wrong number of models. Models read = " + num5(models_read));
  check_lateral_kinds(mod_);
  if (dlm_ && MSMAT::SMATEXISTS(mod_.SDepthSP)) {
    // One depth-prior line without its lateral value drops the lateral depth
    // constraints of every model: where other lines give some, said once,
    // naming the first such line.
    std::vector<int> cols;
    bool given = false;
    for (int b = 0; b < mod_.NDepthT && !given; ++b)
      given = MSMAT::SMATGETROWNNZCOLUMNS(mod_.SDepthSP, b, cols, true) > 0;
    if (given) {
      const std::string line =
          "-> WARNING: depth-prior line " + std::to_string(DepthLatMissingLine) + " (model " +
          std::to_string(dlm_model_) +
          ") has no lateral value: the lateral depth constraints of every model are dropped";
      units::write_line(units::kConsole, line);
      if (MERROR::LogUnit != units::kConsole) units::write_line(MERROR::LogUnit, line);
    }
    MSMAT::SMATCLEAR(mod_.SDepthSP);
  }
}

void ModelReader::run() {
  assert(mod_.NModelsAlloc == 0 && "the model set holds no models when the models part is read");
  MSMAT::SMATCREATE(spCons, mod_.NModels, mod_.NModels, "spCons");

  int nite = NIte;
  int* t[] = {&nite};
  const ldio::Status s = unit_.read_list(std::span<int* const>(t), kModelLineWidth);
  if (s == ldio::Status::Bad) fail("Error reading the number of iterations");
  if (s == ldio::Status::EndRecord) fail("End of the model file where the number of iterations is expected");
  NIte = nite;
  if (NIte == kIterationsSolverFiles) SolverFileOutput = true;

  dlm_ = false;
  mod_.NParT = mod_.NDepthT = mod_.NDepthPriorT = 0;
  NSheetPar = 0;
  bool sheet_block_due = SheetModelling;
  int nlay = 0;
  std::string line;
  int m = 0;
  for (;;) {
    ++m;
    // The end of the file or a blank line ends the list.
    if (!unit_.next(line, kModelLineWidth)) break;
    {
      ldio::ListReader r(line);
      const ldio::Status st = r.read(nlay);
      if (st == ldio::Status::EndRecord) break;
      if (st == ldio::Status::Bad) fail("Error reading number of layers in model # " + num5(m));
    }
    // A model beyond those the data sets name has no model type.
    if (m > mod_.NModels || m > static_cast<int>(ModTypeID.size()))
      fail("Wrong number of models. Models read = " + num5(m));
    const int type = ModTypeID[m - 1].ModType;
    std::array<int, 4> sheets{nlay, 0, 0, 0};
    if (type == 10) sheets = sheet_counts(line, m);
    if (sheet_block_due) {
      sheet_block(line);
      sheet_block_due = false;
      m = 0;
      continue;
    }
    if (nlay > kMaxLayers) fail("Too many layers in model number " + num5(m));
    if (nlay < 1) fail("Zero or less layers not allowed for model number " + num5(m));

    // A type-10 model's sheet count drives its parameter count: the file must
    // hold that many values before anything is sized by it.
    if (type == 10 && !unit_.may_hold(std::int64_t(kSheetParsPerSheet) * sheets[1]))
      fail("Error in line " + ffmt::I(unit_.line_number(), 8) +
           " more sheets than the model file holds parameters for in model # " + num5(m));
    const int npar = CALCNMODELPAR(m, nlay, sheets[1]);
    MMODEL::ALLOCATETMOD(mod_, nlay, npar, mod_.NSModel);
    TMODIDEXTENDED& id = mod_.ID[m - 1];
    id.ParOffset = par_;
    if (type == 10) std::copy(sheets.begin() + 1, sheets.end(), id.SheetInfo);
    // The descriptors keep their type tables when the array grows, so only
    // this model's description is filled.
    if (!MTMODID::MTMODIDINIT(id, type)) fail("Unable to initialize model # " + num5(m));
    first_line(m, line, id);

    int mode = 0;
    if (mod_.NSModel == 1) {
      mode = 1;
    } else if (mod_.NSModel >= 2) {
      if (m > 1 && nlay != mod_.ID[m - 2].NLay)
        fail("When NSModel>=2 the number of layers (NLayers) must be the same for all models");
      id.NSModel = std::min(mod_.NModels - m, mod_.NSModel - 1);
      mode = 2;
    }
    sections(m, mode, id);

    mod_.NParT += npar;
    mod_.NDepthT += nlay - 1;
    mod_.NDepthPriorT += id.NDepthPrior;
    CHECKMODELPARAMETERS(m);
    if (type == 10) {
      // Sheet parameters, then NLay resistivities and NLay-1 thicknesses.
      const double* p = &mod_.ParPrior[static_cast<std::size_t>(id.ParOffset - 1)];
      const int ns = id.SheetInfo[0], h = kSheetParsPerSheet * ns;
      const double top = sheet_geometry::basement_top(
          std::span<const double>(p + h, static_cast<std::size_t>(nlay)),
          std::span<const double>(p + h + nlay, static_cast<std::size_t>(nlay - 1)));
      for (int s = 0; s < ns; ++s) check_sheet_depth(p + kSheetParsPerSheet * s, s + 1, top, m);
      if (ns == 2) check_sheet_pair(p, id.SheetInfo[1], id.SheetInfo[2], m);
    }
    mod_.NModelsRead = m;
  }
  end_of_list(m - 1);
}

}  // namespace

void READMODELS(ldio::LineReader& Unit, std::string_view ModFile, bool& DepthLatMissing) {
  ModelReader(Unit, ModFile, DepthLatMissing).run();
}

int CALCNMODELPAR(int ModelNumber, int NLay, int NSheets) {
  const TMODIDEXTENDED& t = ModTypeID[ModelNumber - 1];
  const int n = NLay;
  switch (t.ModType) {
    case 1:
    case 2:
    case 4: return 2 * n - 1;
    case 3: return 4 * n - 1;
    case 5: return 2 * n;
    case 6:
    case 51:
    case 52: return 2 * n + 1;
    case 7:
    case 71: return 3 * n;
    case 8: return 2 * n + 4;
    case 10: return 2 * n + kSheetParsPerSheet * NSheets - 1;
    default: return t.NExtra + (t.NParSec + 1) * n - 1;
  }
}

void CHECKMODELPARAMETERS(int ModelNumber) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const TMODIDEXTENDED& id = mod.ID[ModelNumber - 1];
  for (int i = id.ParOffset; i < id.ParOffset + id.NPar; ++i) {
    if (!(mod.ParPrior[i - 1] > 0.0)) {
      std::string message = "All model par. in model # " + ffmt::I(ModelNumber, 4) +
                            " must be larger than 0" + " Error in model file: " + trimmed(mod.ModelFile);
      if (message.size() > kMessageLength) message.resize(kMessageLength);
      MERROR::FATALEXIT(message, 1);
    }
    double& s = mod.StdPar[i - 1];
    if (s >= kNoConstraintBound || s < 0.0) s = -1.0;
    else if (s < kMinConstraintStd) s = kMinConstraintStd;
  }
}
