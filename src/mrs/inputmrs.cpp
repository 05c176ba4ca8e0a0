// Reader of the magnetic-resonance (MRS) data files (".mrs").
#include "mrs/inputmrs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmrs_loops.hpp"
#include "mrs/calcfieldsmrs.hpp"
#include "mrs/mmrsprocedures.hpp"

namespace {

constexpr std::size_t kLabelWidth = 4096;
constexpr std::size_t kLineWidth = 512;
constexpr const char* kWireCount =
    "Error reading the number of wire definitions or loop area for SourceType 72.";
constexpr const char* kCorner = "Error reading wire end points for SourceType 72.";
constexpr const char* kDataLine = "Error reading data line";

// Bounds of what the kernel computes, each far inside where it fails. Loop
// coordinates (m): the loop field's radial table ends at 1e6 m, which a square of
// 30 km side (coarse grids; 60 to 100 km with the default ones) or a loop 630 km
// off its centre passes. Larmor frequency (Hz): B0^2 of the magnetisation
// overflows from 6e158 Hz; 1e5 Hz (40 times the strongest Earth field) is also
// the largest the forward-data file's field (F9.2) writes. Pulse moment (A s):
// the squared tip angle overflows from 5e152 A s (50 m loop, one turn), lower
// for small loops of many turns. Pulse length (s): at most what its field (F6.2)
// writes. Frequency offset (Hz): its product with the pulse length squared (the
// off-resonance term) stays below 1e16.
constexpr double kMaxCoordinate = 1e4;
constexpr double kMaxLarmor = 1e5;
constexpr double kMaxPulseMoment = 1e6;
constexpr double kMaxInclination = 90.0;
constexpr double kMaxOffset = 1e5;
constexpr double kMaxPulseLength = 1e2;
// Temperature (K) of the magnetisation: ground water lies well inside.
constexpr double kMinTemperature = 200.0, kMaxTemperature = 400.0;
// The longest side of a one-loop set's loop over its shortest.
constexpr double kMaxSideRatio = 1.05;
// Two corners closer than this (m^2) coincide; corners this close to one line
// (m^2, as a distance squared) enclose no area.
constexpr double kMinCornerDistSq = double(1e-4f);

std::size_t sz(int n) { return static_cast<std::size_t>(n); }

// The integration grids lay n sinh-spaced samples over each half side of a
// loop, from a first step of max(0.05 m, half / 400): the law exists only when
// half / first step > n, that is for a side above n / 10 m with n below 400.
// n is the larger of NSampInShallow and NSampInDeep (both grids are made).
// The grids' first step is at least half / 400, so no side holds 400 samples.
constexpr int kStepsPerHalfSide = 400;
bool side_sampled(double side, int n) {
  const double half = side / 2.0;
  return half / MMRSPROCEDURES::first_step(half) > n;
}

// The side along y of a loop of separate loops, as the two-loop grids take it:
// the second wire's y extent, else the first wire's.
double y_side(const MMRS::TMRSLOOP& l) {
  const auto& w = l.Wires;
  const double w2 = l.NWires >= 2 ? std::abs(w(4, 2) - w(2, 2)) : 0.0;
  return w2 != 0.0 ? w2 : std::abs(w(4, 1) - w(2, 1));
}

std::string text(double v) {
  const std::string s = ffmt::ES(v, 12, 1);
  return s.substr(s.find_first_not_of(' '));
}

bool within(double v, double bound) { return std::abs(v) <= bound; }

// The MRS records hold at least n entries.
void ensure_sets(int n) {
  const std::size_t k = sz(std::max(n, 0));
  if (MMRS::MRSLoops.size() >= k) return;
  MMRS::MRSLoops.resize(k);
  MMRS::RxLoops.resize(k);
  MMRS::EarthField.resize(k);
  MMRS::TwoLoopsFlag.resize(k, 0);
  MMRS::TwoLoops.resize(k, 0);
  MMRS::SetPulseLength.resize(k, 0.0);
  MMRS::SetTemperature.resize(k, 0.0);
}

class MrsFile {
 public:
  explicit MrsFile(const std::string& file) : file_(file), unit_(file) {}

