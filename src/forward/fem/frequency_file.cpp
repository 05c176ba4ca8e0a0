// Helpers of the frequency-domain and magnetotelluric data-file readers.
#include "forward/fem/frequency_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace frequency_file {

// Turns the lines of a frequency-domain or magnetotelluric data file into rows of the shared
// DataTable and the record of one data set in MDATA::Dat. A reader calls read_label first and
// read_data after its own header lines, because both consume the next line of the same open
// reader. read_data sends a data line through read_values and the general range checks, then to
// the caller's check for the codes of that format. Bad data lines end in fail, while read_label
// and read_values only return false and leave the message to the caller.
void fail(std::string_view message, std::string_view kind, std::string_view file) {
  MERROR::FATALEXIT(trimmed(message) + std::string(kind) + trimmed(file), 1);
}

bool read_label(ldio::LineReader& unit, int Set) {
  std::string line;
  if (!unit.next(line, kLabelWidth)) return false;
  line.resize(kLabelWidth, ' ');
  MDATA::Dat.DataSet[Set - 1].Label = line;
  return true;
}

bool read_values(const std::string& line, std::size_t n, std::vector<double>& out) {
  ldio::ListReader r(line);
  out.clear();
  while (out.size() < n) {
    double v = 0.0;
    if (r.read(v) != ldio::Status::Ok) return false;
    out.push_back(v);
  }
  return true;
}

DataLines read_data(ldio::LineReader& unit, int Set, std::size_t ncols, DataEnd end, std::string_view kind,
                    std::string_view file,
                    const std::function<void(int, const std::vector<double>&)>& check) {
  MDATA::TDAT& dat = MDATA::Dat;
  double& fmin = dat.SetPar(4, Set);
  double& fmax = dat.SetPar(5, Set);
  fmin = 1e200;
  fmax = 1e-200;
  DataLines d;
  // Dat.NDataT is read but not advanced here, so the caller must do that before the next set or
  // its rows would overlap these. With NDataT = 10, three data and one "%" line, first is 11, row
  // ends at 14, NData is 3 and IDataLast 13; an empty set gets IDataLast = first - 1.
  const int first = dat.NDataT + 1;
  int row = first;
  std::string line;
  std::vector<double> v;
  while (unit.next(line, kLineWidth)) {
    const std::size_t c = line.find_first_not_of(" \t");
    // The npos test must come first, as line[c] is valid only after it. With DataEnd::Blank a "$"
    // line counts as data and fails in read_values.
    if (c == std::string::npos || (end == DataEnd::BlankOrDollar && line[c] == '$')) {
      d.EndedBy = line;
      break;
    }
    if (line[c] == '%') {
      ++d.NRemoved;
      continue;
    }
    if (row > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    // A line with fewer values than asked is refused rather than leaving
    // columns of its row unset.
    if (!read_values(line, ncols, v))
      fail("Error reading data line " + std::to_string(row) + value_checks::at_line(unit.line_number()), kind,
           file);
    for (std::size_t k = 0; k < ncols; ++k) MEMINV::DataTable(row, static_cast<int>(k) + 1) = v[k];
    // Written as a negated comparison so that a NaN is refused here too; an infinite value passes
    // and is caught by the isfinite test below.
    if (!(v[2] > 0.0)) fail("Negative STD found in data set number " + std::to_string(Set), kind, file);
    const int at = unit.line_number();
    if (!value_checks::finite_positive(v[0])) fail(value_checks::not_positive("Frequency", at), kind, file);
    if (!std::isfinite(v[1])) fail(value_checks::not_finite("Datum", at), kind, file);
    if (!std::isfinite(v[2])) fail(value_checks::not_finite("STD", at), kind, file);
    if (!value_checks::datum_in_range(v[1])) fail(value_checks::datum_too_large(at), kind, file);
    fmin = std::min(fmin, v[0]);
    fmax = std::max(fmax, v[0]);
    check(row, v);
    ++row;
  }
  d.NData = row - first;
  MDATA::TDATASET& info = dat.DataSet[Set - 1];
  info.NData = d.NData;
  info.IDataFirst = first;
  info.IDataLast = row - 1;
  return d;
}

void summary(std::string_view title, const DataLines& d) {
  units::write_line(MERROR::LogUnit, title);
  units::write_line(MERROR::LogUnit, "Num. of data in this set  :" + std::to_string(d.NData));
  units::write_line(MERROR::LogUnit, "Num. of data removed by % :" + std::to_string(d.NRemoved));
}

int nint(double x) {
  // The negated test also catches NaN, and the bound lies inside the int range so that the cast
  // cannot overflow.
  if (!(std::fabs(x) < 2.0e9)) return std::numeric_limits<int>::min();
  return static_cast<int>(std::lround(x));
}

}  // namespace frequency_file
