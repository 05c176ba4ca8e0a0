// Spectral IP data file reader.
#include "electrical/sip_data_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "driver/line_reader.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "electrical/electrical_data_file_internal.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mtmodid.hpp"

namespace {

using tem_data_file::num;

// Reads one spectral IP file into the rows of the shared data table that follow the data already
// counted. The header lines give the label, source type and filters; then each data line is
// parsed, stored, folded into the set's ranges and checked. Values are stored before most checks,
// which works because a failed check ends the run. The set's row range is written last, once the
// number of data is known.
constexpr const char* kKind = ". SIP data file: ";
constexpr std::size_t kMessageCut = 256;
constexpr std::size_t kLabelWidth = 4096;
constexpr std::size_t kLineWidth = 256;
constexpr double kTwoPi = 6.2831854;  // as the factor has always been computed

using electrical_data_file::kDistMax;
using electrical_data_file::kDistMin;
using electrical_data_file::kSType;
// Frequencies occupy the two SetPar rows that hold the time range of other electrical sets.
constexpr int kFreqMin = electrical_data_file::kTimeMin;
constexpr int kFreqMax = electrical_data_file::kTimeMax;

}  // namespace

void READSIPDATAFILE(int Set) {
  auto& dat = MDATA::Dat;
  const std::string file = trimmed(dat.DataSet[Set - 1].DataFile);
  auto fail = [&](const std::string& m) { electrical_data_file::fail(m, kKind, file, kMessageCut); };
  // The limits start inverted, so the first datum replaces both of them.
  dat.SetPar(kDistMin, Set) = 1e200;
  dat.SetPar(kDistMax, Set) = 1e-200;
  dat.SetPar(kFreqMin, Set) = 1e200;
  dat.SetPar(kFreqMax, Set) = 1e-200;
  units::write_line(MERROR::LogUnit, "Reading SIP data file       :" + file);
  ldio::LineReader unit(file);
  if (!unit.is_open()) fail("Error open file");

  std::string line;
  if (!unit.next(line, kLabelWidth)) fail("Error reading header line in file");
  // Pads the label with blanks to a fixed width, whatever the length of the line.
  line.resize(kLabelWidth, ' ');
  dat.DataSet[Set - 1].Label = line;
  int stype = 0;
  std::array<int*, 1> st{&stype};
  if (unit.read_list<int>(st) != ldio::Status::Ok) fail("Error reading ST line in file");
  dat.SetPar(kSType, Set) = stype;
  // The forwards take electrodes on the surface (272, 273; at depth, 274, the
  // layered forward refuses with its own message).
  if (stype < 272 || stype > 274)
    fail("Source type " + std::to_string(stype) + " at line " + std::to_string(unit.line_number()) +
         " is not one of 272, 273, 274 for SIP data in file");
  electrical_data_file::filter_count_line(unit, kLineWidth, [&](bool bad_count) {
    fail(bad_count ? "Error reading NFilters line in file"
                   : "Front Gate Filter definition , as in TEM files, is forbidden in SIP (line 3)");
  });
  READTEMFILTERS(unit, Set, file);

  const bool is2d = electrical_data_file::model_is_2d(Set);
  const int first = dat.NDataT + 1;
  int i = first;
  auto& t = MEMINV::DataTable;
  while (true) {
    // The row is reserved before the line is read, so the writes below have room; a skipped
    // comment line leaves i unchanged and its row is used by the next datum.
    electrical_data_file::reserve_row(i);
    if (!unit.next(line, kLineWidth)) break;
    const int L = unit.line_number();
    auto at_line = [L](const char* text) { return std::string(text) + num(L, 5) + " in file"; };
    TRIM(line);
    if (!line.empty() && line[0] == '%') continue;
    std::array<double, 9> v{};
    if (!electrical_data_file::read_values(line, v.size(), v.data()))
      fail(at_line("Error reading data at line "));
    // Electrodes, frequency, datum and STD; the codes are checked by value.
    if (!value_checks::all_finite(std::span(v).first(7)))
      fail(value_checks::not_finite("Each electrode position, frequency, datum and STD", L, ""));
    const auto [xa, xm, xn, xb, freq, datum, std, transid, filterid] = v;
    t(i, 1) = freq;
    t(i, 2) = datum;
    t(i, 3) = std;
    t(i, 9) = transid;
    t(i, 10) = filterid;
    dat.SetPar(kFreqMin, Set) = std::min(dat.SetPar(kFreqMin, Set), freq);
    dat.SetPar(kFreqMax, Set) = std::max(dat.SetPar(kFreqMax, Set), freq);
    // The order AM, MB, AN, NB is the one the geometric factor below and columns 4 to 7 rely on.
    const std::array<double, 4> d = {std::fabs(xa - xm), std::fabs(xm - xb), std::fabs(xa - xn),
                                     std::fabs(xn - xb)};
    const std::array<double, 4> x = {xa, xm, xn, xb};
    for (int k = 0; k < 4; ++k) t(i, 4 + k) = is2d ? x[k] : d[k];
    if (!is2d) {
      // Just one-dimensional sets need the distance range, from which the rows of the potential
      // table are chosen.
      dat.SetPar(kDistMin, Set) = std::min(dat.SetPar(kDistMin, Set), *std::min_element(d.begin(), d.end()));
      dat.SetPar(kDistMax, Set) = std::max(dat.SetPar(kDistMax, Set), *std::max_element(d.begin(), d.end()));
    }
    // A zero distance, or A on B or M on N, would make the factor 0, infinite or
    // NaN and the datum unusable.
    if (std::find(d.begin(), d.end(), 0.0) != d.end() || xa == xb || xm == xn)
      fail(at_line("Two electrodes at same position at line "));
    if (electrical_data_file::null_array(d))
      fail(
          at_line("Electrodes M and N lie on one equipotential of A and B (an infinite geometric factor) at "
                  "line "));
    // Electrodes A, M, N, B at 0, 10, 20, 30 m give 1/10 - 1/20 - 1/20 + 1/10 = 0.1 and K = 62.83
    // m. Exchanging M and N turns the sign of K.
    const double k = kTwoPi / (1 / d[0] - 1 / d[1] - 1 / d[2] + 1 / d[3]);
    t(i, 8) = k;
    // Comparing the value itself refuses 1.5 and NaN, which rounding to an integer would hide or
    // leave undefined.
    if (!(transid == 0 || transid == 1 || transid == 2 || transid == 3 || transid == 4))
      fail(at_line("TransID must be 0, 1, 2, 3 or 4 at line "));
    if (freq < 0) fail(at_line("Negative frequency found "));
    // Negative values have been refused above, so this catches a frequency of 0.
    if (!(freq > 0)) fail(value_checks::not_positive("The frequency", L, ""));
    if (!(std > 0)) fail(value_checks::not_positive("The STD", L, ""));
    if (datum < 0 && transid == 0) fail(at_line("Negative Amplitude(ohm.m) found "));
    // K may be negative, so the sign test is on the product: -2 ohm with K = -62.83 passes. A
    // datum of 0 is refused here, though it passes for TransID 0.
    if (datum * k <= 0 && transid == 1)
      fail(at_line(" Product of amplitude(ohm) and geometric factor is neagtive  "));
    MEMINV::DataFileLine[static_cast<std::size_t>(i - 1)] = L;
    ++i;
  }
  MDATA::TDATASET& h = dat.DataSet[Set - 1];
  // A file without data lines gives NData 0 and a last row one below the first, so loops over the
  // set do nothing.
  h.NData = i - first;
  h.IDataFirst = first;
  h.IDataLast = i - 1;
}
