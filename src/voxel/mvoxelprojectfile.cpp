// The voxel project file (".vox"): sections "%1" to "%8" read and checked into
// the voxel module data and records.
#include "voxel/mvoxelprojectfile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/paths.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "voxel/mvoxelclasses.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace MVOXELINPUTOUTPUT {

namespace {

namespace MV = MVOXELVARIABLES;
namespace MVC = MVOXELCLASSES;

// Also the bound behind kMaxPerLine: allowing one digit and one separator for a value, 4096
// characters give 4096 / 2 = 2048 values.
constexpr std::size_t kLineWidth = 4096;
// Parameters and regions of a model mesh: each takes values on one line.
constexpr int kMaxPerLine = static_cast<int>(kLineWidth / 2);

std::string lower(std::string s) {
  LOWCASE(s);
  return s;
}

// Default stream formatting, about six significant digits; the text goes into error messages and
// is not read back.
std::string real_text(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// A cursor over the project file, shared by the section readers below. find_section moves to a
// section, next_row loads one row, and integer, real and text then take its values from left to
// right, so the order of the calls is the column order of the file. The checks report the line of
// the row loaded last, so a row's checks have to run before the next call of next_row.
class TPROJECTREADER {
 public:
  // An unopened file ends the run here. The lines are counted through a stream of their own, which
  // leaves in_ at the start of the file.
  TPROJECTREADER(const std::string& name) : name_(name), in_(name) {
    if (!in_.is_open()) MERROR::FATALERROR("Error opening file " + name_, 1);
    count_lines();
  }

  int file_lines() const { return file_lines_; }
  int line() const { return in_.line_number(); }

  // Finds the marker line of section k and checks its descriptors.
  void find_section(int k) {
    std::string l;
    // Passes over lines that begin with "%" but do not carry the digit k. The first line without
    // "%" also ends the search, so a surplus row of the previous section is not skipped: it fails
    // the descriptor comparison below.
    for (;;) {
      l = next_line();
      if (l[0] != '%' || (l.size() >= 2 && l[1] == static_cast<char>('0' + k))) break;
    }
    // missing() and the messages take the section number and the descriptor list from here, so it
    // is set before the first descriptor is read.
    section_ = k;
    const std::vector<std::string>& table = MV::VoxDescriptors[static_cast<std::size_t>(k - 1)];
    ldio::ListReader words(l, ldio::ListReader::Mode::PathSafe);
    for (const std::string& item : table) {
      std::string w;
      if (words.read(w) != ldio::Status::Ok) {
        std::string msg = "missing descriptor in section " + ffmt::I(k, 1) +
                          " . The correct descriptors are:";
        for (const std::string& t : table) msg += " " + trimmed(t);
        fail(msg + " . Error in .vox file:  " + name_);
      }
      // The word read is cut to 22 characters and both sides are lowercased, so case does not
      // matter. The expected descriptor is not cut, so one longer than 22 characters could not
      // match.
      w = lower(w.substr(0, 22));
      if (w != trimmed(lower(item)))
        fail("wrong descriptor in section " + ffmt::I(k, 1) + " . The expected descriptor is: " +
             trimmed(item) + " while the read descriptor is: " + w + " . Error in .vox file:  " + name_);
    }
  }

  // The next row of the current section (lines beginning with "%" skipped).
  void next_row() {
    std::string l;
    do l = next_line();
    while (l[0] == '%');
    // Replacing the reader drops whatever the previous row still held, so extra columns at the end
    // of a row are ignored.
    row_ = ldio::ListReader(l, ldio::ListReader::Mode::PathSafe);
    row_line_ = line();
  }
  int row_line() const { return row_line_; }
  int section() const { return section_; }

  // Takes the next column of the current row. Any status but Ok, such as too few columns or text
  // that is no number, goes to missing(), which does not return, so callers can use the value
  // without a test. real() and text() work the same way.
  int integer() {
    int v = 0;
    if (row_.read(v) != ldio::Status::Ok) missing();
    return v;
  }
  double real() {
    double v = 0.0;
    if (row_.read(v) != ldio::Status::Ok) missing();
    return v;
  }
  std::string text(std::size_t width) {
    std::string v;
    if (row_.read(v) != ldio::Status::Ok) missing();
    // A width of 0 means no cut; read_data_files uses it to keep a file name whole.
    return width > 0 && v.size() > width ? v.substr(0, width) : v;
  }

  [[noreturn]] void missing() const {
    std::string msg = "wrong/missing setting in section " + ffmt::I(section_, 1) + ", line " +
                      ffmt::I(row_line_, 5) + " . The expected settings follow the descriptors:";
    for (const std::string& t : MV::VoxDescriptors[static_cast<std::size_t>(section_ - 1)])
      msg += " " + trimmed(t);
    fail(msg + " . Error in .vox file:  " + name_);
  }
  // Rows are stored by position and referred to elsewhere by number, so the ID column must equal
  // the row's place in its section: the third row must carry ID 3.
  void check_id(int id, int expected) const {
    if (id != expected)
      fail("wrong setting ID in line  " + ffmt::I(row_line_, 5) +
           ". The IDs must increase one by one. Error in .vox file: " + name_);
  }
  // An index that addresses a table of `count` entries.
  void check_index(const char* what, int v, int count) const {
    if (v < 1 || v > count)
      fail("wrong setting in line " + ffmt::I(row_line_, 5) + ": " + what + " " + std::to_string(v) +
           " must lie between 1 and " + std::to_string(count) + ". Error in .vox file: " + name_);
  }
  // A count that sizes a table, within what the file can hold.
  void check_count(const char* what, int v, int most, int least = 0) const {
    // Meant to run before the table is allocated, so that a mistyped count ends the run with a
    // message and not with a huge allocation.
    if (v < least || v > most)
      fail("wrong setting in line " + ffmt::I(row_line_, 5) + ": " + what + " " + std::to_string(v) +
           " must lie between " + std::to_string(least) + " and " + std::to_string(most) +
           ". Error in .vox file: " + name_);
  }
  void check_loglin(int v) const {
    if (v != 0 && v != 1)
      fail("wrong setting in line " + ffmt::I(row_line_, 5) + ": LogLin " + std::to_string(v) +
           " must be 0 or 1. Error in .vox file: " + name_);
  }
  // A setting the computation takes as a number: finite, and positive where
  // it is a size or a scale (`positive`), at least 0 where it is a distance (`non_negative`).
  // A count of grid lines (`Count`) at least 1.
  enum class Sign { Any, NonNegative, Positive, Count };
  void check_real(const std::string& what, double v, Sign sign = Sign::Any) const {
    // The finite test comes first, so NaN and infinities are refused under each Sign, including
    // Any. Count differs from Positive in its lower bound: 0.5 passes as Positive but fails as
    // Count.
    const double least = sign == Sign::Count ? 1.0 : 0.0;
    const bool good = std::isfinite(v) && (sign == Sign::Any || (sign == Sign::NonNegative ? v >= 0.0
                                                                 : sign == Sign::Positive  ? v > 0.0
                                                                                           : v >= least));
    if (good) return;
    const char* rule = sign == Sign::Positive      ? " must be finite and positive"
                       : sign == Sign::NonNegative ? " must be finite and not negative"
                       : sign == Sign::Count       ? " must be finite and at least 1"
                                                   : " must be finite";
    fail("wrong setting in section " + ffmt::I(section_, 1) + ", line " + ffmt::I(row_line_, 5) + ": " +
         what + " " + real_text(v) + rule + ". Error in .vox file: " + name_);
  }
  [[noreturn]] void fail(const std::string& msg) const { MERROR::FATALEXIT(msg, 1); }
  const std::string& name() const { return name_; }

 private:
  // The next non-blank line, left-adjusted, cut at 4096 characters.
  std::string next_line() {
    std::string l;
    for (;;) {
      if (!in_.next(l, kLineWidth))
        fail("End of file encountered in line " + ffmt::I(in_.line_number(), 5) + ", Section " +
             ffmt::I(section_, 1) + " in .vox file " + name_);
      // Blank lines are passed over and leading blanks removed, so the returned string has at
      // least one character. find_section and next_row rely on this when they look at l[0] without
      // testing the length.
      const std::size_t first = l.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      return l.substr(first);
    }
  }
  void count_lines() {
    std::ifstream f(paths::native(name_));
    // Blank and "%" lines count too, so the total is an upper bound on the rows the file can hold,
    // not their exact number.
    std::string l;
    while (std::getline(f, l)) ++file_lines_;
  }

  std::string name_;
  ldio::LineReader in_;
  ldio::ListReader row_{""};
  int row_line_ = 0;
  int section_ = 0;
  int file_lines_ = 0;
};

// Reads one row per model mesh. The row's length depends on its own #Regions and #Parameters, so
// these two are checked as soon as they are read and the lists sized from them, while the other
// checks wait until the whole row is in.
void read_model_meshes(TPROJECTREADER& r) {
  for (int i = 1; i <= MV::NModelMeshes; ++i) {
    MVC::MODELVOXELMESH& m = MV::MVMesh[static_cast<std::size_t>(i - 1)];
    r.next_row();
    const int id = r.integer();
    m.ModelID = r.integer();
    m.NRegions = r.integer();
    m.Connectivity = r.integer();
    m.ModelType = r.integer();
    m.NPar = r.integer();
    // A model mesh carries at least one region and one parameter: with none the
    // row's later columns would be read as the next fields.
    r.check_count("#Regions", m.NRegions, kMaxPerLine, 1);
    r.check_count("#Parameters", m.NPar, kMaxPerLine, 1);
    MVC::allocate_parameter_lists(m, m.NPar);
    m.Regions.assign(static_cast<std::size_t>(m.NRegions), {});
    for (MVC::MODELMESHREGION& reg : m.Regions) reg.Bounds.assign(static_cast<std::size_t>(m.NPar), {});
    for (int& t : *m.ParTypes) t = r.integer();
    for (int& c : *m.LogLin) c = r.integer();
    // The range numbers run region by region: with 2 regions and 3 parameters there are six, the
    // first three for region 1. Just the number is stored here; read_ranges fills in the minimum
    // and maximum from section 7.
    for (MVC::MODELMESHREGION& reg : m.Regions)
      for (MVC::PARBOUND& b : reg.Bounds) b.RangeID = r.integer();
    for (MVC::MODELMESHREGION& reg : m.Regions) reg.InterpolationID = r.integer();
    for (MVC::MODELMESHREGION& reg : m.Regions) {
      reg.SameRegionOnly = r.integer();
      reg.RegionSetting2 = r.integer();
    }
    m.FileName = r.text(1024);
    // The name is held as a fixed field of 1024 characters padded with blanks, so code that opens
    // or prints it has to trim it first.
    m.FileName.resize(1024, ' ');
    r.check_id(id, i);
    r.check_index("ModelID", m.ModelID, MV::NModels);
    // 1 a regular grid, 0 an unstructured mesh: no other code has a search.
    if (m.Connectivity != 0 && m.Connectivity != 1)
      r.fail("wrong setting in line " + ffmt::I(r.row_line(), 5) + ": Connectivity " +
             std::to_string(m.Connectivity) + " must be 0 or 1. Error in .vox file: " + r.name());
    for (int c : *m.LogLin) r.check_loglin(c);
    for (const MVC::MODELMESHREGION& reg : m.Regions) {
      r.check_index("InterpolationIDs", reg.InterpolationID, MV::NInterpolations);
      for (const MVC::PARBOUND& b : reg.Bounds) r.check_index("RangeIDs", b.RangeID, MV::NRanges);
    }
    m.ID = i;
    // The index was checked above. The count builds up over the rows and is right because
    // read_project_file creates the model records afresh before this section.
    ++MV::VoxelModels[static_cast<std::size_t>(m.ModelID - 1)].NMeshes;
  }
}

void read_forward_meshes(TPROJECTREADER& r, const TPROJECTHANDOVERS& h) {
  for (int i = 1; i <= MV::NForwardMeshes; ++i) {
    MVC::FORWARDVOXELMESH& f = MV::FVMesh[static_cast<std::size_t>(i - 1)];
    r.next_row();
    const int id = r.integer();
    f.Dimensionality = r.integer();
    f.ModelType = r.integer();
    f.ModelID = r.integer();
    f.NDataFiles = r.integer();
    f.FileName = r.text(1024);
    f.FileName.resize(1024, ' ');
    r.check_id(id, i);
    // 1 soundings, 2 a section, 3 a 3D transient mesh: the forward and the
    // Jacobian have no other kind.
    if (f.Dimensionality < 1 || f.Dimensionality > 3)
      r.fail("wrong setting in section " + ffmt::I(r.section(), 1) + ", line " + ffmt::I(r.row_line(), 5) +
             ": Dimensionality " + std::to_string(f.Dimensionality) +
             " must be 1, 2 or 3. Error in .vox file: " + r.name());
    r.check_index("ConnectedModelID", f.ModelID, MV::NModels);
    r.check_count("#DataFiles", f.NDataFiles, r.file_lines());
    // Just the empty records are made here; read_data_files fills them from section 8 in this same
    // order, so the sizes must not change in between.
    f.DataFiles.assign(static_cast<std::size_t>(f.NDataFiles), {});
    f.LineNos.assign(static_cast<std::size_t>(f.NDataFiles), 0);
    f.ID = i;
    // Called once the mesh's own row is checked and its ID set, so the callable can look the mesh
    // up by its number i.
    if (h.TypeForwardMesh) h.TypeForwardMesh(i);
  }
}

void read_norms(TPROJECTREADER& r) {
  for (int l = 1; l <= MV::NNorms; ++l) {
    MVC::NORMFUNCTION& n = MV::VoxelNorms[static_cast<std::size_t>(l - 1)];
    r.next_row();
    const int id = r.integer();
    n.NormType = r.integer();
    r.check_id(id, l);
    n.NormID = l;
    // The norm type decides which settings record exists, and with it how many columns follow. The
    // type therefore has to be read and accepted before any setting is taken from the row.
    if (!MVC::MVOXELNORMINIT(n))
      r.fail("wrong norm type specified in line  " + ffmt::I(r.row_line(), 5) +
             ". Error in .vox file: " + r.name());
    MVC::NORMSETTINGS& s = *n.Settings;
    if (MVC::is_rescaled_norm(s)) {
      double& divisor = static_cast<MVC::RESCALEDNORMSETTINGS&>(s).WeightDivisor;
      // Rescaled norms carry this additional column ahead of the target and Std settings. Reading
      // it later would shift the columns that follow by one.
      divisor = r.real();
      // A divisor of 0 or below would divide every weight of the norm by zero or turn its sign.
      if (!(divisor > 0.0))
        r.fail("wrong setting in line " + ffmt::I(r.row_line(), 5) + ": WeightDivisor " + real_text(divisor) +
               " must be positive. Error in .vox file: " + r.name());
    }
    for (MVC::SETTINGITEM& t : s.TargetSettings) t.Value = r.real();
    for (MVC::SETTINGITEM& t : s.StdSettings) t.Value = r.real();
    // Every setting enters the weights; a scale factor of 0 or below would zero or turn them.
    for (const MVC::SETTINGITEM& t : s.TargetSettings) r.check_real(trimmed(t.Name), t.Value);
    for (const MVC::SETTINGITEM& t : s.StdSettings)
      r.check_real(trimmed(t.Name), t.Value,
                   lower(trimmed(t.Name)) == "scale_factor" ? TPROJECTREADER::Sign::Positive
                                                            : TPROJECTREADER::Sign::Any);
    // The name closes the row and doubles as a check on the column count: if the row has a setting
    // too many or too few for its type, something other than the expected name is found here. The
    // text is lowercased before the comparison.
    const std::string given = lower(r.text(256));
    if (given != trimmed(s.Name))
      r.fail("the norm name specified in line  " + ffmt::I(r.row_line(), 5) +
             " does not correspond to the norm type. Norm type  " + ffmt::I(n.NormType, 2) +
             " corresponds to norm " + trimmed(s.Name) + ". Error in .vox file: " + r.name());
  }
}

void read_interpolations(TPROJECTREADER& r) {
  for (int m = 1; m <= MV::NInterpolations; ++m) {
    MVC::INTERPOLATIONFUNCTION& f = MV::VoxelInterpolations[static_cast<std::size_t>(m - 1)];
    r.next_row();
    const int id = r.integer();
    f.InterpolationType = r.integer();
    r.check_id(id, m);
    f.InterpolationID = m;
    if (!MVC::MVOXELINTERPOLATIONINIT(f))
      r.fail("wrong interpolatione type specified in line  " + ffmt::I(r.row_line(), 5) +
             ". Error in .vox file: " + r.name());
    // As with the norms, the settings record chosen by the type fixes the remaining columns.
    // Advanced interpolations have three more of them, in front of the weight settings; for the
    // others adv stays null and these columns are not read.
    MVC::INTERPOLATIONSETTINGS& s = *f.Settings;
    MVC::ADVANCEDINTSETTINGS* adv = MVC::is_advanced_interpolation(s)
                                        ? &static_cast<MVC::ADVANCEDINTSETTINGS&>(s)
                                        : nullptr;
    if (adv != nullptr) {
      adv->ReservedSetting = r.integer();
      adv->MaxNodes = r.integer();
      adv->SearchDistance = r.real();
    }
    for (MVC::SETTINGITEM& t : s.WeightSettings) t.Value = r.real();
    const std::string given = lower(r.text(256));
    // The window sizes (Nx, Ny, Nz) count grid lines; the orders and depths enter the weights.
    using Sign = TPROJECTREADER::Sign;
    if (adv != nullptr) {
      if (adv->MaxNodes < 1)
        r.fail("wrong setting in section 6, line " + ffmt::I(r.row_line(), 5) + ": MaxNodes " +
               std::to_string(adv->MaxNodes) + " must be positive. Error in .vox file: " + r.name());
      r.check_real("SearchDistance", adv->SearchDistance, Sign::NonNegative);
    }
    for (const MVC::SETTINGITEM& t : s.WeightSettings) {
      const std::string n = trimmed(t.Name);
      // A two-character name beginning with a capital N, such as Nx, marks a window size and must
      // be at least 1. Other weight settings need just be finite.
      r.check_real(n, t.Value, n.size() == 2 && n[0] == 'N' ? Sign::Count : Sign::Any);
    }
    if (given != trimmed(s.Name))
      r.fail("the interpolation name specified in line  " + ffmt::I(r.row_line(), 5) +
             " does not correspond to the interpolation type. Interpoltion type  " +
             ffmt::I(f.InterpolationType, 2) + " corresponds to interpolation " + trimmed(s.Name) +
             ". Error in .vox file: " + r.name());
    const std::vector<MVC::SETTINGITEM>& w = s.WeightSettings;
    if (f.InterpolationType == 21) {
      // Element 0 is not a window size and stays out of the product. Sizes of 3, 3 and 5 require
      // MaxNodes to be 45.
      const double product = w[1].Value * w[2].Value * w[3].Value;
      if (static_cast<std::int64_t>(product) != adv->MaxNodes)
        r.fail(
            "the maximum number of nodes should be Nx*Ny*Nz for interpolation type 21. Error in .vox file: " +
            r.name());
    }
    // The depth-dependent orders need 0 < depth1 < depth2.
    if ((f.InterpolationType == 22 || f.InterpolationType == 23) &&
        !(w[2].Value > 0.0 && w[3].Value > w[2].Value))
      r.fail("wrong setting in line " + ffmt::I(r.row_line(), 5) + ": depth1 " + real_text(w[2].Value) +
             " depth2 " + real_text(w[3].Value) +
             " must satisfy 0 < depth1 < depth2. Error in .vox file: " + r.name());
  }
}

// One bound of a %7 row: "default" or a real.
bool bound_value(const std::string& v, bool& is_default, double& value) {
  // The comparison is with lowercase text, which read_ranges provides. For "default" the value is
  // left as it was and the flag alone is set, so users of the bound must look at the flag first.
  if (trimmed(v) == "default") {
    is_default = true;
    return true;
  }
  is_default = false;
  ldio::ListReader one(v);
  return one.read(value) == ldio::Status::Ok;
}

void read_ranges(TPROJECTREADER& r) {
  using Sign = TPROJECTREADER::Sign;
  // Each row is handed to the parameter bounds that name its number, in whichever mesh and region
  // they are, so section 2 must have been read before. The limits are parsed once per bound that
  // uses them; a range no bound refers to has its texts read but not checked as numbers.
  for (int n = 1; n <= MV::NRanges; ++n) {
    r.next_row();
    const int id = r.integer();
    // Both columns are taken as text because either may hold the word "default" in place of a
    // number, independently of the other.
    const std::string lo = lower(r.text(50)), hi = lower(r.text(50));
    r.check_id(id, n);
    for (MVC::MODELVOXELMESH& m : MV::MVMesh)
      for (MVC::MODELMESHREGION& reg : m.Regions)
        for (std::size_t k = 0; k < reg.Bounds.size(); ++k) {
          MVC::PARBOUND& b = reg.Bounds[k];
          if (b.RangeID != n) continue;
          if (!bound_value(lo, b.MinIsDefault, b.Min) || !bound_value(hi, b.MaxIsDefault, b.Max))
            r.fail("wrong minimum/maximum value for range " + ffmt::I(n, 2) + " at line  " +
                   ffmt::I(r.row_line(), 5) + ". Error in .vox file: " + r.name());
          // A bound clamps the parameter; a logarithmic one is clamped as its logarithm.
          const Sign sign = (*m.LogLin)[k] == 0 ? Sign::Positive : Sign::Any;
          if (!b.MinIsDefault) r.check_real("MinValue", b.Min, sign);
          if (!b.MaxIsDefault) r.check_real("MaxValue", b.Max, sign);
        }
  }
}

void read_data_files(TPROJECTREADER& r) {
  // Rows are dealt out by position: with 2 files in mesh 1 and 1 in mesh 2, rows 1 and 2 go to
  // mesh 1 and row 3 to mesh 2. The same order numbers the data sets in MVOXELNORMDATA. These rows
  // have no ID column to check.
  for (MVC::FORWARDVOXELMESH& f : MV::FVMesh)
    for (MVC::DATAFILES& d : f.DataFiles) {
      r.next_row();
      d.ForwardMeshID = r.integer();
      d.ForwardMeshSubID = r.integer();
      d.DataType = r.integer();
      d.NormID = r.integer();
      d.LogLin = r.integer();
      std::string name = r.text(0);
      r.check_index("ForwardMeshID", d.ForwardMeshID, MV::NForwardMeshes);
      r.check_index("NormID", d.NormID, MV::NNorms);
      r.check_loglin(d.LogLin);
      // The three flags are switched on by the first file of their type and not switched off here,
      // so one such file among many is enough.
      if (d.DataType == 1) MDATA::Dat.HasTEM = 1;
      if (d.DataType == 9) MDATA::Dat.HasSheetTEM = true;
      if (d.DataType == 12) MDATA::Dat.HasMRS = true;
      // Relative names are read beside the project; the name keeps its case.
      if (!paths::is_absolute(name)) name = trimmed(ModelDir) + name;
      d.DataFileName = name;
      // Short names are padded to 1024 characters, and longer ones are kept whole, since cutting a
      // path would name a different file.
      if (d.DataFileName.size() < 1024) d.DataFileName.resize(1024, ' ');
    }
}

// The norm indexes of the configuration must name norms of the project.
void check_configured_norms(const TPROJECTREADER& r) {
  namespace O = OrgConValues;
  bool bad = false;
  // The loops stop at the configured number or at the end of the list, whichever comes first. The
  // tests collect into one flag, so a single index outside 1 to NNorms is enough to end the run.
  for (int k = 0; k < O::NExcludedNorms && k < static_cast<int>(O::ExcludedNorm.size()); ++k) {
    const int v = O::ExcludedNorm[static_cast<std::size_t>(k)];
    bad = bad || v < 1 || v > MV::NNorms;
  }
  if (bad)
    r.fail(
        "the excluded norm index(s) specified in the .con file exceedes the number of norms. Error in .vox "
        "file: " +
        r.name());
  for (int k = 0; k < O::NChangedNorms && k < static_cast<int>(O::ChangedNorm.size()); ++k)
    for (int v : O::ChangedNorm[static_cast<std::size_t>(k)]) bad = bad || v < 1 || v > MV::NNorms;
  if (bad)
    r.fail(
        "the changed norm index(s) specified in the .con file exceedes the number of norms. Error in .vox "
        "file: " +
        r.name());
}

}  // namespace

// Reads the sections strictly in file order, which the data also needs: section 1 sizes the
// tables, section 2 gives the parameter lists used by sections 4 and 7, section 3 makes the
// records that section 8 fills. The index checks in section 2 need just the counts, so it can
// refer to interpolations and ranges that are read later.
void read_project_file(const std::string& project_file, const TPROJECTHANDOVERS& handovers) {
  TPROJECTREADER r(trimmed(project_file));
  // %1: the counts, each table bounded by the lines the file holds.
  r.find_section(1);
  r.next_row();
  int counts[6];
  for (int& c : counts) c = r.integer();
  NIte = r.integer();
  const char* names[] = {"#Models", "#ModelMeshes", "#Interpolations", "#Norms", "#Ranges", "#ForwardMeshes"};
  // The counts are checked before any table is resized. A negative count is taken as 0 here and
  // below, giving an empty table and a section without rows.
  for (int k = 0; k < 6; ++k) r.check_count(names[k], std::max(counts[k], 0), r.file_lines());
  MV::NModels = std::max(counts[0], 0);
  // There is one constraint mesh for each model mesh, paired by number, so both take the same
  // count.
  MV::NModelMeshes = MV::NConstraintMeshes = std::max(counts[1], 0);
  MV::NInterpolations = std::max(counts[2], 0);
  MV::NNorms = std::max(counts[3], 0);
  MV::NRanges = std::max(counts[4], 0);
  MV::NForwardMeshes = std::max(counts[5], 0);
  // Clearing before resizing gives fresh records. Resizing alone would keep those of an earlier
  // project, and the NMeshes counts would go on from their old values.
  MV::VoxelModels.clear();
  MV::VoxelModels.resize(static_cast<std::size_t>(MV::NModels));
  MV::MVMesh.clear();
  MV::MVMesh.resize(static_cast<std::size_t>(MV::NModelMeshes));
  MV::CVMesh.clear();
  MV::CVMesh.resize(static_cast<std::size_t>(MV::NConstraintMeshes));
  MV::FVMesh.clear();
  MV::FVMesh.resize(static_cast<std::size_t>(MV::NForwardMeshes));
  MV::VoxelNorms.clear();
  MV::VoxelNorms.resize(static_cast<std::size_t>(MV::NNorms));
  MV::VoxelInterpolations.clear();
  MV::VoxelInterpolations.resize(static_cast<std::size_t>(MV::NInterpolations));
  check_configured_norms(r);

  r.find_section(2);
  read_model_meshes(r);
  // Runs after the last model mesh row, when the NMeshes counts are final, and before the first
  // forward mesh is read and typed.
  if (handovers.BindModels) handovers.BindModels();
  r.find_section(3);
  read_forward_meshes(r, handovers);
  r.find_section(4);
  for (int i = 1; i <= MV::NConstraintMeshes; ++i) {
    MVC::CONSTRAINTVOXELMESH& c = MV::CVMesh[static_cast<std::size_t>(i - 1)];
    r.next_row();
    const int id = r.integer();
    c.FileName = r.text(1024);
    c.FileName.resize(1024, ' ');
    r.check_id(id, i);
    c.ID = i;
    c.NPar = MV::MVMesh[static_cast<std::size_t>(i - 1)].NPar;
    // Constraint mesh i uses the parameter lists of model mesh i, so its own row holds no more
    // than an ID and a file name.
    MVC::share_parameter_lists(c, MV::MVMesh[static_cast<std::size_t>(i - 1)]);
  }
  r.find_section(5);
  read_norms(r);
  r.find_section(6);
  read_interpolations(r);
  r.find_section(7);
  read_ranges(r);
  r.find_section(8);
  read_data_files(r);
}

}  // namespace MVOXELINPUTOUTPUT