  [[noreturn]] void fail(const std::string& text) const {
    MERROR::FATALEXIT(trimmed(text) + " MRS data file: " + file_, 1);
  }
  ldio::LineReader& unit() { return unit_; }
  int line() const { return unit_.line_number(); }
  // |v| <= bound for every value, else the range message at the current line.
  template <std::size_t N>
  void bounded(const std::array<double, N>& v, double bound, const char* what, const char* unit_name) {
    for (double x : v)
      if (!within(x, bound))
        fail(value_checks::not_within(what, text(-bound) + " " + unit_name, text(bound) + " " + unit_name,
                                      line()));
  }

  // n finite values of one list-directed read; `at_end` names the end of the
  // file, `bad` an unreadable or non-finite value.
  template <class T, std::size_t N>
  std::array<T, N> values(const char* at_end, const char* bad) {
    std::array<T, N> v{};
    std::array<T*, N> targets;
    for (std::size_t i = 0; i < N; ++i) targets[i] = &v[i];
    const ldio::Status s = unit_.read_list<T>(std::span<T* const>(targets), kLineWidth);
    if (s == ldio::Status::EndRecord) fail(at_end);
    if (s != ldio::Status::Ok) fail(bad);
    for (const T& x : v)
      if (!std::isfinite(static_cast<double>(x))) fail(bad);
    return v;
  }
  template <class T, std::size_t N>
  std::array<T, N> values(const char* text) {
    return values<T, N>(text, text);
  }
  // A value that must be positive (and finite) for the forward.
  template <class T>
  T positive(const char* text) {
    const T v = values<T, 1>(text)[0];
    if (!(v > 0)) fail(text);
    return v;
  }

  // The corner count and corners of a loop as wire segments: column i runs from
  // corner i to corner i + 1, the last back to corner 1. The corners are read
  // before the table is made, so a count larger than the file allocates nothing.
  // Corners beyond the coordinate bound, two neighbours that coincide and corners
  // on one line (no area) are refused.
  model_arrays::ColMajor<double, 2> loop(int& n_corners) {
    const int n = values<int, 1>(kWireCount)[0];
    if (n < 1) fail(kWireCount);
    std::vector<std::array<double, 2>> corners;
    for (int i = 0; i < n; ++i) {
      corners.push_back(values<double, 2>(kCorner));
      bounded(corners.back(), kMaxCoordinate, "Each wire end point", "m");
      if (i > 0 && dist_sq(corners[sz(i - 1)], corners.back()) < kMinCornerDistSq)
        fail("Two consecutive corners of the loop have the same coordinates (distance < 1 cm)" +
             value_checks::at_line(line()));
    }
    if (dist_sq(corners.back(), corners.front()) < kMinCornerDistSq)
      fail("The last and the first corner of the loop have the same coordinates (distance < 1 cm)" +
           value_checks::at_line(line()));
    if (n >= 2 && on_one_line(corners))
      fail("The corners of the loop lie on one line (the loop encloses no area)" +
           value_checks::at_line(line()));
    last_corner_line_ = line();
    model_arrays::ColMajor<double, 2> w;
    w.assign({4, n});
    for (int i = 1; i <= n; ++i) {
      const auto& a = corners[sz(i - 1)];
      const auto& b = corners[sz(i % n)];
      w(1, i) = a[0];
      w(2, i) = a[1];
      w(3, i) = b[0];
      w(4, i) = b[1];
    }
    n_corners = n;
    return w;
  }
  int last_corner_line() const { return last_corner_line_; }

 private:
  static double dist_sq(const std::array<double, 2>& a, const std::array<double, 2>& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    return dx * dx + dy * dy;
  }
  // True when every corner lies within 1 cm of the line through the first corner
  // and the corner farthest from it.
  static bool on_one_line(const std::vector<std::array<double, 2>>& c) {
    std::size_t far = 0;
    for (std::size_t i = 1; i < c.size(); ++i)
      if (dist_sq(c[0], c[i]) > dist_sq(c[0], c[far])) far = i;
    const double len_sq = dist_sq(c[0], c[far]);
    if (!(len_sq > 0.0)) return true;
    const double ux = c[far][0] - c[0][0], uy = c[far][1] - c[0][1];
    for (const auto& p : c) {
      const double cross = ux * (p[1] - c[0][1]) - uy * (p[0] - c[0][0]);
      if (cross * cross / len_sq >= kMinCornerDistSq) return false;
    }
    return true;
  }

