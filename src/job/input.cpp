// Model and data-set input: the model file and the data files it lists become
// the model set and the data-set container.
#include "job/input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/paths.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "electrical/dc_data_file.hpp"
#include "electrical/dcip_data_file.hpp"
#include "electrical/dcip_forward.hpp"
#include "electrical/mipspacefrequencyresponse.hpp"
#include "electrical/sip_data_file.hpp"
#include "forward/fem/fem_data_file.hpp"
#include "forward/fem/hem_data_file.hpp"
#include "forward/fem/mt_data_file.hpp"
#include "forward/tem/mssrreader.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "job/2d_hem/mcalcfields2dhem.hpp"
#include "job/readbiasfile.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "model/mtmodid.hpp"
#include "mrs/inputmrs.hpp"
#include "mrs/mmrsprocedures.hpp"
#include "swd/inputswd.hpp"

namespace job_input {

TREADERCHOICE choose_reader(int DType, bool Is2D) {
  switch (DType) {
    case MDATA::kDTypeTEM:
    case MDATA::kDTypeSheetTEM: return {TREADER::READTDEMDATAFILE, TCONVERTER::CONVERTTDEMDATA};
    case MDATA::kDTypeFEM: return {TREADER::READFEMDATAFILE, TCONVERTER::None};
    case MDATA::kDTypeDC:
      return Is2D ? TREADERCHOICE{TREADER::READDCIPDATAFILE, TCONVERTER::CONVERTDCIPDATA2D}
                  : TREADERCHOICE{TREADER::READDCPDATAFILE, TCONVERTER::CONVERTDCPDATA};
    case MDATA::kDTypeMT: return {TREADER::READMTDDATAFILE, TCONVERTER::None};
    case MDATA::kDTypeSWD: return {TREADER::READSWDDATAFILE, TCONVERTER::CONVERTSWDDATA};
    case MDATA::kDTypeHEM: return {TREADER::READHEMDATAFILE, TCONVERTER::None};
    case MDATA::kDTypeDCIP:
      return {TREADER::READDCIPDATAFILE, Is2D ? TCONVERTER::CONVERTDCIPDATA2D : TCONVERTER::CONVERTDCIPDATA};
    case MDATA::kDTypeMRS: return {TREADER::READMRSDATAFILE, TCONVERTER::None};
    case MDATA::kDTypeSIP: return {TREADER::READSIPDATAFILE, TCONVERTER::None};
    default: return {};
  }
}

int conversion_mode(TCONVERTER Converter, int TransIn, int TransInv) {
  switch (Converter) {
    case TCONVERTER::None: return -1;
    case TCONVERTER::CONVERTTDEMDATA: return 0;
    case TCONVERTER::CONVERTSWDDATA: return TransIn == 0 ? 0 : -1;
    case TCONVERTER::CONVERTDCPDATA:
    case TCONVERTER::CONVERTDCIPDATA:
    case TCONVERTER::CONVERTDCIPDATA2D:
      if (TransIn == 0 && TransInv == 1) return 0;
      if (TransIn == 1 && TransInv == 0) return 1;
      return -1;
  }
  return -1;
}

const char* reader_name(TREADER r) {
  switch (r) {
    case TREADER::None: return "none";
    case TREADER::READTDEMDATAFILE: return "READTDEMDATAFILE";
    case TREADER::READFEMDATAFILE: return "READFEMDATAFILE";
    case TREADER::READDCPDATAFILE: return "READDCPDATAFILE";
    case TREADER::READDCIPDATAFILE: return "READDCIPDATAFILE";
    case TREADER::READMTDDATAFILE: return "READMTDDATAFILE";
    case TREADER::READSWDDATAFILE: return "READSWDDATAFILE";
    case TREADER::READHEMDATAFILE: return "READHEMDATAFILE";
    case TREADER::READMRSDATAFILE: return "READMRSDATAFILE";
    case TREADER::READSIPDATAFILE: return "READSIPDATAFILE";
  }
  return "none";
}

const char* converter_name(TCONVERTER c) {
  switch (c) {
    case TCONVERTER::None: return "none";
    case TCONVERTER::CONVERTTDEMDATA: return "CONVERTTDEMDATA";
    case TCONVERTER::CONVERTDCPDATA: return "CONVERTDCPDATA";
    case TCONVERTER::CONVERTDCIPDATA: return "CONVERTDCIPDATA";
    case TCONVERTER::CONVERTDCIPDATA2D: return "CONVERTDCIPDATA2D";
    case TCONVERTER::CONVERTSWDDATA: return "CONVERTSWDDATA";
  }
  return "none";
}

}  // namespace job_input

