// Surface-wave dispersion data file reader and the wavenumber / phase-velocity
// conversion.
#include "swd/inputswd.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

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
#include "swd/calcfieldsswd.hpp"

namespace {

constexpr const char* kKind = ". SWD data file: ";
constexpr std::size_t kLabelWidth = 4096;
constexpr std::size_t kLineWidth = 256;
constexpr double kTwoPi = 6.283185307179586;
// The STD is relative: its variance ln(1 + s)^2 is 0 below s = 1.1e-16 (1 + s
// rounds to 1) and the datum's weight infinite; in linear data space (d s)^2
// overflows from |d| s = 1.3e154 and vanishes below 1.5e-154. The bounds keep
// both far inside for any STD from 1e-12 to 1e50.
constexpr double kMinStd = 1e-12;
constexpr double kMaxDatum = 1e100;
constexpr double kMinDatum = 1e-100;

// Reads the first four reals of `line`; false when one is missing, null or bad.
bool read_four(const std::string& line, std::array<double, 4>& v) {
  ldio::ListReader r(line);
  for (double& x : v)
    if (r.read(x) != ldio::Status::Ok) return false;
  return true;
}

}  // namespace

void READSWDDATAFILE(int DSet) {
  MDATA::TDAT& dat = MDATA::Dat;
  const std::string file = trimmed(dat.DataSet[DSet - 1].DataFile);
  auto fail = [&](const std::string& text) { MERROR::FATALEXIT(trimmed(text) + kKind + file, 1); };
  auto at_row = [](const char* text, int row) { return std::string(text) + ffmt::I(row, 3); };

  units::write_line(MERROR::LogUnit, "Reading SWD data file       :" + file);
  ldio::LineReader unit(file);
  if (!unit.is_open()) fail("Error open file");

  std::string line;
  if (!unit.next(line, kLabelWidth)) fail("Error reading label line");
  line.resize(kLabelWidth, ' ');
  dat.DataSet[DSet - 1].Label = line;

  std::array<int, 3> flag{};
  const std::array<int*, 3> targets{&flag[0], &flag[1], &flag[2]};
  if (unit.read_list<int>(targets, kLineWidth) != ldio::Status::Ok)
    fail("Error reading data transform parameters");
  constexpr std::array<const char*, 3> kFlagError = {"Input data transform # must be 0 or 1",
                                                     "Output data transform # must be 0 or 1",
                                                     "Inversion data transform # must be 0 or 1"};
  for (int j = 0; j < 3; ++j) {
    if (flag[j] != 0 && flag[j] != 1) fail(kFlagError[j]);
    dat.SetPar(swd_rows::kTransIn + j, DSet) = flag[j];
  }

  // The data of the highest frequency with the largest wavenumber and of the
  // lowest frequency with the smallest.
  struct Datum {
    double freq, k;
    int line;
  };
  Datum high{0.0, 0.0, 0}, low{std::numeric_limits<double>::infinity(), 0.0, 0};
  auto& t = MEMINV::DataTable;
  const int first = dat.NDataT + 1;
  int i = first;
  int removed = 0;
  while (unit.next(line, kLineWidth)) {
    TRIM(line);
    if (line.find_first_not_of(' ') == std::string::npos) break;
    if (line[0] == '%') {
      ++removed;
      continue;
    }
    while (i > MEMINV::NMaxData) MEMINV::MEMINVINCREASEMEMORY();
    std::array<double, 4> v{};
    if (!read_four(line, v))
      fail(at_row("Error reading data line ", i) + value_checks::at_line(unit.line_number(), ""));
    const auto [freq, value, std, mode] = v;
    if (!(std > 0.0)) fail(at_row("Negative STD found in data set number ", DSet));
    if (mode > NMaxModes) fail(at_row("Number of Modes cannot exceed ", NMaxModes));
    // The search counts modes from 1 up and stops at the one asked for; a
    // frequency of 0 gives the response 0/0.
    if (!(mode >= 1.0) || mode != std::floor(mode))
      fail(at_row("Mode number not a whole number of 1 or more at data line ", i));
    if (!(freq > 0.0)) fail(at_row("Frequency not greater than 0 at data line ", i));
    if (!std::isfinite(freq) || !std::isfinite(value) || !std::isfinite(std))
      fail(at_row("Number not finite at data line ", i));
    const int at = unit.line_number();
    if (std < kMinStd) fail("The STD must not be smaller than 1.0E-12" + value_checks::at_line(at, ""));
    // A datum of 0 is left to the input's zero-value check.
    if (std::abs(value) > kMaxDatum || (value != 0.0 && std::abs(value) < kMinDatum))
      fail(value_checks::not_within("The absolute value of the datum", "1.0E-100", "1.0E+100", at, ""));
    // The conversion between wavenumber and phase velocity, 2 pi f / datum, must
    // stay in the same range.
    const double other = value != 0.0 ? std::abs(kTwoPi * freq / value) : 1.0;
    if (!(other >= kMinDatum && other <= kMaxDatum))
      fail(value_checks::not_within(
          "The datum converted between wavenumber and phase velocity (2 pi f / datum)", "1.0E-100",
          "1.0E+100 in absolute value", at, ""));
    if (value != 0.0) {
      const double k = flag[0] == 0 ? std::abs(value) : other;
      if (freq > high.freq || (freq == high.freq && k > high.k)) high = {freq, k, at};
      if (freq < low.freq || (freq == low.freq && k < low.k)) low = {freq, k, at};
    }
    for (int c = 0; c < 4; ++c) t(i, c + 1) = v[static_cast<std::size_t>(c)];
    MEMINV::DataFileLine[static_cast<std::size_t>(i - 1)] = unit.line_number();
    ++i;
  }

  // The search of a data set starts above the root of its highest frequency and
  // walks down to the bound of its lowest: a model whose roots lie at the data's
  // wavenumbers takes at least their difference over the step.
  const double walk = high.k - low.k, reach = MCALCFIELDSSWD::kMaxSearchSteps * OrgConValues::SWDSearchStep;
  if (high.line > 0 && reach > 0.0 && walk > reach)
    fail("The data span wavenumbers from " + value_checks::number(low.k) + " 1/m (" +
         value_checks::number(low.freq) + " Hz) to " + value_checks::number(high.k) + " 1/m (" +
         value_checks::number(high.freq) +
         " Hz), more than the dispersion search walks in 1e8 steps of "
         "SWDSearchStep (" +
         value_checks::number(OrgConValues::SWDSearchStep) + " 1/m), " + value_checks::number(reach) +
         " 1/m" + value_checks::at_line(high.line, ""));

  MDATA::TDATASET& set = dat.DataSet[DSet - 1];
  set.NData = i - first;
  set.IDataFirst = first;
  set.IDataLast = i - 1;

  const int log = MERROR::LogUnit;
  auto flag_line = [&](const char* text, int row) {
    units::write_line(log, std::string("  ") + text + ffmt::I(std::lround(dat.SetPar(row, DSet)), 3));
  };
  units::write_line(log, "  SWD data");
  units::write_line(log, "  Num. of data in this set  :" + ffmt::I(set.NData, 3));
  units::write_line(log, "  Num. of data removed by % :" + ffmt::I(removed, 3));
  flag_line("Input data transform      :", swd_rows::kTransIn);
  flag_line("Output data transform     :", swd_rows::kTransOut);
  flag_line("Inversion data transform  :", swd_rows::kTransInv);
}

void CONVERTSWDDATA(int DSet, int Mode) {
  if (Mode != 0 && Mode != 1)
    MERROR::FATALEXIT("Wrong setting of Mode, must be 0 or 1, SWD dataset " + ffmt::I(DSet, 3), 1);
  const MDATA::TDATASET& set = MDATA::Dat.DataSet[DSet - 1];
  auto& t = MEMINV::DataTable;
  for (int i = set.IDataFirst; i <= set.IDataFirst + set.NData - 1; ++i) {
    double& v = t(i, 2);
    if (v != 0.0) v = (kTwoPi * t(i, 1)) / v;
  }
}
