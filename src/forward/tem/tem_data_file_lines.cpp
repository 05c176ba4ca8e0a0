// Data lines of a transient data file: gate time, datum, relative STD,
// waveform and filter-set number, and optionally the gate's open and close
// time, one datum per line.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/value_checks.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace {

using namespace tem_rows;
using tem_data_file::nint;
using tem_data_file::num;
using tem_data_file::read_reals;

constexpr std::size_t kDataLineWidth = 255;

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
    if (!read_reals(line, 0, 5, v)) fail("Error reading data line " + num(i, 3));
    for (int c = 1; c <= 5; ++c) table(i, c) = v[c - 1];
    if (!(v[2] > 0.0)) fail("Negative STD found in data set number " + num(Set, 3));
    const int at = unit.line_number();
    if (!value_checks::finite_positive(v[0])) fail(value_checks::not_positive("Gate time", at));
    if (!std::isfinite(v[1])) fail(value_checks::not_finite("Datum", at));
    if (!std::isfinite(v[2])) fail(value_checks::not_finite("STD", at));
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