namespace {

using job_input::TCONVERTER;
using job_input::TREADER;

constexpr std::size_t kMessageLength = 256;
constexpr std::size_t kHeaderLength = 3000;
constexpr int kSheetCodeFirst = 1001;
constexpr int kSheetCodeLast = 1099;
constexpr int kSheetCodeOffset = 1000;
constexpr int kOwnSheetsType = 10;  // the model type that carries its own thin sheets
constexpr int kBiasModelType = 52;
constexpr int kRowsPerModel = 199;  // data rows reserved per model after the data are in

const char* const kHeadError = "Error reading the number of data sets or NSModel";
const char* const kListError = "Error reading inversion mode or data file names";

std::string model_file() { return trimmed(MMODEL::Mod->ModelFile); }

// A message about the model file: the text, " Model file: " and its name, the
// whole cut to 256 characters.
[[noreturn]] void fail(const std::string& text) {
  std::string message = trimmed(text) + " Model file: " + model_file();
  if (message.size() > kMessageLength) message.resize(kMessageLength);
  MERROR::FATALEXIT(message, 1);
}

void log_line(const std::string& text) { units::write_line(MERROR::LogUnit, text); }

std::string lower(std::string s) {
  LOWCASE(s);
  return s;
}

int nint(double v) { return static_cast<int>(std::lround(v)); }

// The first three items of a list-directed record (blanks, tabs or commas
// between them; an item in quotes may hold either). A "/" is part of a name
// here, so an unquoted item runs to the next separator. Fewer items when the
// line holds fewer.
std::vector<std::string> leading_items(std::string_view line, std::size_t count) {
  std::vector<std::string> items;
  std::size_t p = 0;
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (items.size() < count) {
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p >= line.size()) break;
    std::string item;
    if (line[p] == '\'' || line[p] == '"') {
      const char q = line[p++];
      while (p < line.size()) {
        if (line[p] == q) {
          if (p + 1 < line.size() && line[p + 1] == q) {  // a doubled quote stands for one
            item += q;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += line[p++];
      }
    } else {
      while (p < line.size() && !is_blank(line[p]) && line[p] != ',') item += line[p++];
    }
    items.push_back(item);
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p < line.size() && line[p] == ',') ++p;
  }
  return items;
}

std::optional<int> parse_int(const std::string& item) {
  ldio::ListReader r(item);
  int v = 0;
  if (r.read(v) != ldio::Status::Ok) return std::nullopt;
  return v;
}

// Line 2: NDataSets NSModel, then the default focusing values as far as they
// are present and readable.
void parse_head(const std::string& line) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  {
    ldio::ListReader r(line);
    int skip = 0;
    double v[3] = {mod.FocusPriorValue, mod.FocusVertValue, mod.FocusHorizValue};
    int type = mod.FocusType;
    bool ok = r.read(skip) == ldio::Status::Ok && r.read(skip) == ldio::Status::Ok;
    for (double& x : v) {
      if (!ok) break;
      double read = x;
      const ldio::Status st = r.read(read);
      ok = st == ldio::Status::Ok || st == ldio::Status::Null;
      if (st == ldio::Status::Ok) x = read;
    }
    if (ok) {
      int read = type;
      if (r.read(read) == ldio::Status::Ok) type = read;
    }
    mod.FocusPriorValue = v[0];
    mod.FocusVertValue = v[1];
    mod.FocusHorizValue = v[2];
    mod.FocusType = type;
  }
  ldio::ListReader r(line);
  int nsets = 0, nsmodel = 0;
  if (r.read(nsets) != ldio::Status::Ok || r.read(nsmodel) != ldio::Status::Ok) fail(kHeadError);
  // A list without data sets would leave the model types empty for the model reader.
  if (nsets < 1) fail(kHeadError);
  MDATA::Dat.NDS = nsets;
  mod.NSModel = nsmodel;
}