  std::string file_;
  ldio::LineReader unit_;
  int last_corner_line_ = 0;
};

}  // namespace

void INCREASETXLOOPSIZE(int DSet) {
  MMRS::TMRSLOOP& l = MMRS::MRSLoops[sz(DSet - 1)];
  const std::size_t n = l.QValue.size() + 1;
  l.QValue.resize(n, 0.0);
  l.QCount.resize(n, 0);
  l.QFirst.resize(n, 0);
}

void CHECKLOOPSHAPE(int NTxWires, int NRxWires, bool TwoLoops, bool& ErrFlag) {
  const bool tx = NTxWires == 4 || NTxWires == 6;
  const bool rx = !TwoLoops || NRxWires == 4 || NRxWires == 6 || NRxWires == 8;
  ErrFlag = !(tx && rx);
}

void READMRSDATAFILE(int DSet) {
  MDATA::TDAT& dat = MDATA::Dat;
  ensure_sets(std::max(dat.NDS, DSet));
  const std::size_t k = sz(DSet - 1);
  MDATA::TDATASET& head = dat.DataSet[k];
  const std::string file = trimmed(head.DataFile);
  units::write_line(MERROR::LogUnit, "Reading MRS data file       :" + file);
  MrsFile in(file);
  ldio::LineReader& unit = in.unit();
  if (!unit.is_open()) in.fail("Error open data file.");

  std::string line;
  if (!unit.next(line, kLabelWidth)) in.fail("Error reading label line.");
  line.resize(kLabelWidth, ' ');
  head.Label = line;

  const char* kSource = "Error reading source type and/or 2 loops flag.";
  if (!unit.next(line, kLineWidth)) in.fail(kSource);
  double stype = 0.0;
  int flag = 0;
  {
    ldio::ListReader r(line);
    if (r.read(stype) != ldio::Status::Ok || r.read(flag) != ldio::Status::Ok || !std::isfinite(stype))
      in.fail(kSource);
  }
  dat.SetPar(1, DSet) = stype;
  const bool two = flag != 0;
  MMRS::TwoLoopsFlag[k] = flag;
  MMRS::TwoLoops[k] = two ? 1 : 0;

  MMRS::TMRSLOOP& tx = MMRS::MRSLoops[k];
  MMRS::TMRSLOOP& rx = MMRS::RxLoops[k];
  tx = MMRS::TMRSLOOP{};
  rx = MMRS::TMRSLOOP{};
  const char* kPosition = "Error reading line of Loop coordinates.";
  if (two) {
    const auto p = in.values<double, 6>(kSource, kPosition);
    in.bounded(p, kMaxCoordinate, "Each loop coordinate", "m");
    tx.X = p[0], tx.Y = p[1], tx.Z = p[2];
    rx.X = p[3], rx.Y = p[4], rx.Z = p[5];
  } else {
    const auto p = in.values<double, 3>(kSource, kPosition);
    in.bounded(p, kMaxCoordinate, "Each loop coordinate", "m");
    tx.X = p[0], tx.Y = p[1], tx.Z = p[2];
  }
  tx.Wires = in.loop(tx.NWires);
  const int tx_line = in.last_corner_line();
  dat.WireLoop[k].Wires = tx.Wires;
  if (two) rx.Wires = in.loop(rx.NWires);
  bool bad_shape = false;
  CHECKLOOPSHAPE(tx.NWires, rx.NWires, two, bad_shape);
  if (bad_shape) in.fail("Error in the loop shape...");
  // The grids are laid out from the loop side: a side of 0 leaves them no width.
  const auto no_side = [&](const MMRS::TMRSLOOP& l, bool receiver, int at) {
    if (MMRSPROCEDURES::loop_side(l, receiver) == 0.0)
      in.fail("The loop side taken from the first wires is 0" + value_checks::at_line(at));
  };
  no_side(tx, false, tx_line);
  if (two) no_side(rx, true, in.last_corner_line());
  // The grids and the near-wire rule follow wires along x or y: a square turned
  // by 0.01 degrees was 3-9 % of the kernel's peak off, by 45 degrees 45 % (as
  // two coincident loops 60 %; by 1 or 10 degrees the loop field failed).
  const auto along_axes = [&](const MMRS::TMRSLOOP& l, int at) {
    for (int i = 1; i <= l.NWires; ++i)
      if (l.Wires(3, i) != l.Wires(1, i) && l.Wires(4, i) != l.Wires(2, i))
        in.fail("The wires of the loop must run along x or y" + value_checks::at_line(at));
  };
  along_axes(tx, tx_line);
  if (two) along_axes(rx, in.last_corner_line());
  // A one-loop set's grids are laid out for a square: at q 10 A s 52.5 m by 50
  // m holds 3e-4 of the peak, 55 m by 50 m was 4.6e-3 off, 64 m by 50 m 3 %.
  if (!two && tx.NWires == 4) {
    std::array<double, 2> sides{0.0, 0.0};
    for (int i = 1; i <= 4; ++i) {
      const double dx = std::abs(tx.Wires(3, i) - tx.Wires(1, i)),
                   dy = std::abs(tx.Wires(4, i) - tx.Wires(2, i));
      double& side = sides[dx != 0.0 ? 0 : 1];
      side = std::max(side, dx + dy);
    }
    if (std::max(sides[0], sides[1]) > kMaxSideRatio * std::min(sides[0], sides[1]))
      in.fail("The longer side of a one-loop data set's loop must not exceed 1.05 times the shorter" +
              value_checks::at_line(tx_line));
  }
  const int samples = std::max(OrgConValues::NSampInShallow, OrgConValues::NSampInDeep);
  if (samples >= kStepsPerHalfSide)
    in.fail("NSampInShallow and NSampInDeep must be below 400 (the samples of a half loop side), not " +
            std::to_string(samples));
  const auto small_side = [&](double side, int at) {
    if (!side_sampled(side, samples))
      in.fail("The loop side of " + value_checks::number(side) + " m is too small for the " +
              std::to_string(samples) +
              " samples of a half side (NSampInShallow, NSampInDeep): it must exceed " +
              value_checks::number(samples / 10.0) + " m" + value_checks::at_line(at));
  };
  small_side(MMRSPROCEDURES::loop_side(tx, false), tx_line);
  if (two) {
    small_side(y_side(tx), tx_line);
    small_side(MMRSPROCEDURES::loop_side(rx, true), in.last_corner_line());
    small_side(y_side(rx), in.last_corner_line());
  }

  MMRS::TMRSEARTHFIELD& e = MMRS::EarthField[k];
  const auto angles = in.values<double, 2>("Error reading Earth field inclination and/or declination.");
  if (!within(angles[0], kMaxInclination))
    in.fail(value_checks::not_within("The inclination", "-90 degrees", "90 degrees", in.line()));
  e.Inclination = angles[0];
  e.Declination = angles[1];
  const double pulse = in.positive<double>("Error reading Transmitter pulse length.");
  if (pulse > kMaxPulseLength)
    in.fail(value_checks::above("The pulse length", text(kMaxPulseLength) + " s", in.line()));
  MMRS::SetPulseLength[k] = MMRS::PulseLength = pulse;
  if (two) {
    // The two turn counts stand on their own line: a list-directed read would
    // take a missing receiver count from the next line.
    const char* kTurns = "Error reading Nturns";
    if (!unit.next(line, kLineWidth)) in.fail(kTurns);
    std::array<int, 2> turns{};
    ldio::ListReader r(line);
    const ldio::Status s0 = r.read(turns[0]);
    if (s0 != ldio::Status::Ok && s0 != ldio::Status::EndRecord) in.fail(kTurns);
    const ldio::Status s1 = s0 == ldio::Status::Ok ? r.read(turns[1]) : s0;
    if (s1 == ldio::Status::EndRecord)
      in.fail("The turn-count line of a two-loop file must hold two numbers (transmitter and receiver)" +
              value_checks::at_line(in.line()));
    if (s1 != ldio::Status::Ok || !(turns[0] > 0 && turns[1] > 0)) in.fail(kTurns);
    tx.NTurns = turns[0];
    rx.NTurns = turns[1];
  } else {
    tx.NTurns = in.positive<int>("Error reading Nturns");
  }
  const double f = in.positive<double>("Error reading Larmor frequency.");
  if (f > kMaxLarmor)
    in.fail(value_checks::above("The Larmor frequency", text(kMaxLarmor) + " Hz", in.line()));
  e.B0 = 6.283185307179586 * f / 2.67518e8;
  e.FLarmor = -f;
  const double kelvin = in.positive<double>("Error reading Temperature");
  if (!(kelvin >= kMinTemperature && kelvin <= kMaxTemperature))
    in.fail(value_checks::not_within("The temperature", "200 K", "400 K", in.line()));
  MMRS::SetTemperature[k] = MMRS::Temperature = kelvin;

  // Data lines up to the end of the file or a blank line (a warning when
  // lines follow it). A line of fewer than six numbers is a cut data line:
  // refused where lines follow it, the end of the data where none do.
  const int first = dat.NDataT + 1;
  int row = first;
  int removed = 0, run = 0;
  auto& t = MEMINV::DataTable;
  while (unit.next(line, kLineWidth)) {
    TRIM(line);
    if (!line.empty() && line[0] == '%') {
      ++removed;
      continue;
    }
    while (row > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    std::array<double, 6> v{};
    ldio::ListReader r(line);
    std::size_t got = 0;
    for (; got < v.size(); ++got) {
      const ldio::Status s = r.read(v[got]);
      if (s == ldio::Status::EndRecord) break;
      if (s != ldio::Status::Ok || !std::isfinite(v[got]))
        in.fail(kDataLine + value_checks::at_line(unit.line_number()));
    }
    if (got < v.size()) {
      const int at = unit.line_number();
      std::string rest;
      bool more = false;
      while (!more && unit.next(rest, kLineWidth)) more = !ldio::blank_line(rest);
      if (more && got > 0)
        in.fail(
            "A data line must hold six numbers (time, amplitude, STD, pulse moment, frequency offset, "
            "component), not " +
            std::to_string(got) + value_checks::at_line(at));
      if (more) {  // on the console too: the data after the line are lost
        const std::string warning[] = {"-> WARNING: too few values at line " + ffmt::I(at, 5) +
                                           ", later lines ignored. MRS data file: " + file,
                                       "   data kept before it:" + ffmt::I(row - first, 8)};
        for (const std::string& w : warning) {
          units::write_line(MERROR::LogUnit, w);
          if (MERROR::LogUnit != 6) units::write_line(6, w);
        }
      }
      break;
    }
    if (!(v[2] > 0.0)) in.fail("Negative STD found!");
    const int at = unit.line_number();
    // A negative time runs the decay backwards; 0 is the initial amplitude.
    if (v[0] < 0.0) in.fail("The time must not be negative" + value_checks::at_line(at));
    if (!(v[3] > 0.0 && v[3] <= kMaxPulseMoment))
      in.fail(value_checks::not_within("The pulse moment", "0 (not included)", text(kMaxPulseMoment) + " A s",
                                       at));
    if (!within(v[4], kMaxOffset))
      in.fail(value_checks::not_within("The frequency offset", text(-kMaxOffset) + " Hz",
                                       text(kMaxOffset) + " Hz", at));
    const double code = std::round(v[5]);
    if (!(code >= 0.0 && code <= 4.0)) in.fail("MRS component code must be 0 to 4.");
    for (int c = 0; c < 6; ++c) t(row, c + 1) = v[sz(c)];
    MEMINV::DataFileLine[sz(row - 1)] = unit.line_number();
    ++run;
    if (row == first || t(row, 4) != t(row - 1, 4)) {
      INCREASETXLOOPSIZE(DSet);
      ++tx.NQ;
      run = 1;
      tx.QValue[sz(tx.NQ - 1)] = t(row, 4);
      tx.QFirst[sz(tx.NQ - 1)] = row;
    }
    tx.QCount[sz(tx.NQ - 1)] = run;
    ++row;
  }

  const int n = row - first;
  head.NData = n;
  head.IDataFirst = first;
  head.IDataLast = row - 1;
  units::write_line(MERROR::LogUnit, "  MRS data");
  units::write_line(MERROR::LogUnit, "  Num. of data in this set  :" + ffmt::I(n, 4));
  units::write_line(MERROR::LogUnit, "  Num. of data removed by % :" + ffmt::I(removed, 4));
}
