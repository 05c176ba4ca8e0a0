// Reader of the ".ssr" file of measured system responses.
#include "forward/tem/mssrreader.hpp"

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/fortran_format.hpp"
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
  std::ifstream in;

  [[noreturn]] void fail(std::string_view text) const {
    MERROR::FATALEXIT(trimmed(text) + " SSR file: " + name, 1);
  }
  // The text with the response number right-aligned in 8 characters behind it.
  [[noreturn]] void fail(std::string_view text, int response) const {
    fail(std::string(text) + ffmt::I(response, 8));
  }
  bool next_line(std::string& line) {
    if (!std::getline(in, line)) return false;
    ++line_no;
    return true;
  }
  int line_no = 0;  // number of the line read last
};

// The numbers at the start of the line, up to its first item that is not one.
std::vector<double> leading_numbers(const std::string& line) {
  std::vector<double> v;
  ldio::ListReader r(line);
  double x = 0.0;
  while (r.read(x) == ldio::Status::Ok) v.push_back(x);
  return v;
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
  f.in.open(paths::native(f.name));
  if (!f.in) f.fail("Error in opening file");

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
  MSYSRESPCONV::SETNSYSRESP(nsr);

  std::vector<double> signs;
  for (int i = 1; i <= nsr; ++i) {
    int nPulses = 0;
    double period = 0.0;
    signs.clear();
    {
      bool ok = f.next_line(line);
      if (ok) {
        ldio::ListReader r(line);
        ok = r.read(nPulses) == ldio::Status::Ok;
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
        f.fail(
            value_checks::not_positive("The pulse period of system response no." + ffmt::I(i, 8), f.line_no));
    }
    if (!f.next_line(line)) f.fail("Error in reading times of system response no. ", i);
    const std::vector<double> times = leading_numbers(line);
    const int times_line = f.line_no;
    if (!f.next_line(line)) f.fail("Error in reading values of system response no. ", i);
    const std::vector<double> values = leading_numbers(line);
    if (values.size() != times.size()) f.fail("X/Y Dimension mismatch in system response no. ", i);
    const std::string sample = "Each sample of system response no." + ffmt::I(i, 8);
    for (const auto& [v, at] : {std::pair(&times, times_line), std::pair(&values, f.line_no)})
      for (double x : *v)
        if (!std::isfinite(x)) f.fail(value_checks::not_finite(sample, at));
    MSYSRESPCONV::SETSYSRESP(times, values, i, nPulses, period, signs);
  }
  MDATA::Dat.NSysResp = nsr;
}

}  // namespace MSSRREADER