void set_focusing_flags() {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  mod.FocusPrior = mod.FocusPriorValue > 0.0;
  mod.FocusVert = mod.FocusVertValue > 0.0;
  mod.FocusHoriz = mod.FocusHorizValue > 0.0;
  mod.FocusVertOrHoriz = mod.FocusVert || mod.FocusHoriz;
  if (mod.FocusType > 99) {
    mod.FocusOnUpdate = true;
    if (OrgConValues::IRLSType == 0)
      fail(
          "Error reading focusing settings. Focusing types >99 (i.e. regularization on the model "
          "update) allowed only with IRLStype=1. Change focusing type or IRLStype in the .con file");
  }
}

// The data-set list: one line per set. Returns the number of models; first and
// last hold each model's first and last data set.
// Bytes that `nsets` listed sets take: the per-set records the list makes (the
// set tables grow to 2n + 1 and copy, so three times a set's share at the
// peak) and the data table the sets size after it.
double set_list_bytes(std::int64_t nsets) {
  const MDATA::TDAT& d = MDATA::Dat;
  const double records = 8.0 * MDATA::kNSetPar + 2.0 * sizeof(int) + sizeof(d.DataSet[0]) +
                         sizeof(d.WireLoop[0]) + sizeof(d.FilterSet[0]) + sizeof(d.WaveSet[0]) +
                         sizeof(d.IPWaveSet[0]) + sizeof(d.GateSet[0]);
  const double per_model = sizeof(MTMODID::ModTypeID[0]) + 2.0 * sizeof(int);  // a model per set at most
  return double(nsets) * (3.0 * (records + per_model) + MEMINV::kRowBytes * double(MEMINV::kRowsPerSet));
}

int read_data_set_list(ldio::LineReader& unit, std::vector<int>& first, std::vector<int>& last) {
  MDATA::TDAT& dat = MDATA::Dat;
  const int nsets = dat.NDS;
  // A count that the file can hold (three items a line) sizes nothing before
  // the memory its sets will take is known to be there; a larger one ends at
  // the first line missing, the tables having grown only with the lines read.
  if (unit.may_hold(3 * std::int64_t(nsets)))
    MARRAYS::check_input_memory(set_list_bytes(nsets),
                                "the records and data table of " + std::to_string(nsets) + " data sets",
                                "Model file: " + model_file() + ", line 2");
  // The tables grow with the lines read, so a count on line 2 larger than the
  // list ends at the first line missing instead of sizing them.
  first.clear();
  last.clear();
  MTMODID::ModTypeID.clear();
  int nmodels = 0;
  int previous = 0;
  int previous_line = 0;  // the file line of the data set before
  std::string line;
  for (int i = 1; i <= nsets; ++i) {
    ALLOCATETDAT(dat);
    // The list ends before the count of line 2: the count is what is wrong.
    if (!unit.next(line))
      fail(std::string(kListError) + ": the file ends after line " + std::to_string(unit.line_number()) +
           ", line 2 counts " + std::to_string(nsets) + " data sets");
    // A line that is no data-set line may be a count larger than the list too.
    const auto bad_line = [&] {
      fail(std::string(kListError) + " in line " + std::to_string(unit.line_number()) +
           " of the file, data set " + std::to_string(i) + " of the " + std::to_string(nsets) +
           " that line 2 counts");
    };
    first.push_back(1);
    last.push_back(0);
    MTMODID::ModTypeID.emplace_back();
    const std::vector<std::string> items = leading_items(line, 3);
    if (items.size() < 3) bad_line();
    const std::optional<int> model = parse_int(items[0]);
    const std::optional<int> code_read = parse_int(items[1]);
    if (!model || !code_read) bad_line();
    // Model numbers index the model tables: they must run 1, then rise by 0 or 1.
    const int m = *model;
    if (i == 1 ? m != 1 : (m != previous && m != previous + 1)) fail("Model number must increase by 1");
    int code = *code_read;
    if (code >= kSheetCodeFirst && code <= kSheetCodeLast) {
      code -= kSheetCodeOffset;
      // Type 10 models its own sheets; sheets on top would be added twice.
      if (code == kOwnSheetsType)
        fail("Error in line " + ffmt::I(unit.line_number(), 8) + " MType number " +
             ffmt::I(code + kSheetCodeOffset, 4) + " not allowed: model type 10 carries its own thin sheets");
      SheetModelling = true;
    }
    dat.SetModel(1, i) = m;
    dat.SetModel(2, i) = code;

    std::string name = items[2];
    TRIM(name);
    name = trimmed(name);
    if (!paths::is_absolute(name)) name = trimmed(ModelDir) + name;

    // One model has one parameter layout: every data set of it carries the
    // model-type code of its first.
    if (m == previous && code != dat.SetModel(2, i - 1))
      fail("The data sets of model " + std::to_string(m) + " name different model types: " +
           std::to_string(dat.SetModel(2, i - 1)) + " in line " + std::to_string(previous_line) + " and " +
           std::to_string(code) + " in line " + std::to_string(unit.line_number()));
    previous_line = unit.line_number();
    if (m != previous) {
      ++nmodels;
      first[m - 1] = i;
      if (!MTMODID::MTMODIDINIT(MTMODID::ModTypeID[m - 1], code))
        fail("Error in line " + ffmt::I(unit.line_number(), 8) + " MType number " + ffmt::I(code, 4) +
             " has not been implemented");
    }
    last[m - 1] = i;
    previous = m;

    MDATA::TDATASET& set = dat.DataSet[i - 1];
    set.DataFile = name;
    if (set.DataFile.size() < 256) set.DataFile.resize(256, ' ');
    set.DType = GETDATAFILEEXTENSION(lower(name), code);
    if (set.DType < 1) {
      // A name with a blank ends at the blank unless it is quoted: say so
      // rather than that its first part has no data extension.
      const std::vector<std::string> more = leading_items(line, 4);
      const std::string where = " in line " + std::to_string(unit.line_number());
      if (more.size() == 4 && !more[3].starts_with('!') && line.find_first_of("'\"") == std::string::npos)
        fail("The data file name" + where + " has a blank (\"" + items[2] + "\" followed by \"" + more[3] +
             "\"): write a name with blanks in quotes, as '" + items[2] + " " + more[3] + "'");
      fail(
          "Inconsistent data types. Only support for data types TEM, FEM, DCP, SWD, MTD and HEM. Data file " +
          items[2] + where);
    }
  }
  return nmodels;
}

