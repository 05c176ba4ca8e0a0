// Data lines of a transient data file: gate time, datum, relative STD,
// waveform and filter-set number, and optionally the gate's open and close
// time, one datum per line.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/value_checks.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using namespace tem_rows;
using tem_data_file::nint;
using tem_data_file::num;
using tem_data_file::read_reals;

constexpr std::size_t kDataLineWidth = 255;

// The gate times (s) that the frequency-to-time transforms of both densities
// (FDenseCSLow, FDenseCSHigh) compute: the output grid of the density's filter,
// t = 10^(k/P) / (2 pi) for its first to last index k, narrowed by the factor
// 10^(4/P) by which the forward widens the data's time range. Beyond it the
// transient's spline leaves the grid. A density without a filter limits
// nothing (the forward names it).
struct TimeRange {
  double lo = 0.0, hi = 0.0;
  bool known = false;
};
TimeRange transform_time_range() {
  TimeRange r{0.0, 0.0, false};
  for (int density : {OrgConValues::FDenseCSLow, OrgConValues::FDenseCSHigh}) {
    const int slot = FINDFILTERCS(density);
    if (slot < 1) continue;
    const TCSFILTERSLOT& f = CSFilterSlots[static_cast<std::size_t>(slot - 1)];
    const double p = f.Density, widen = std::pow(10.0, 4.0 / p), two_pi = 6.283185307179586;
    const double lo = std::pow(10.0, f.MinTimeIndex / p) / two_pi * widen;
    const double hi = std::pow(10.0, f.MaxTimeIndex / p) / two_pi / widen;
    r.lo = r.known ? std::max(r.lo, lo) : lo;
    r.hi = r.known ? std::min(r.hi, hi) : hi;
    r.known = true;
  }
  return r;
}

std::string seconds(double t) {
  const std::string s = ffmt::ES(t, 12, 2);
  return s.substr(s.find_first_not_of(' ')) + " s";
}

}  // namespace

void READTEMDATA(ldio::LineReader& unit, int Set, std::string_view DataFile, int& NRemoved,
                 std::string* EndedBy) {
  MDATA::TDAT& dat = MDATA::Dat;
  auto& table = MEMINV::DataTable;
  auto fail = [&](const std::string& m) { tem_data_file::fail(m, DataFile); };
  const MDATA::TWAVESET& ws = dat.WaveSet[Set - 1];
  const int nfilters = dat.FilterSet[Set - 1].NFilters;
  // Waveform types whose data each name one of the set's waveforms.
  const bool needs_wave = ws.Wtype == 3 || ws.Wtype == 4;

  bool finite = true;
  double& tmin = dat.SetPar(kTimeMin, Set);
  double& tmax = dat.SetPar(kTimeMax, Set);
  tmin = 1e200;
  tmax = 1e-200;
  NRemoved = 0;
  std::vector<double> open, close;
  int i = dat.NDataT + 1;
  int j = 0;
  std::string line, ended_by;
  std::vector<double> v;
  const TimeRange range = transform_time_range();
  auto in_range = [&](double t, const char* what, int at) {
    if (range.known && !(t >= range.lo && t <= range.hi))
      fail(value_checks::not_within(what, seconds(range.lo), seconds(range.hi), at));
  };
  while (unit.next(line, kDataLineWidth)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '$') {
      ended_by = line;
      break;
    }
    if (line[first] == '%') {
      ++NRemoved;
      continue;
    }
    if (i > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    // A line with fewer than five values is refused rather than leaving
    // columns of the row unset.
    if (!read_reals(line, 0, 5, v))
      fail("Error reading data line " + num(i, 3) + value_checks::at_line(unit.line_number()));
    for (int c = 1; c <= 5; ++c) table(i, c) = v[c - 1];
    if (!(v[2] > 0.0)) fail("Negative STD found in data set number " + num(Set, 3));
    const int at = unit.line_number();
    if (!value_checks::finite_positive(v[0])) fail(value_checks::not_positive("Gate time", at));
    if (!std::isfinite(v[1])) fail(value_checks::not_finite("Datum", at));
    if (!std::isfinite(v[2])) fail(value_checks::not_finite("STD", at));
    if (!value_checks::datum_in_range(v[1])) fail(value_checks::datum_too_large(at));
    in_range(v[0], "Gate time", at);
    tmin = std::min(tmin, v[0]);
    tmax = std::max(tmax, v[0]);
    const int wave = nint(v[3]);
    if (needs_wave && (wave < 1 || wave > ws.NWaves)) fail("Waveform specified but not defined.");
    const int filter = nint(v[4]);
    if (nfilters >= 1 && (filter > nfilters || filter < 0))
      fail("Filter specified in data line " + num(i, 3) + " but not defined in header section.");
    if (finite) {
      if (read_reals(line, 0, 7, v)) {
        if (!value_checks::finite_positive(v[5]) || !value_checks::finite_positive(v[6]))
          fail(value_checks::not_positive("Each gate open and close time", at));
        in_range(v[5], "Each gate open and close time", at);
        in_range(v[6], "Each gate open and close time", at);
        open.push_back(v[5]);
        close.push_back(v[6]);
        tmin = std::min(tmin, v[5]);
        tmax = std::max(tmax, v[6]);
      } else {
        finite = false;
      }
    }
    ++j;
    ++i;
  }
  if (EndedBy != nullptr) *EndedBy = ended_by;

  MDATA::TDATASET& info = dat.DataSet[Set - 1];
  info.NData = j;
  if (j == 0) fail("No data found in data set number " + num(Set, 3));
  info.IDataFirst = dat.NDataT + 1;
  info.IDataLast = dat.NDataT + j;
  MDATA::TGATESET& gates = dat.GateSet[Set - 1];
  gates = MDATA::TGATESET{};
  gates.FiniteGates = finite;
  if (finite) {
    gates.GateOpen = std::move(open);
    gates.GateClose = std::move(close);
    gates.GateOpenIdx.assign(static_cast<std::size_t>(j), 0);
    gates.GateCloseIdx.assign(static_cast<std::size_t>(j), 0);
  }
}
