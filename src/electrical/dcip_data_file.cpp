// DC/IP data file reader: header, IP waves, data lines and their DC/IP links.
#include "electrical/dcip_data_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>

#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "electrical/electrical_data_file_internal.hpp"
#include "electrical/global_ids.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace MIPPROCEDURES {
// Electrode depths by global datum row, columns A, M, N, B. READDATUMINLINE fills it for source
// types 24 and 274 and enlarges it first where needed.
model_arrays::ColMajor<double, 2> ElectrodeZ;
}

namespace {

using tem_data_file::nint;
using tem_data_file::num;
using namespace dcip_code;

constexpr const char* kKind = ". DCIP data file: ";
constexpr std::size_t kMessageCut = 256;
constexpr std::size_t kLabelWidth = 4096;
constexpr std::size_t kHeaderWidth = 256;
constexpr std::size_t kWaveLineWidth = 2048;
constexpr std::size_t kFileNameCut = 255;
constexpr std::size_t kDataLineWidth = 256;

using namespace electrical_data_file;  // SetPar rows and distance constants

bool accepted_wave_type(int t) {
  constexpr std::array<int, 9> kTypes = {1, 2, 4, 11, 12, 21, 22, 41, 42};
  return std::find(kTypes.begin(), kTypes.end(), t) != kTypes.end();
}

// ---------------------------------------------------------------- waves

void derive_times(MDATA::TIPWAVE& w) {
  // Each subwave starts when the on and off times of the one before have passed. On/off times of
  // 2, 2 and 4, 4 give starts 0 and 4 and an end time of 12, unless the window starts later.
  // SubWaves must not be empty, which the count check in READIPWAVES ensures.
  auto& s = w.SubWaves;
  s[0].StartTime = 0.0;
  w.EndTime = std::max(w.WindowStart, s[0].OnTime + s[0].OffTime);
  w.MaxOnTime = w.MinOnTime = s[0].OnTime;
  for (std::size_t k = 1; k < s.size(); ++k) {
    s[k].StartTime = s[k - 1].StartTime + s[k - 1].OnTime + s[k - 1].OffTime;
    w.EndTime = std::max(w.EndTime, s[k].StartTime + s[k].OnTime + s[k].OffTime);
    w.MaxOnTime = std::max(w.MaxOnTime, s[k].OnTime);
    w.MinOnTime = std::min(w.MinOnTime, s[k].OnTime);
  }
}

// ---------------------------------------------------------------- data lines

// Reads n reals; the status of the first one that is not read.
ldio::Status read_reals(ldio::ListReader& r, std::size_t n, double* v) {
  for (std::size_t k = 0; k < n; ++k) {
    const ldio::Status s = r.read(v[k]);
    if (s != ldio::Status::Ok) return s;
  }
  return ldio::Status::Ok;
}
// Result code of a failed read: a bad value, or too few values.
int code_of(ldio::Status s) { return s == ldio::Status::Bad ? kUnreadable : kEndOfData; }

// Number of reals before the gate time on a line of source type `stype`.
std::size_t leading_values(int stype) {
  // The counts are the coordinates plus datum and standard deviation, and for IP types three more
  // numbers (DC line, filter, wave): 274 has 12 + 2 + 3 = 17, 273 has 8 + 2 + 3 = 13.
  switch (stype) {
    case 22: return 6;
    case 24: return 14;
    case 273: return 13;
    case 274: return 17;
    default: return 9;  // 272, 275
  }
}

void grow_electrode_z() {
  auto& z = MIPPROCEDURES::ElectrodeZ;
  // Called for each buried datum, so it returns at once unless NMaxData has outgrown this table.
  // Rows already read are carried over to the larger one.
  if (z.extent(0) >= MEMINV::NMaxData) return;
  model_arrays::ColMajor<double, 2> grown;
  grown.assign({MEMINV::NMaxData, 4});
  for (int c = 1; c <= 4; ++c)
    for (int r = 1; r <= z.extent(0); ++r) grown(r, c) = z(r, c);
  z = std::move(grown);
}

// y stays 0 for source types that give only positions along a line.
struct Electrode {
  double x = 0, y = 0, z = 0;
};
double horizontal(const Electrode& a, const Electrode& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

// ---------------------------------------------------------------- READIPWAVES

void READIPWAVES(ldio::LineReader& unit, int Set, std::string_view DataFile, int& Line) {
  const std::string name = trimmed(DataFile.substr(0, std::min(DataFile.size(), kFileNameCut)));
  // Line is captured by reference, so a message names the line being read when the failure occurs.
  auto fail = [&](const char* text) {
    MERROR::FATALEXIT(std::string(text) + num(Line, 2) + ", Data file: " + name, 1);
  };
  MDATA::TIPWAVESET& ws = MDATA::Dat.IPWaveSet[static_cast<std::size_t>(Set - 1)];
  ws = MDATA::TIPWAVESET{};
  std::string line;

  // Line advances before each read, so on return it is the number of the last wave line and the
  // caller can go on counting from it.
  ++Line;
  int nwaves = 0;
  const char* kBadCount = "Error in reading the number of waves, line: ";
  if (!unit.next(line, kWaveLineWidth)) fail(kBadCount);
  if (ldio::ListReader(line).read(nwaves) != ldio::Status::Ok || nwaves < 0) fail(kBadCount);
  // A count of 0 still stores one default wave, so that data lines can refer to wave 1.
  if (nwaves == 0) {
    ws.NWaves = 1;
    ws.Waves.assign(1, MDATA::TIPWAVE{});
    return;
  }
  ws.NWaves = nwaves;
  // Waves are appended as their lines are read, so a count larger than the
  // file never sizes a table.
  const char* kBadType = "Error in reading the wave type, line: ";
  for (int w = 1; w <= nwaves; ++w) {
    ++Line;
    MDATA::TIPWAVE wave;
    if (!unit.next(line, kWaveLineWidth)) fail(kBadType);
    ldio::ListReader r(line);
    if (r.read(wave.WaveType) != ldio::Status::Ok) fail(kBadType);
    // A wave of type 0 has nothing more read from its line and keeps its default fields.
    if (wave.WaveType != 0) {
      if (!accepted_wave_type(wave.WaveType) || r.read(wave.NSubWaves) != ldio::Status::Ok) fail(kBadType);
      if (wave.NSubWaves < 1) fail("Error in reading the number of subwaves, line: ");
      std::array<double, 2> window{};
      // A time or amplitude that is not finite counts as unreadable.
      const bool ok = read_reals(r, 2, window.data()) == ldio::Status::Ok && value_checks::all_finite(window);
      if (ok) {
        wave.WindowStart = window[0];
        wave.WindowEnd = window[1];
      }
      for (int k = 0; ok && k < wave.NSubWaves; ++k) {
        std::array<double, 3> v{};
        if (read_reals(r, 3, v.data()) != ldio::Status::Ok || !value_checks::all_finite(v)) break;
        wave.SubWaves.push_back({v[0], v[1], 0.0, v[2]});
      }
      // An unreadable window or subwave leaves the list short, so this one test catches both. As
      // NSubWaves is at least 1, derive_times then gets a non-empty list.
      if (static_cast<int>(wave.SubWaves.size()) != wave.NSubWaves)
        fail("Error in reading the wave form, line: ");
      derive_times(wave);
    }
    ws.Waves.push_back(std::move(wave));
  }
}

// ---------------------------------------------------------------- READDATUMINLINE

void READDATUMINLINE(ldio::LineReader& unit, int Set, int DataLine, int Datum, int& DCCount, int& /*IPCount*/,
                     int& NRemoved, bool& DCFlag, std::vector<int>& DCPosition, int& Code, bool ModelG,
                     std::vector<double>& GOpen, std::vector<double>& GClose) {
  auto& dat = MDATA::Dat;
  auto& t = MEMINV::DataTable;
  const int d = Datum;
  std::string line;
  // This result stands for the end of the file and for a blank line, both of which end the data.
  Code = kEndOfData;
  if (!unit.next(line, kDataLineWidth)) return;
  TRIM(line);
  if (ldio::blank_line(line)) return;
  const int stype = nint(dat.SetPar(kSType, Set));

  // 1. Removed datum or comment.
  if (line[0] == '%') {
    std::array<double, 14> v{};
    // Text after % counts as a removed datum only if it starts with as many numbers as this test
    // asks for: 9 while DC data are read, 10 afterwards, and 4 more for type 275. Otherwise it is
    // a comment. The difference matters because a removed datum keeps its place in the line
    // numbering and a comment does not.
    const std::size_t n = (DCFlag ? 9u : 10u) + (stype == 275 ? 4u : 0u);
    ldio::ListReader r(std::string_view(line).substr(1, 255));
    if (read_reals(r, n, v.data()) == ldio::Status::Ok) {
      ++NRemoved;
      Code = kRemoved;
    } else {
      Code = kComment;
    }
    return;
  }

  // 2. The leading values.
  const bool is2d = electrical_data_file::model_is_2d(Set);
  const bool ip_type = stype >= 272 && stype <= 275;
  std::array<double, 17> v{};
  ldio::ListReader r(line);
  if (const ldio::Status s = read_reals(r, leading_values(stype), v.data()); s != ldio::Status::Ok) {
    Code = code_of(s);
    return;
  }
  std::array<Electrode, 4> e;
  std::size_t next = 0;
  switch (stype) {
    case 273:
      for (auto& p : e) p.x = v[next++], p.y = v[next++];
      break;
    case 24:
    case 274:
      for (auto& p : e) p.x = v[next++], p.y = v[next++], p.z = v[next++];
      // Depths are kept positive down for the layered forwards, so z of type 274 changes sign
      // here. Type 24 and 2D models keep the sign of the file.
      if (stype == 274 && !is2d)
        for (auto& p : e) p.z = -p.z;
      break;
    default:  // 22, 272, 275
      for (auto& p : e) p.x = v[next++];
      break;
  }
  t(d, 2) = v[next];
  t(d, 3) = v[next + 1];
  if (ip_type) {
    t(d, 11) = v[next + 2];
    t(d, 12) = v[next + 3];
    t(d, 13) = v[next + 4];
  } else {
    // This counter rises from one stored datum to the next, so a pure DC file does not trigger the
    // switch to IP in step 4.
    t(d, 11) = DataLine;
  }
  if (stype == 22 || stype == 275)
    for (int k = 0; k < 4; ++k) t(d, 4 + k) = e[static_cast<std::size_t>(k)].x;

  // 3. Checks.
  if (!value_checks::all_finite(std::span(v).first(next + 2))) {
    Code = kNotFinite;
    return;
  }
  if (!(t(d, 3) > 0.0)) {
    Code = kBadSTD;
    return;
  }
  if (ip_type) {
    const int filter = nint(t(d, 12)), wave = nint(t(d, 13));
    // Filter 1 is accepted even when the set defines no filter.
    if (filter < 1 || filter > std::max(dat.FilterSet[static_cast<std::size_t>(Set - 1)].NFilters, 1)) {
      Code = kBadFilterID;
      return;
    }
    if (wave < 1 || wave > dat.IPWaveSet[static_cast<std::size_t>(Set - 1)].NWaves) {
      Code = kBadWaveID;
      return;
    }
  }

  // 4. DC or IP.
  const int p = d - dat.NDataT;
  if (DCFlag) {
    // DC data come first, with rising numbers in column 11; the first number that fails to rise
    // starts the IP data. With 1, 2, 3, 1 the fourth datum is IP. DCCount runs one ahead while DC
    // data are read, so it is lowered here to the true count.
    const double prev = p > 1 ? t(d - 1, 11) : 0.0, own = t(d, 11);
    if (!(p == 1 || prev < own || std::isnan(prev) || std::isnan(own))) {
      DCFlag = false;
      --DCCount;
    }
  }
  if (DCFlag) {
    if (stype == 275) {  // two skipped gate values with ModelG, then the electrode numbers
      std::array<double, 2> skip{};
      if (ModelG) {
        if (const ldio::Status s = read_reals(r, 2, skip.data()); s != ldio::Status::Ok) {
          Code = code_of(s);
          return;
        }
      }
    }
    // Time 0 marks the row as DC. First gate 0 with last gate -1 means that no gate is linked yet,
    // the pair that complete_ranges looks for.
    t(d, 1) = 0.0;
    t(d, 9) = 0.0;
    t(d, 10) = -1.0;
    // DCPosition maps a data line number to the position of its DC datum in the set; 0 stays for
    // lines without one, such as a removed datum.
    if (DataLine >= static_cast<int>(DCPosition.size()))
      DCPosition.resize(static_cast<std::size_t>(DataLine) + 1, 0);
    DCPosition[static_cast<std::size_t>(DataLine)] = p;
  } else {
    const int rl = nint(t(d, 11));
    // Row NDataT + DCCount is the last DC datum, so its column 11 is the highest number an IP line
    // may name.
    const int last = nint(t(dat.NDataT + DCCount, 11));
    if (rl < 1 || rl > last) {
      Code = kBadRhoaLine;
      return;
    }
    // A line beyond the map never held a DC datum.
    const int pos = rl < static_cast<int>(DCPosition.size()) ? DCPosition[static_cast<std::size_t>(rl)] : 0;
    // From here column 11 holds the position of the DC datum in the set, not its line number. With
    // DC data 1 and 3 kept and 2 removed, an IP line naming 3 gets 2; one naming 2 gets 0 and is
    // dropped along with its DC datum.
    t(d, 11) = pos;
    if (pos == 0) {
      ++NRemoved;
      Code = kRemoved;
      return;
    }
    // 5. Gate time and model gate.
    double tt = 0.0;
    if (const ldio::Status s = r.read(tt); s != ldio::Status::Ok) {
      Code = code_of(s);
      return;
    }
    t(d, 1) = tt;
    if (!value_checks::finite_positive(tt)) {
      Code = kBadTime;
      return;
    }
    double lo = tt, hi = tt;
    if (ModelG) {
      std::array<double, 2> g{};
      if (const ldio::Status s = read_reals(r, 2, g.data()); s != ldio::Status::Ok) {
        Code = code_of(s);
        return;
      }
      // Gates are indexed by position in the set, so the entries of DC data are filled with 0 and
      // the vectors stay in step with the data rows.
      const auto at = static_cast<std::size_t>(p - 1);
      if (GOpen.size() <= at) GOpen.resize(at + 1, 0.0);
      if (GClose.size() <= at) GClose.resize(at + 1, 0.0);
      GOpen[at] = g[0];
      GClose[at] = g[1];
      if (!value_checks::finite_positive(g[0]) || !value_checks::finite_positive(g[1])) {
        Code = kBadTime;
        return;
      }
      if (!(g[0] < tt)) {
        Code = kGateOpensLate;
        return;
      }
      if (!(tt < g[1] && g[0] < g[1])) {
        Code = kGateClosesEarly;
        return;
      }
      // With finite gates the time range of the set must reach from gate opening to closing, not
      // just to the gate time.
      lo = g[0];
      hi = g[1];
    }
    dat.SetPar(kTimeMin, Set) = std::min(dat.SetPar(kTimeMin, Set), lo);
    dat.SetPar(kTimeMax, Set) = std::max(dat.SetPar(kTimeMax, Set), hi);
  }
  if (stype == 275) {  // the electrode numbers follow the time and gate values
    std::array<int, 4> idx{};
    for (int& k : idx) {
      if (const ldio::Status s = r.read(k); s != ldio::Status::Ok) {
        Code = code_of(s);
        return;
      }
    }
    // For type 275 the electrode numbers replace the coordinates stored in these columns in step
    // 2.
    for (int k = 0; k < 4; ++k) t(d, 4 + k) = idx[static_cast<std::size_t>(k)];
  }
  if (!DCFlag) {
    // 6. Link to the DC datum: a new run of IP data, or the current run goes on.
    const int g = nint(t(d, 11)) + dat.NDataT;
    // A new run starts when the row above names another DC datum or is itself DC (time 0). If rows
    // 3 and 4 are gates of the DC datum in row 2, that row gets 3 in column 9 and 4 in column 10.
    // The gates of one DC datum must stand on consecutive lines, since the two columns hold a
    // single range.
    if (nint(t(d, 11)) != nint(t(d - 1, 11)) || t(d - 1, 1) == 0.0) t(g, 9) = d;
    t(g, 10) = d;
  }

  // 7. Geometry.
  const auto [a, m, n, b] = e;
  switch (stype) {
    case 272:
      // A 2D model needs the positions themselves; a layered one needs only distances, stored in
      // the order AM, BM, AN, BN.
      if (is2d) {
        for (int k = 0; k < 4; ++k) t(d, 4 + k) = e[static_cast<std::size_t>(k)].x;
      } else {
        t(d, 4) = std::fabs(a.x - m.x);
        t(d, 5) = std::fabs(m.x - b.x);
        t(d, 6) = std::fabs(a.x - n.x);
        t(d, 7) = std::fabs(n.x - b.x);
      }
      break;
    case 273:
      t(d, 4) = horizontal(a, m);
      t(d, 5) = horizontal(m, b);
      t(d, 6) = horizontal(a, n);
      t(d, 7) = horizontal(n, b);
      break;
    case 24:
    case 274: {
      if (is2d) {
        for (int k = 0; k < 4; ++k) t(d, 4 + k) = e[static_cast<std::size_t>(k)].x;
      } else {
        // Electrodes straight above one another are at horizontal distance 0, which has no place
        // on a logarithmic radius lattice, so kMinHorizontal replaces it.
        const std::array<double, 4> h = {horizontal(a, m), horizontal(m, b), horizontal(a, n),
                                         horizontal(n, b)};
        for (int k = 0; k < 4; ++k)
          t(d, 4 + k) = h[static_cast<std::size_t>(k)] == 0.0 ? kMinHorizontal
                                                              : h[static_cast<std::size_t>(k)];
      }
      grow_electrode_z();
      for (int k = 0; k < 4; ++k) MIPPROCEDURES::ElectrodeZ(d, k + 1) = e[static_cast<std::size_t>(k)].z;
      break;
    }
    default: break;
  }

  // A null array (an infinite geometric factor) on the surface.
  if (!is2d && (stype == 272 || stype == 273) &&
      electrical_data_file::null_array({t(d, 4), t(d, 5), t(d, 6), t(d, 7)})) {
    Code = kNullArray;
    return;
  }

  // 8. Distance extremes.
  if (!is2d) {
    // The maximum leaves out electrodes at infinity, which would otherwise stretch the range of
    // distances to be tabulated.
    double& dmin = dat.SetPar(kDistMin, Set);
    double& dmax = dat.SetPar(kDistMax, Set);
    for (int c = 4; c <= 7; ++c) {
      dmin = std::min(dmin, t(d, c));
      if (t(d, c) < kInfinite) dmax = std::max(dmax, t(d, c));
    }
  }
  MEMINV::DataFileLine[static_cast<std::size_t>(d - 1)] = unit.line_number();
  Code = kStored;
}

// ---------------------------------------------------------------- READDCIPDATAFILE

namespace {

// Reads one file in a fixed order: header, data, complete_ranges, summary, store_gates. Each step
// relies on counts or flags left by those before it. The line reader and the file name are held by
// reference and must outlive the object.
class DcipReader {
 public:
  DcipReader(ldio::LineReader& unit, int set, const std::string& file)
      : unit_(unit), set_(set), file_(file) {}
  void header();
  void data();
  void complete_ranges();
  void summary() const;
  void store_gates();

 private:
  [[noreturn]] void fail(const std::string& m) const {
    electrical_data_file::fail(m, kKind, file_, kMessageCut);
  }
  double& row(int r) { return MDATA::Dat.SetPar(r, set_); }
  void filters();
  void model_gate();
  void warn_if_more(int line);

  ldio::LineReader& unit_;
  int set_;
  const std::string& file_;
  int stype_ = 0;
  int line_ = 0;  // number of the last file line read
  bool modelg_ = false;
  // While DC lines are read, dccount_ is the position of the next DC datum, hence the start at 1;
  // it becomes the true count at the first IP line or in complete_ranges.
  int dccount_ = 1, ipcount_ = 0, removed_ = 0, nd_ = 0;
  std::vector<double> gopen_, gclose_;
};

void DcipReader::header() {
  auto& dat = MDATA::Dat;
  std::string line;
  if (!unit_.next(line, kLabelWidth)) fail("Error reading label line");
  line.resize(kLabelWidth, ' ');
  dat.DataSet[static_cast<std::size_t>(set_ - 1)].Label = line;

  std::array<int*, 1> st{&stype_};
  if (unit_.read_list<int>(st) != ldio::Status::Ok) fail("Error reading source type");
  const int dtype = dat.DataSet[static_cast<std::size_t>(set_ - 1)].DType;
  const std::string read = "Read Source type = " + num(stype_, 3);
  if (dtype == MDATA::kDTypeDCIP && (stype_ < 272 || stype_ > 275))
    fail(read + ". ST must be comprised within 272:275 for DCIP data");
  if (dtype == MDATA::kDTypeDC && stype_ != 22 && stype_ != 24)
    fail(read + ". ST must be 22 or 24 for DC data");
  if (stype_ == 273 && electrical_data_file::model_is_2d(set_))
    fail(read + ". ST 273 is not supported for 2D DCIP data");
  row(kSType) = stype_;

  // Values left out by a "/" keep a code that every check refuses.
  int tin = -1, tout = -1, tinv = -1;
  std::array<int*, 3> codes{&tin, &tout, &tinv};
  if (unit_.read_list<int>(codes) != ldio::Status::Ok) fail("Error reading data transform parameters");
  if (tin != 0 && tin != 1) fail("Input data transform # must be 0 or 1");
  if (tout != 0 && tout != 1) fail("Output data transform # must be 0 or 1");
  if (tinv != 0 && tinv != 1) fail("Inversion data transform # must be 0 or 1");
  row(kTransIn) = tin;
  row(kTransOut) = tout;
  row(kTransInv) = tinv;
  row(kMidPoint) = 1;
  line_ = unit_.line_number();

  // DC files go straight from the transform codes to the data. For IP types the three parts must
  // be read in this order, each leaving line_ at the last line it used.
  if (stype_ != 22 && stype_ != 24) {
    filters();
    READIPWAVES(unit_, set_, file_, line_);
    model_gate();
  }
  // The extremes start the wrong way round, so that the first datum sets both ends.
  row(kDistMin) = 1e200;
  row(kDistMax) = 1e-200;
  row(kTimeMin) = 1e200;
  row(kTimeMax) = 1e-200;
}

void DcipReader::filters() {
  const int count_line = line_ + 1;
  electrical_data_file::filter_count_line(unit_, kHeaderWidth, [&](bool bad_count) {
    if (bad_count) fail("Error in filter definition in line " + num(count_line, 3));
    fail("Front Gate Filter definition , as in TEM files, is forbidden in DCIP (line " + num(count_line, 0) +
         ")");
  });
  READTEMFILTERS(unit_, set_, file_);
  line_ = unit_.line_number();
  const MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[static_cast<std::size_t>(set_ - 1)];
  // A cut-off frequency must be finite and positive, while a high-pass order of 0 is allowed.
  for (std::size_t k = 0; k < fs.Filters.size(); ++k) {
    const std::string def = "Error in filter def # " + num(static_cast<long>(k) + 1, 3);
    const MDATA::TINSTRUMENTFILTERSET& f = fs.Filters[k];
    for (double fc : f.LowPassFreq)
      if (!value_checks::finite_positive(fc)) fail(def + ". Zero or negative cut off freq.");
    for (std::size_t i = 0; i < f.HighPassFreq.size(); ++i) {
      if (f.HighPassOrder[i] < 0.0) fail(def + ". Filter order must be >=0");
      if (!value_checks::finite_positive(f.HighPassFreq[i])) fail(def + ". Zero or negative cut off freq.");
    }
  }
}

void DcipReader::model_gate() {
  const int at = line_ + 1;
  int flag = 0;
  std::array<int*, 1> target{&flag};
  if (unit_.read_list<int>(target) != ldio::Status::Ok)
    fail("Error in ModelGate definition in line " + num(at, 3));
  if (flag != 0 && flag != 1) fail("Error in ModelG label in line" + num(at, 4) + "it must be 0 or 1");
  modelg_ = flag == 1;
  MDATA::Dat.GateSet[static_cast<std::size_t>(set_ - 1)].FiniteGates = modelg_;
  line_ = unit_.line_number();
}

// A line with too few values ends the data; the lines after it are not read.
// Says so when any of them holds something.
void DcipReader::warn_if_more(int line) {
  std::string text;
  // Reading stops at the first line that holds something, so the warning is written at most once.
  while (unit_.next(text, kDataLineWidth)) {
    if (ldio::blank_line(text)) continue;
    units::write_line(MERROR::LogUnit, "-> WARNING: too few values at line " + num(line, 5) +
                                           ", later lines ignored" + kKind + file_);
    return;
  }
}

void DcipReader::data() {
  auto& dat = MDATA::Dat;
  const int header = line_;
  int offset = 0;
  bool dcflag = true;
  int i = dat.NDataT + 1;
  std::vector<int> position;
  while (true) {
    // The row must exist before the read, because READDATUMINLINE writes into it before its checks
    // are done. A removed line does not advance i, so its row is used again.
    electrical_data_file::reserve_row(i);
    const int L = line_ + 1;
    int code = kStored;
    READDATUMINLINE(unit_, set_, L - header + offset, i, dccount_, ipcount_, removed_, dcflag, position, code,
                    modelg_, gopen_, gclose_);
    // At the end of the file the line number does not move, and there is then no last line to look
    // at again.
    const bool read_line = unit_.line_number() == L;
    line_ = unit_.line_number();
    const std::string at = "Error reading data line " + num(L, 3);
    switch (code) {
      case kStored:
        if (dcflag) ++dccount_;
        else ++ipcount_;
        ++i;
        break;
      case kUnreadable: fail(at);
      case kBadRhoaLine: fail(at + ", RhoaLine does not correspond to any resistivity line");
      case kBadFilterID: fail(at + ", FilterID does not match the number of filters");
      case kBadWaveID: fail(at + ", WaveID does not match the number of waves");
      case kGateOpensLate: fail(at + ", GOpen >= t");
      case kGateClosesEarly: fail(at + ", GClose =< t/GOpen");
      case kBadSTD: fail(at + ", negative STD found");
      case kNotFinite: fail(at + ", electrode positions, datum and STD must be finite numbers");
      case kBadTime: fail(at + ", gate times must be finite numbers larger than 0");
      case kNullArray:
        fail(at + ", electrodes M and N lie on one equipotential of A and B (an infinite geometric factor)");
      case kComment: --offset; break;
      case kRemoved: break;
      default: {  // end of the data
        // The line that ended the data is read once more: a blank one is a normal end, one with
        // text had too few values.
        if (read_line) {
          std::string ended;
          unit_.back();
          unit_.next(ended, kDataLineWidth);
          if (!ldio::blank_line(ended)) warn_if_more(L);
        }
        nd_ = i - 1 - dat.NDataT;
        return;
      }
    }
  }
}

void DcipReader::complete_ranges() {
  auto& dat = MDATA::Dat;
  MDATA::TDATASET& h = dat.DataSet[static_cast<std::size_t>(set_ - 1)];
  const int n0 = dat.NDataT;
  h.NData = nd_;
  h.IDataFirst = n0 + 1;
  h.IDataLast = n0 + nd_;
  if (nd_ == 0) {
    dccount_ = 0;
    return;
  }
  auto& t = MEMINV::DataTable;
  auto F = [&](int m) -> double& { return t(n0 + m, 9); };
  auto E = [&](int m) -> double& { return t(n0 + m, 10); };
  // A DC datum without gates gets an empty range: the first gate of the datum above and a last
  // gate one less, so a loop over its gates runs zero times. The rows must be taken upwards, as
  // each copies from the one before.
  auto fill = [&](int from, int to) {
    for (int m = from; m <= to; ++m)
      if (nint(F(m)) == 0 && nint(E(m)) == -1) {
        F(m) = F(m - 1);
        E(m) = F(m - 1) - 1;
      }
  };
  // No IP line was met, so dccount_ is still one ahead. Five DC data give 6, corrected to 5, and
  // the first row gets the range n0 + 6 to n0 + 5. Column 9 matters even without gates: the data
  // conversion takes the first row's value minus 1 as the last DC row.
  if (dccount_ > nd_) {
    dccount_ = nd_;
    F(1) = n0 + nd_ + 1;
    E(1) = n0 + nd_;
    fill(2, nd_);
    return;
  }
  int k = 1;
  while (k <= dccount_ && nint(F(k)) == 0) ++k;
  if (k > dccount_) return;
  // Data ahead of the first one with gates get an empty range at its start: if datum 2 has gates
  // from row 4, datum 1 gets 4 to 3.
  for (int m = 1; m < k; ++m) {
    F(m) = F(k);
    E(m) = F(k) - 1;
  }
  fill(k + 1, dccount_);
}

// Must follow complete_ranges, which corrects dccount_ for files without IP data.
void DcipReader::summary() const {
  const auto& dat = MDATA::Dat;
  auto line = [](const std::string& text) { units::write_line(MERROR::LogUnit, "  " + text); };
  auto code = [&](int r) { return num(nint(dat.SetPar(r, set_)), 5); };
  line("DC-IP data");
  line("Num. of DC data in DSet   :" + num(dccount_, 5));
  line("Num. of IP data in DSet   :" + num(ipcount_, 5));
  line("Num. both DC & IP data    :" + num(nd_, 5));
  line("Num. of data removed by % :" + num(removed_, 5));
  line("Source type               :" + num(stype_, 5));
  line("Input data transform      :" + code(kTransIn));
  line("Output data transform     :" + code(kTransOut));
  line("Inversion data transform  :" + code(kTransInv));
}

void DcipReader::store_gates() {
  if (!modelg_) return;
  MDATA::TGATESET& g = MDATA::Dat.GateSet[static_cast<std::size_t>(set_ - 1)];
  const auto n = static_cast<std::size_t>(nd_);
  // The vectors reach only to the last IP datum stored, so they are brought to exactly one entry
  // per datum.
  gopen_.resize(n, 0.0);
  gclose_.resize(n, 0.0);
  g.GateOpen.assign(gopen_.begin(), gopen_.begin() + static_cast<std::ptrdiff_t>(n));
  g.GateClose.assign(gclose_.begin(), gclose_.begin() + static_cast<std::ptrdiff_t>(n));
  g.GateOpenIdx.assign(n, 0);
  g.GateCloseIdx.assign(n, 0);
}

}  // namespace

// The inner block closes the file before the global ids are computed. NDataT is read but not
// advanced here, so the rows of a next set follow these only once NDataT has been raised.
void READDCIPDATAFILE(int Set) {
  const MDATA::TDATASET& h = MDATA::Dat.DataSet[static_cast<std::size_t>(Set - 1)];
  const std::string file = trimmed(h.DataFile);
  units::write_line(MERROR::LogUnit, "Reading DCP data file       :" + file);
  {
    ldio::LineReader unit(file);
    if (!unit.is_open()) electrical_data_file::fail("Error open file", kKind, file, kMessageCut);
    DcipReader reader(unit, Set, file);
    reader.header();
    reader.data();
    reader.complete_ranges();
    reader.summary();
    reader.store_gates();
  }
  if (h.DType == MDATA::kDTypeDCIP) COMPUTEGLOBALWAVEFILTERIDS(Set);
}