void check_constraint_width() {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  if (mod.NSModel < 2) return;
  if (mod.NModels < 2) fail("NSModel>=2 when constraing adjcent models");
  if (mod.NSModel > mod.NModels) fail("NSModel must be <= NModelSet-1 when constraining adjcent models");
}

// The two-dimensional flag of a set's model, from the provisional descriptors.
bool model_is_2d(int set) {
  const int m = MDATA::Dat.SetModel(1, set);
  if (m < 1 || m > static_cast<int>(MTMODID::ModTypeID.size())) return false;
  return MTMODID::ModTypeID[m - 1].Is2D;
}

[[noreturn]] void not_available(const char* routine, int set) {
  MERROR::FATALEXIT(std::string(routine) + " is not available in this run; data set " + ffmt::I(set, 5) +
                        " cannot be read. Data file: " + trimmed(MDATA::Dat.DataSet[set - 1].DataFile),
                    1);
}

void call_reader(TREADER reader, int set, ldio::LineReader* da2) {
  switch (reader) {
    case TREADER::READTDEMDATAFILE: READTDEMDATAFILE(set, da2); return;
    case TREADER::READFEMDATAFILE: READFEMDATAFILE(set); return;
    case TREADER::READHEMDATAFILE: READHEMDATAFILE(set, da2); return;
    case TREADER::READMTDDATAFILE: READMTDDATAFILE(set); return;
    case TREADER::READDCPDATAFILE: READDCPDATAFILE(set, da2); return;
    case TREADER::READSIPDATAFILE: READSIPDATAFILE(set); return;
    case TREADER::READDCIPDATAFILE: READDCIPDATAFILE(set); return;
    case TREADER::READMRSDATAFILE: READMRSDATAFILE(set); return;
    case TREADER::READSWDDATAFILE: READSWDDATAFILE(set); return;
    case TREADER::None: fail("Only data type 1 to 12 are implemented");
    default: not_available(job_input::reader_name(reader), set);
  }
}

void call_converter(TCONVERTER converter, int set, int mode) {
  switch (converter) {
    case TCONVERTER::None: return;
    case TCONVERTER::CONVERTTDEMDATA: CONVERTTDEMDATA(set, MDATA::Dat.DataSet[set - 1].IDataFirst); return;
    case TCONVERTER::CONVERTDCPDATA: CONVERTDCPDATA(set, mode); return;
    case TCONVERTER::CONVERTDCIPDATA: CONVERTDCIPDATA(set, mode); return;
    // The factor of a set on a section (column 8) exists only after the mesh file.
    case TCONVERTER::CONVERTDCIPDATA2D: return;
    case TCONVERTER::CONVERTSWDDATA: CONVERTSWDDATA(set, mode); return;
    default: not_available(job_input::converter_name(converter), set);
  }
}

