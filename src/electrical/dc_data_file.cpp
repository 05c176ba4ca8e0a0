// DC data file reader and the potential / apparent resistivity conversion.
#include "electrical/dc_data_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "driver/line_reader.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "electrical/electrical_data_file_internal.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using electrical_data_file::fail;
using tem_data_file::nint;
using tem_data_file::num;

constexpr const char* kKind = ". DC data file: ";
constexpr std::size_t kLabelWidth = 4096;
constexpr std::size_t kDataLineWidth = 256;

using namespace electrical_data_file;  // SetPar rows and distance constants
// Applied twice: to point pairs within one data line in store(), and to the whole set's distance
// range at the end of READDCPDATAFILE.
constexpr double kMinDistance = 1e-4;  // electrodes closer than this coincide
constexpr double kMaxSpacing = 2e5;    // largest AB/2 or 2a of a Schlumberger or Wenner set (m)
constexpr double kPi = 3.141592653589793;

// Number of values on a data line of each source type 20..26.
constexpr std::array<int, 7> kLineValues = {3, 3, 6, 10, 14, 6, 10};

// Electrode position with z up. Coordinates a source type does not give stay 0, so the same
// distance functions serve the types: for type 22, horizontal() reduces to the difference in x.
struct Point {
  double x = 0, y = 0, z = 0;
};
double norm(double a, double b) { return std::sqrt(a * a + b * b); }
double horizontal(const Point& a, const Point& b) { return norm(a.x - b.x, a.y - b.y); }
double along_axis(const Point& a, const Point& b) { return std::fabs(a.z - b.z); }
double spatial(const Point& a, const Point& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Reads one set in two steps. header() must run first: it leaves the source type that sets the
// number of values per line and the layout store() uses, the mid-point choice, and the start
// values of the distance range. data() then passes each kept line through store() into DataTable.
// A bad value ends the run through fail(), so no caller handles a half-read set.
class DcpReader {
 public:
  DcpReader(ldio::LineReader& unit, int set, std::string_view file) : unit_(unit), set_(set), file_(file) {}

  void header();
  // Reads the data lines; returns the line that ended them ("" at the end of the file).
  std::string data();
  int removed() const { return removed_; }

 private:
  [[noreturn]] void fail(const std::string& m) const { electrical_data_file::fail(m, kKind, file_); }
  // A reference into the global set table, so writing through it changes Dat at once. Set numbers
  // count from 1 here, while DataSet is indexed with set - 1.
  double& row(int r) { return MDATA::Dat.SetPar(r, set_); }
  void store(int i, const double* v, int at);

  ldio::LineReader& unit_;
  int set_;
  // A view only: the string it refers to must outlive the reader, as the local one in
  // READDCPDATAFILE does.
  std::string_view file_;
  int stype_ = 0;
  int midpoint_ = 0;
  int removed_ = 0;
};

void DcpReader::header() {
  std::string line;
  if (!unit_.next(line, kLabelWidth)) fail("Error reading label line");
  line.resize(kLabelWidth, ' ');
  MDATA::Dat.DataSet[set_ - 1].Label = line;

  std::array<int*, 1> st{&stype_};
  if (unit_.read_list<int>(st) != ldio::Status::Ok) fail("Error reading source type");
  if (stype_ < 20 || stype_ > 26) fail("Source type # not defined");
  row(kSType) = stype_;

  // Values left out by a "/" keep a code that every check refuses.
  int tin = -1, tout = -1, tinv = -1;
  midpoint_ = -1;
  std::array<int*, 4> codes{&tin, &tout, &tinv, &midpoint_};
  if (unit_.read_list<int>(codes) != ldio::Status::Ok) fail("Error reading data transform parameters");
  if (tin != 0 && tin != 1) fail("Input data transform # must be 0 or 1");
  if (tout != 0 && tout != 1) fail("Output data transform # must be 0 or 1");
  if (tinv != 0 && tinv != 1) fail("Inversion data transform # must be 0 or 1");
  if (midpoint_ < 1 || midpoint_ > 4) fail("Mid-point must be must be between 1 or 4");
  row(kTransIn) = tin;
  row(kTransOut) = tout;
  row(kTransInv) = tinv;
  row(kMidPoint) = midpoint_;
  // Start values beyond real distances, so the first datum replaces both. A set without data keeps
  // them, which the final check in READDCPDATAFILE has to allow for.
  row(kDistMin) = 1e200;
  row(kDistMax) = 1e-200;
}

// Columns 1 and 4..11 of datum row i from the line's values v, and the set's
// distance range.
void DcpReader::store(int i, const double* v, int at) {
  auto& t = MEMINV::DataTable;
  double& dmin = row(kDistMin);
  double& dmax = row(kDistMax);
  if (stype_ == 20 || stype_ == 21) {
    const double d = v[0];
    // The transform's radius table reaches some 300 km: the largest electrode
    // distance (AB/2, or 2a of a Wenner array) is held to 200 km.
    if ((stype_ == 21 ? 2 * d : d) > kMaxSpacing)
      fail(value_checks::above(
          "The largest electrode distance " + value_checks::number(stype_ == 21 ? 2 * d : d) + " m",
          "200000 m", at, ""));
    t(i, 1) = d;
    t(i, 2) = v[1];
    t(i, 3) = v[2];
    // Both distances of a Wenner datum, a and 2a, have to lie inside the stored range, because
    // calc_dcp tabulates the potential from that range and reads it at columns 4 and 5. For a = 10
    // the range must cover 10 to 20.
    t(i, 4) = d;
    if (stype_ == 21) t(i, 5) = 2 * d;
    dmin = std::min(dmin, d);
    dmax = std::max(dmax, stype_ == 21 ? 2 * d : d);
    return;
  }
  // Electrodes A, M, N, B.
  std::array<Point, 4> e;
  // Counts the values consumed by the positions, so that afterwards it points at the datum: 4 for
  // types 22, 25 and 26, 8 for type 23, 12 for type 24. Type 26 has its four extra values after
  // the STD, at v[6] to v[9].
  int next = 0;
  switch (stype_) {
    case 22:
    case 26:
      for (auto& p : e) p.x = v[next++];
      break;
    case 23:
      for (auto& p : e) p.x = v[next++], p.y = v[next++];
      break;
    case 24:
      for (auto& p : e) p.x = v[next++], p.y = v[next++], p.z = v[next++];
      break;
    case 25:
      for (auto& p : e) p.z = v[next++];
      break;
  }
  t(i, 2) = v[next];
  t(i, 3) = v[next + 1];
  const auto [a, m, n, b] = e;
  // A and B (or M and N) at one point make no array, and with electrodes at
  // depth neither does a current electrode on a potential one (its horizontal
  // distance 0 is read as kMinHorizontal) nor an electrode in the air.
  const auto one_point = [](const Point& p, const Point& q) { return spatial(p, q) < kMinDistance; };
  const auto refuse = [this, at](const std::string& what) { fail(what + value_checks::at_line(at, "")); };
  if (one_point(a, b)) refuse("Electrodes A and B lie at one point");
  if (one_point(m, n)) refuse("Electrodes M and N lie at one point");
  if (stype_ == 24) {
    const char* names = "AMNB";
    for (int p : {0, 3})
      for (int q : {1, 2})
        if (one_point(e[static_cast<std::size_t>(p)], e[static_cast<std::size_t>(q)]))
          refuse(std::string("Electrodes ") + names[p] + " and " + names[q] + " lie at one point");
    for (int k = 0; k < 4; ++k)
      if (e[static_cast<std::size_t>(k)].z > 0.0)
        refuse(std::string("Electrode ") + names[k] + " lies above the surface (z > 0)");
  }
  double (*dist)(const Point&, const Point&) = stype_ == 25 ? along_axis : horizontal;
  // The order AM, MB, AN, NB fixes columns 4 to 7, and the signs +, -, -, + in the geometric
  // factor and in the forward sums depend on it. Electrodes at x = 0, 40, 60, 100 give 40, 60, 60,
  // 40.
  const std::array<double, 4> d = {dist(a, m), dist(m, b), dist(a, n), dist(n, b)};
  // M and N on one equipotential of A and B: no voltage, an infinite factor.
  if (stype_ >= 22 && stype_ <= 25) {
    // Type 24 is judged on true distances, since electrodes above one another have a horizontal
    // distance of 0 that says nothing about their potentials.
    double (*gap)(const Point&, const Point&) = stype_ == 24 ? spatial : dist;
    const std::array<double, 4> g = {gap(a, m), gap(m, b), gap(a, n), gap(n, b)};
    if (electrical_data_file::null_array(g))
      refuse("Electrodes M and N lie on one equipotential of A and B (an infinite geometric factor)");
  }
  for (int k = 0; k < 4; ++k) {
    double dk = d[k];
    // The forward calculation works on a logarithmic radius scale, where 0 has no place. Only an
    // exact 0 is replaced; a smaller nonzero distance than kMinDistance stays and stops the run in
    // READDCPDATAFILE.
    if (stype_ == 24 && dk == 0.0) dk = kMinHorizontal;
    t(i, 4 + k) = dk;
    dmin = std::min(dmin, dk);
    // An electrode at infinity would stretch the radius table of calc_dcp for nothing, as the
    // forward sums skip such pairs.
    if (stype_ == 25 || dk < kInfinite) dmax = std::max(dmax, dk);
  }
  for (int k = 0; k < 4; ++k) {
    if (stype_ == 22) t(i, 8 + k) = e[k].x;
    // The sign turns here: z = -5 in the file becomes a depth of 5 in the table.
    if (stype_ == 24) t(i, 8 + k) = -e[k].z;
    if (stype_ == 25) t(i, 8 + k) = e[k].z;
    if (stype_ == 26) t(i, 8 + k) = v[6 + k];
  }
  const std::array<std::pair<Point, Point>, 4> mid = {{{a, b}, {m, n}, {a, n}, {m, b}}};
  const auto& [p, q] = mid[midpoint_ - 1];
  // With electrodes at x = 0, 40, 60, 100, choice 1 (AB) gives 50, choice 2 (MN) gives 10, and
  // choices 3 and 4 (AN, MB) both give 30.
  t(i, 1) = 0.5 * (stype_ == 24 ? spatial(p, q) : dist(p, q));
}

std::string DcpReader::data() {
  // Rows begin after those already counted in NDataT, which stays unchanged here. Unless the
  // caller advances it before the next set is read, that set lands on the same rows.
  const int first = MDATA::Dat.NDataT + 1;
  int i = first;
  std::string line;
  std::string ended_by;
  const int nvalues = kLineValues[stype_ - 20];
  while (unit_.next(line, kDataLineWidth)) {
    TRIM(line);
    if (line.empty() || line[0] == ' ' || line[0] == '$') {
      ended_by = line;
      break;
    }
    if (line[0] == '%') {
      // The row number does not advance, so the kept data stay contiguous.
      ++removed_;
      continue;
    }
    electrical_data_file::reserve_row(i);
    std::array<double, 14> v{};
    if (!electrical_data_file::read_values(line, static_cast<std::size_t>(nvalues), v.data()))
      fail("Error reading data line " + num(i - MDATA::Dat.NDataT, 3) +
           value_checks::at_line(unit_.line_number(), ""));
    const int at = unit_.line_number();
    // Must come before store(): comparisons with NaN are false, so its limits would let one
    // through.
    if (!value_checks::all_finite(std::span(v).first(static_cast<std::size_t>(nvalues))))
      fail(value_checks::not_finite("Each value of the data line", at, ""));
    if ((stype_ == 20 || stype_ == 21) && !(v[0] > 0.0))
      fail(value_checks::not_positive("The electrode distance", at, ""));
    store(i, v.data(), at);
    if (!value_checks::datum_in_range(MEMINV::DataTable(i, 2))) fail(value_checks::datum_too_large(at, ""));
    MEMINV::DataFileLine[static_cast<std::size_t>(i - 1)] = at;
    if (!(MEMINV::DataTable(i, 3) > 0.0)) fail("Negative STD found in data set number " + num(set_, 3));
    ++i;
  }
  MDATA::TDATASET& h = MDATA::Dat.DataSet[set_ - 1];
  h.NData = i - first;
  h.IDataFirst = first;
  // For an empty set this is first - 1, and NData is 0.
  h.IDataLast = i - 1;
  return ended_by;
}

void summary(int set, int nremoved) {
  const auto& dat = MDATA::Dat;
  auto line = [](const std::string& text) { units::write_line(MERROR::LogUnit, "  " + text); };
  auto code = [&](int r) { return num(nint(dat.SetPar(r, set)), 3); };
  line("DC data");
  line("Num. of data in this set  :" + num(dat.DataSet[set - 1].NData, 3));
  line("Num. of data removed by % :" + num(nremoved, 3));
  line("Source type               :" + code(kSType));
  line("Input data transform      :" + code(kTransIn));
  line("Output data transform     :" + code(kTransOut));
  line("Inversion data transform  :" + code(kTransInv));
  line("Output mid-point          :" + code(kMidPoint));
}

}  // namespace

