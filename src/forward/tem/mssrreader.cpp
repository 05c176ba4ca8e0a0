// Reader of the ".ssr" file of measured system responses.
#include "forward/tem/mssrreader.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/paths.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "forward/tem/msysrespconv.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace MSSRREADER {

namespace {

struct ssr_file {
  std::string name;
  std::unique_ptr<ldio::LineReader> unit;

  [[noreturn]] void fail(std::string_view text) const {
    MERROR::FATALEXIT(trimmed(text) + " SSR file: " + name, 1);
  }
  // The text with the response number right-aligned in 8 characters behind it.
  [[noreturn]] void fail(std::string_view text, int response) const {
    fail(std::string(text) + ffmt::I(response, 8));
  }
  bool next_line(std::string& line) { return unit->next(line); }
  int line_number() const { return unit->line_number(); }
};

// The numbers at the start of the line, up to its first item that is not one;
// false when a repeat count makes them more than a line can hold (one per
// character).
bool leading_numbers(const std::string& line, std::vector<double>& v) {
  v.clear();
  ldio::ListReader r(line);
  double x = 0.0;
  while (r.read(x) == ldio::Status::Ok) {
    if (v.size() >= ldio::kMaxLineLength) return false;
    v.push_back(x);
  }
  return true;
}

}  // namespace

void READSSRFILE() {
  ssr_file f;
  f.name = trimmed(NEWEXT1(MMODEL::Mod->ModelFile, ".ssr"));
  if (!paths::exists(f.name)) {
    MDATA::Dat.NSysResp = 0;
    return;
  }
  units::write_line(MERROR::LogUnit, "System response file        :" + f.name);
  f.unit = std::make_unique<ldio::LineReader>(f.name);
  if (!f.unit->is_open()) f.fail("Error in opening file");

  std::string line;
  int nsr = 0;
  {
    bool ok = f.next_line(line) && f.next_line(line);  // title, then the count
    if (ok) {
      ldio::ListReader r(line);
      ok = r.read(nsr) == ldio::Status::Ok;
    }
    if (!ok) f.fail("Error in reading number of system responses");
    if (nsr < 0) f.fail("Negative number of system responses");
  }
  const int count_line = f.line_number();
  // A response missing at the end of the file: the count is what is wrong.
  auto ended = [&](const char* text, int i) {
    f.fail(std::string(text) + ffmt::I(i, 8) + ": the file ends after line " +
           std::to_string(f.line_number()) + ", line " + std::to_string(count_line) + " counts " +
           std::to_string(nsr) + " system responses");
  };

  // The responses are read before the table is sized by the count, so a count
  // larger than the file holds ends at the first response missing instead of
  // asking for memory.
  struct read_response {
    int nPulses = 0;
    double period = 0.0;
    std::vector<double> signs, times, values;
  };
  std::vector<read_response> responses;
  for (int i = 1; i <= nsr; ++i) {
    read_response& rr = responses.emplace_back();
    int& nPulses = rr.nPulses;
    double& period = rr.period;
    std::vector<double>& signs = rr.signs;
    {
      if (!f.next_line(line)) ended("Error in reading pulses of system response no. ", i);
      bool ok = true;
      {
        ldio::ListReader r(line);
        ok = r.read(nPulses) == ldio::Status::Ok;
        if (ok && nPulses > int(ldio::kMaxLineLength))
          f.fail("Number of pulses on line " + std::to_string(f.line_number()) +
                     " is larger than a line holds, system response no. ",
                 i);
        if (ok && nPulses >= 2) {
          ok = r.read(period) == ldio::Status::Ok;
          for (int p = 0; ok && p < nPulses; ++p) {
            double s = 0.0;
            ok = r.read(s) == ldio::Status::Ok;
            signs.push_back(s);
          }
        }
      }
      if (!ok) f.fail("Error in reading pulses of system response no. ", i);
      if (nPulses >= 2 && !value_checks::finite_positive(period))
        f.fail(value_checks::not_positive("The pulse period of system response no." + ffmt::I(i, 8),
                                          f.line_number()));
    }
    std::vector<double>& times = rr.times;
    std::vector<double>& values = rr.values;
    if (!f.next_line(line)) ended("Error in reading times of system response no. ", i);
    if (!leading_numbers(line, times))
      f.fail("More times on line " + std::to_string(f.line_number()) +
                 " than a line holds, system response no. ",
             i);
    const int times_line = f.line_number();
    if (!f.next_line(line)) ended("Error in reading values of system response no. ", i);
    if (!leading_numbers(line, values))
      f.fail("More values on line " + std::to_string(f.line_number()) +
                 " than a line holds, system response no. ",
             i);
    if (values.size() != times.size()) f.fail("X/Y Dimension mismatch in system response no. ", i);
    const std::string sample = "Each sample of system response no." + ffmt::I(i, 8);
    for (const auto& [v, at] : {std::pair(&times, times_line), std::pair(&values, f.line_number())})
      for (double x : *v)
        if (!std::isfinite(x)) f.fail(value_checks::not_finite(sample, at));
    // The samples scale the forward data, which must stay inside the data bound.
    for (double x : values)
      if (!value_checks::datum_in_range(x))
        f.fail(value_checks::above(sample, "1.0E+100 in absolute value", f.line_number()));
  }
  MSYSRESPCONV::SETNSYSRESP(nsr);
  for (int i = 1; i <= nsr; ++i) {
    const read_response& rr = responses[std::size_t(i - 1)];
    MSYSRESPCONV::SETSYSRESP(rr.times, rr.values, i, rr.nPulses, rr.period, rr.signs);
  }
  MDATA::Dat.NSysResp = nsr;
}

}  // namespace MSSRREADER