// Reads, converts and counts every data set's data.
void data_pass() {
  MDATA::TDAT& dat = MDATA::Dat;
  std::fill(dat.SetPar.data(), dat.SetPar.data() + dat.SetPar.size(), 0.0);
  dat.NDataT = 0;
  if (dat.NDS >= 1) dat.DataSet[0].IDataFirst = 1;

  const bool stream = MMODEL::Mod->ModFileKind == 2;
  std::ifstream da2_file;
  std::unique_ptr<ldio::LineReader> da2;
  if (stream) {
    const std::string da2_name = paths::native(NEWEXT1(model_file(), ".da2"));
    if (!ldio::open_regular(da2_file, da2_name))
      fail("Error opening da2 file for TEM data corresponding to mo2  file.");
    da2 = std::make_unique<ldio::LineReader>(da2_file, da2_name);
    std::string skipped;
    if (!da2->next(skipped)) fail(kHeadError);
  }

  for (int i = 1; i <= dat.NDS; ++i) {
    const int dtype = dat.DataSet[i - 1].DType;
    const bool is2d = model_is_2d(i);
    // The stream holds TEM, HEM and one-dimensional DC sections only.
    if (stream && !(dtype == MDATA::kDTypeTEM || dtype == MDATA::kDTypeSheetTEM ||
                    dtype == MDATA::kDTypeHEM || (dtype == MDATA::kDTypeDC && !is2d)))
      fail("Only TEM, HEM and DCP data are supported for mo2 files with da2 data files.");
    const job_input::TREADERCHOICE choice = job_input::choose_reader(dtype, is2d);
    call_reader(choice.reader, i, da2.get());
    MDATA::TDATASET& set = dat.DataSet[i - 1];
    if (i > 1) set.IDataFirst = dat.DataSet[i - 2].IDataLast + 1;
    const int mode = job_input::conversion_mode(choice.converter, nint(dat.SetPar(tem_rows::kTransIn, i)),
                                                nint(dat.SetPar(tem_rows::kTransInv, i)));
    if (mode >= 0) call_converter(choice.converter, i, mode);
    dat.NDataT += set.NData;
    if (set.NData == 0) log_line("WARNING: Dataset # " + ffmt::I(i, 8) + " does not contain any data!");
  }
}

// No datum may be 0, and none negative while the data are not taken as
// logarithms; the readers refuse data that are not finite, which are refused
// here too should a reader let one through.
void check_data() {
  const MDATA::TDAT& dat = MDATA::Dat;
  int g = 1;
  for (int i = 1; i <= dat.NDS; ++i) {
    for (int l = 1; l <= dat.DataSet[i - 1].NData; ++l, ++g) {
      const double v = MEMINV::DataTable(g, 2);
      if (v == 0.0)
        fail("Zero value found in data set" + ffmt::I(i, 8) + ", data number  " + ffmt::I(l, 4) +
             " (% excluded). Zero values are not allowed!");
      if (!(v > 0.0) && OrgConValues::LogData == 0)
        fail("Negative value found in data set" + ffmt::I(i, 8) + ", data number  " + ffmt::I(l, 4) +
             " (% excluded). Negative values are not allowed when LogData=0! Change settings in the .con "
             "file or re-process the data");
      if (!std::isfinite(v))
        fail("Value found in data set" + ffmt::I(i, 8) + ", data number  " + ffmt::I(l, 4) +
             " (% excluded) is not a finite number.");
    }
  }
}