void READDCPDATAFILE(int Set, ldio::LineReader* da2) {
  const std::string file = trimmed(MDATA::Dat.DataSet[Set - 1].DataFile);
  ldio::SetSource source(da2, file);
  const bool log = source.own_file() && !MVOXELVARIABLES::VoxelMode;
  if (log) units::write_line(MERROR::LogUnit, "Reading DCP data file       :" + file);
  if (!source.is_open()) fail("Error open file", kKind, file);
  DcpReader reader(source.unit(), Set, file);
  reader.header();
  source.end(reader.data());
  const auto& dat = MDATA::Dat;
  // The second test needs data, because an empty set still holds the start value 1e-200. A type 24
  // distance raised to kMinHorizontal passes the first.
  if (dat.SetPar(kDistMin, Set) < kMinDistance ||
      (dat.SetPar(kDistMax, Set) < kMinDistance && dat.DataSet[Set - 1].NData >= 1))
    fail("Two electrodes at same position " + num(Set, 3), kKind, file);
  if (log) summary(Set, reader.removed());
}

// Each call scales column 2 in place, so the caller must keep track of which quantity it holds; a
// second call in the same mode applies the factor again. The relative STD needs no change. Columns
// 4 to 11 must be as store() left them.
void CONVERTDCPDATA(int Set, int Mode) {
  electrical_data_file::check_conversion_mode(Set, Mode);
  const MDATA::TDATASET& h = MDATA::Dat.DataSet[Set - 1];
  const int stype = nint(MDATA::Dat.SetPar(kSType, Set));
  auto& t = MEMINV::DataTable;
  for (int i = h.IDataFirst; i < h.IDataFirst + h.NData; ++i) {
    const double c4 = t(i, 4), c5 = t(i, 5), c6 = t(i, 6), c7 = t(i, 7);
    double k = 0.0;
    switch (stype) {
      // Half-space factor for the field at the centre: AB/2 = 10 gives 628.3.
      case 20: k = 2 * kPi * c4 * c4; break;
      // With c5 = 2 c4 this equals 2 pi a: a = 10 gives pi / (0.1 - 0.05) = 62.8.
      case 21: k = kPi / (1 / c4 - 1 / c5); break;
      case 22:
      // Distances 40, 60, 60, 40 give 2 pi / 0.016667, about 377.
      case 23: k = 2 * kPi / (1 / c4 - 1 / c5 - 1 / c6 + 1 / c7); break;
      case 24: {
        const double c8 = t(i, 8), c9 = t(i, 9), c10 = t(i, 10), c11 = t(i, 11);
        // Columns 4 to 7 hold horizontal distances, so the depth differences are added back to get
        // true ones. The factor is 4 pi, that of a full space, matching full_space_factor in the
        // forward calculation.
        const double am = norm(c4, c8 - c9), mb = norm(c5, c9 - c11);
        const double an = norm(c6, c8 - c10), nb = norm(c7, c10 - c11);
        k = 4 * kPi / (1 / am - 1 / mb - 1 / an + 1 / nb);
        break;
      }
      case 25: k = 4 * kPi / (1 / c4 - 1 / c5 - 1 / c6 + 1 / c7); break;
      // Type 26 leaves at its first datum with nothing changed.
      default: return;
    }
    t(i, 2) = Mode == 0 ? k * t(i, 2) : t(i, 2) / k;
  }
}