// In the linear data space a datum's deviation is its relative STD times its
// value, so ppm data that change sign along a sounding have, near the change,
// deviations far below the rest of their series: their weight can reject every
// step of the inversion. Said once, for the change whose datum nearer zero is
// smallest against its series' largest, naming the file, the data type, the
// frequencies around the change and the remedies.
void ppm_sign_changes_in_linear_space() {
  if (OrgConValues::LogData != 1) return;
  const MDATA::TDAT& dat = MDATA::Dat;
  const auto& t = MEMINV::DataTable;
  struct TCHANGE {
    double Ratio = 2.0;  // |datum nearer zero| / largest |datum| of the series (-)
    int Set = 0, Type = 0, Below = 0, Above = 0, Near = 0;  // rows around the change, the one nearer zero
  } worst;
  for (int i = 1; i <= dat.NDS; ++i) {
    const MDATA::TDATASET& set = dat.DataSet[i - 1];
    const bool hem = set.DType == MDATA::kDTypeHEM;
    if (!hem && set.DType != MDATA::kDTypeFEM) continue;
    // One series: data type, source and receiver types (and the HEM separation).
    const int type_col = hem ? 5 : 4;
    auto same_series = [&](int a, int b) {
      return t(a, type_col) == t(b, type_col) && t(a, 6) == t(b, 6) && t(a, 7) == t(b, 7) &&
             (!hem || t(a, 4) == t(b, 4));
    };
    const int end = set.IDataFirst + set.NData;
    for (int a = set.IDataFirst; a < end; ++a) {
      const int type = nint(t(a, type_col));
      if (type != 5 && type != 6) continue;
      std::vector<int> rows;
      for (int b = set.IDataFirst; b < end; ++b)
        if (same_series(a, b)) rows.push_back(b);
      if (rows.front() != a) continue;  // the series was looked at from its first row
      std::stable_sort(rows.begin(), rows.end(), [&](int x, int y) { return t(x, 1) < t(y, 1); });
      double largest = 0.0;
      for (int r : rows) largest = std::max(largest, std::fabs(t(r, 2)));
      for (std::size_t k = 1; k < rows.size(); ++k) {
        const int lo = rows[k - 1], hi = rows[k];
        if ((t(lo, 2) > 0.0) == (t(hi, 2) > 0.0)) continue;
        const int near = std::fabs(t(lo, 2)) <= std::fabs(t(hi, 2)) ? lo : hi;
        const double ratio = std::fabs(t(near, 2)) / largest;
        if (ratio < worst.Ratio) worst = {ratio, i, type, lo, hi, near};
      }
    }
  }
  if (worst.Set == 0) return;
  const std::string line =
      "WARNING: LogData = 1 (linear data space), and the " +
      std::string(worst.Type == 5 ? "in-phase" : "quadrature") + " ppm data (data type " +
      std::to_string(worst.Type) + ") of data set " + std::to_string(worst.Set) + " change sign between " +
      value_checks::number(t(worst.Below, 1)) + " and " + value_checks::number(t(worst.Above, 1)) +
      " Hz (data file: " + trimmed(dat.DataSet[worst.Set - 1].DataFile) +
      "). A datum's deviation is its STD times its value, so the data near the change (" +
      value_checks::number(t(worst.Near, 2)) + " ppm at " + value_checks::number(t(worst.Near, 1)) +
      " Hz) outweigh the others and can reject every step of the inversion: remove them (% before "
      "the line) or raise their STD; data of one sign fit in the log data space (LogData = 0).";
  units::write_line(units::kConsole, line);
  if (MERROR::LogUnit != units::kConsole) log_line(line);
}

// A model none of whose data sets holds a datum has nothing of its own to fit:
// refused, unless lateral constraints tie it to its neighbours. Then its
// parameters, tied only by the constraints, are left undamped (else the
// damping holds them at their start values and, with tight ties, its
// neighbours too).
void models_without_data(int nmodels, const std::vector<int>& first, const std::vector<int>& last) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  for (int m = 1; m <= std::min(nmodels, mod.NModelsAlloc); ++m) {
    int n = 0;
    for (int s = first[m - 1]; s <= last[m - 1]; ++s) n += dat.DataSet[s - 1].NData;
    if (n > 0) continue;
    if (mod.NSModel < 2)
      fail("Model " + std::to_string(m) + " has no data: its data set" +
           (first[m - 1] == last[m - 1] ? " is" : "s are") +
           " empty, and no lateral constraint ties it to a model " + "with data.");
    MTCON::SET(MPARVELOINC::AllConAt(MPARVELOINC::Pos::NoDampConstrOnly), std::int32_t{1});
    const std::string line =
        "Model " + std::to_string(m) +
        " has no data: its parameters tied only by lateral constraints are left undamped, "
        "so that its neighbours carry it";
    units::write_line(units::kConsole, line);
    if (MERROR::LogUnit != units::kConsole) log_line(line);
  }
}

void elevation_references() {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  if (OrgConValues::DepthRef != 1 && OrgConValues::AltRef != 1) return;
  const int n = std::min(mod.NModels, mod.NModelsAlloc);
  double zmax = -1e10, zmin = 1e10;
  for (int m = 1; m <= n; ++m) {
    zmax = std::max(zmax, mod.XYZ[m - 1].Z);
    zmin = std::min(zmin, mod.XYZ[m - 1].Z);
  }
  for (int m = 1; m <= n; ++m) {
    MMODEL::TMODPOS& p = mod.XYZ[m - 1];
    p.ZBelowTop = zmax - p.Z;
    p.ZAboveBottom = p.Z - zmin;
  }
}

void bias_file() {
  const MDATA::TDAT& dat = MDATA::Dat;
  if (dat.NDS < 1 || dat.SetModel(2, 1) != kBiasModelType) return;
  const std::string name = NEWEXT1(model_file(), ".bia");
  if (!paths::exists(name)) fail("File with bias information not found: " + name);
  READBIASFILE(paths::native(name));
}

void summary(bool depth_lat_missing) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MTMODID::TMODIDEXTENDED& id1 = mod.ID[0];
  auto value = [](const char* label, const std::string& v) { log_line(std::string("  ") + label + v); };
  log_line("Model and data set(s)");
  value("Number of data set(s)     :", ffmt::I(MDATA::Dat.NDS, 6));
  value("Number of models          :", ffmt::I(mod.NModels, 6));
  value("Constraints, width        :", ffmt::I(mod.NSModel, 6));
  value("SharpPrior     (-1 smooth):", ffmt::F(id1.FocusPriorValue, 6, 2));
  value("SharpVert      (-1 smooth):", ffmt::F(id1.FocusVertValue, 6, 2));
  value("SharpHoriz     (-1 smooth):", ffmt::F(id1.FocusHorizValue, 6, 2));
  if (mod.NSModel > 1)
    log_line(depth_lat_missing ? "  Vert. and horiz. const. on layer par. and thick."
                               : "  Vert. and horiz. const. on layer par., thick. and depths.");
}

// The model-file part of the input up to the data pass; returns the model
// file's reader, positioned at the line after the data-set list.
std::unique_ptr<ldio::LineReader> read_head_and_list(std::vector<int>& first, std::vector<int>& last,
                                                     int& nmodels) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  MMODEL::DEALLOCATETMOD(mod);
  MDATA::Dat = MDATA::TDAT{};
  mod.FocusPrior = mod.FocusVertOrHoriz = mod.FocusVert = mod.FocusHoriz = mod.FocusOnUpdate = false;
  mod.FocusType = 1;
  mod.FocusPriorValue = mod.FocusVertValue = mod.FocusHorizValue = -1.0;
  mod.NModels = 0;

  // The name is opened as typed; its extension is compared in lower case.
  const std::string ext = lower(EXTENSION(model_file()));
  if (ext == ".mod") mod.ModFileKind = 1;
  else if (ext == ".mo2") mod.ModFileKind = 2;
  else fail("Wrong type of model file, only *.mod, *.mo2 or *.vox files are supported.");

  auto unit = std::make_unique<ldio::LineReader>(paths::native(model_file()));
  if (!unit->is_open()) MERROR::FATALEXIT("Error opening file " + model_file(), 1);
  std::string title, line2;
  if (!unit->next(title, kHeaderLength) || !unit->next(line2)) fail(kHeadError);
  MDATA::ModelHeader = title;
  MDATA::ModelHeader.resize(kHeaderLength, ' ');
  parse_head(line2);
  set_focusing_flags();

  // The data-set list first: the count on line 2 sizes the inversion arrays
  // only once the file has shown that many sets.
  nmodels = read_data_set_list(*unit, first, last);
  if (std::int64_t(MEMINV::kRowsPerSet) * MDATA::Dat.NDS > std::numeric_limits<int>::max())
    fail("Error in line " + ffmt::I(2, 8) + " more data sets than this program can hold");
  MARRAYS::check_input_memory(MEMINV::kRowBytes * MEMINV::kRowsPerSet * MDATA::Dat.NDS,
                              "a data table for " + std::to_string(MDATA::Dat.NDS) + " data sets",
                              "Line 2 and the data-set list of the model file " + model_file() + ".");
  MEMINV::MEMINVRELEASE();
  MEMINV::NMaxData = MEMINV::kRowsPerSet * MDATA::Dat.NDS;
  MEMINV::MaxDataSets = MDATA::Dat.NDS;
  MEMINV::MEMINVINITMEMORY();

  CHECKMODELTYPES();
  check_constraint_width();
  MSSRREADER::READSSRFILE();
  return unit;
}

// The shared ranges (SetPar rows 4..7) of every layered model with DC/IP or SIP
// sets, and the frequency positions (column 11) of its SIP data, once before any
// forward response, so that the forwards write no shared record.
void ip_model_ranges() {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  for (int m = 1; m <= mod.NModelsAlloc; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    if (id.Is2D || id.FirstSet < 1) continue;
    bool ip = false, sip = false;
    for (int s = id.FirstSet; s <= id.LastSet; ++s) {
      const int dtype = dat.DataSet[static_cast<std::size_t>(s - 1)].DType;
      ip = ip || dtype == MDATA::kDTypeDCIP || dtype == MDATA::kDTypeSIP;
      sip = sip || dtype == MDATA::kDTypeSIP;
    }
    if (!ip) continue;
    MIPSPACEFREQUENCYRESPONSE::MERGEIPSETRANGES(id.FirstSet, id.LastSet);
    std::vector<double> list;
    if (sip)
      MIPSPACEFREQUENCYRESPONSE::MIPSPACEFREQUENCYRESPONSEFREQUENCYIDENTIFIER(id.FirstSet, id.LastSet, list);
  }
}

}  // namespace

void INPUT() {
  const double t0 = RUNCLOCK();
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const bool voxel = MVOXELVARIABLES::VoxelMode;

  std::vector<int> first, last;
  int nmodels = 0;
  std::unique_ptr<ldio::LineReader> unit;
  if (voxel) mod.ModFileKind = 1;
  else unit = read_head_and_list(first, last, nmodels);

  data_pass();
  MMRSPROCEDURES::MMRSINITQ();

  if (voxel) check_data();
  if (!voxel) {
    bool depth_lat_missing = false;
    READMODELS(*unit, mod.ModelFile, depth_lat_missing);
    unit.reset();
    // A forward response alone (iteration count below 0) takes data of any
    // sign: they are placeholders, such as a forward file made into the data
    // file of the next forward.
    if (NIte >= 0) check_data();
    if (NIte >= 1) ppm_sign_changes_in_linear_space();
    elevation_references();
    for (int m = 1; m <= std::min(nmodels, mod.NModelsAlloc); ++m) {
      mod.ID[m - 1].FirstSet = first[m - 1];
      mod.ID[m - 1].LastSet = last[m - 1];
    }
    if (NIte >= 0) models_without_data(nmodels, first, last);
    ip_model_ranges();
    while (MEMINV::NMaxData < MDATA::Dat.NDataT + kRowsPerModel * nmodels) MEMINV::MEMINVINCREASEMEMORY();
    bias_file();
    const MDATA::TDAT& dat = MDATA::Dat;
    const int m1 = dat.SetModel(1, 1);
    if (dat.DataSet[0].DType == MDATA::kDTypeHEM && m1 >= 1 && m1 <= mod.NModelsAlloc && mod.ID[m1 - 1].Is2D)
      MCALCFIELDS2DHEM::SETUPMOD2D();
    summary(depth_lat_missing);
  } else {
    bias_file();
  }

  const double t = RUNCLOCK() - t0;
  // In voxel mode the mesh reading before it has its time there already.
  if (voxel) RunTimes.InputOutput += t;
  else RunTimes.InputOutput = t;
  log_line("Input reading time " + ffmt::F(t, 10, 2) + " s");
}

void job_input::convert_section_sets() {
  MDATA::TDAT& dat = MDATA::Dat;
  for (int i = 1; i <= dat.NDS; ++i) {
    const job_input::TREADERCHOICE choice = job_input::choose_reader(dat.DataSet[i - 1].DType,
                                                                     model_is_2d(i));
    if (choice.converter != TCONVERTER::CONVERTDCIPDATA2D) continue;
    const int mode = job_input::conversion_mode(choice.converter, nint(dat.SetPar(tem_rows::kTransIn, i)),
                                                nint(dat.SetPar(tem_rows::kTransInv, i)));
    if (mode >= 0) CONVERTDCIPDATA2D(i, mode);
  }
}
