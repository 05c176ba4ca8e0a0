// Instrument-filter block of a data file: the filter sets (low-pass and
// high-pass chains of cut-offs) and, with the front gate, the gate time and
// the low-pass chain behind the gate of each set.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "forward/tem/tem_data_file.hpp"
#include "forward/tem/tem_data_file_internal.hpp"
#include "model/mdata.hpp"

namespace {

using tem_data_file::chain_line;
using tem_data_file::num;
using tem_data_file::read_items;

constexpr std::size_t kFilterLineWidth = 255;
// Distance from an integer below which an order value is that integer
// (single precision).
const double kIntegerOrderTol = double(1e-8f);

}  // namespace

bool lowpass_filter_type(double x, std::int16_t& type, double& order) {
  order = x;
  if (x >= 0.0) {
    const double whole = std::trunc(x);
    if (std::fabs(x - whole) < kIntegerOrderTol) {
      type = 0;
      order = whole;
    } else if (x <= 1.0) {
      type = 1;
    } else {
      return false;
    }
  } else {
    type = 2;
  }
  return true;
}

void READTEMFILTERS(ldio::LineReader& unit, int Set, std::string_view DataFile) {
  MDATA::TFILTERSET& fs = MDATA::Dat.FilterSet[Set - 1];
  fs = MDATA::TFILTERSET{};
  auto fail = [&](const std::string& m) { tem_data_file::fail(m, DataFile, tem_data_file::kMessageCut); };

  std::string line;
  if (!unit.next(line, kFilterLineWidth)) fail("Error reading the number of filters.");
  int nfilters = 0, usefg = 0;
  double fgscale = fs.FrontGScale;
  if (!read_items(line, nfilters, usefg, fgscale)) {
    // The short forms "NFilters" and "NFilters UseFrontG": the values before
    // the missing one stay.
    if (!read_items(line, nfilters) && !ldio::blank_line(line)) fail("Error reading the number of filters.");
  }
  fs.NFilters = nfilters;
  fs.UseFrontG = usefg != 0;
  fs.FrontGScale = fgscale;
  if (nfilters == 0 && usefg == 1) fail("Error you must have a filter to enable frontgate.");

  // Filter sets are appended as their lines are read, so a count larger than
  // the file never sizes a table.
  const char* kBadBefore = "Error reading filter definitions before front gate.";
  auto any_count = [](int) {};
  for (int k = 1; k <= nfilters; ++k) {
    MDATA::TINSTRUMENTFILTERSET set;
    int ncut = 0;
    if (!unit.next(line, kFilterLineWidth) ||
        !chain_line(line, ncut, set.LowPassParam, set.LowPassFreq, any_count))
      fail(kBadBefore);
    set.LowPassType.resize(set.LowPassParam.size());
    for (std::size_t i = 0; i < set.LowPassParam.size(); ++i)
      if (!lowpass_filter_type(set.LowPassParam[i], set.LowPassType[i], set.LowPassParam[i]))
        fail("Error the damping factor for Gaussian LP filter has to be <=1");
    if (!unit.next(line, kFilterLineWidth) ||
        !chain_line(line, ncut, set.HighPassOrder, set.HighPassFreq, any_count))
      fail(kBadBefore);
    fs.Filters.push_back(std::move(set));
    fs.LPFiltersFG.emplace_back();
    fs.HPFiltersFG.emplace_back();
  }
  if (!fs.UseFrontG) return;

  const char* kBadAfter = "Error reading filter definitions after front gate.";
  for (int j = 1; j <= nfilters; ++j) {
    double t = 0.0;
    std::array<double*, 1> target{&t};
    if (unit.read_list<double>(target) != ldio::Status::Ok) fail(kBadAfter);
    fs.FrontGTime.push_back(t);
  }
  for (int j = 1; j <= nfilters; ++j) {
    MDATA::TFILTERCHAIN& lp = fs.LPFiltersFG[j - 1];
    if (!unit.next(line, kFilterLineWidth) ||
        !chain_line(line, lp.NCutOff, lp.FOrder, lp.FCutOff, [&](int n) {
          if (n != 1 && n != 2)
            fail("The number of LP filters after the front gate must be 1 or 2, filter #" + num(j, 3));
        }))
      fail(kBadAfter);
    MDATA::TFILTERCHAIN& hp = fs.HPFiltersFG[j - 1];
    if (!unit.next(line, kFilterLineWidth) ||
        !chain_line(line, hp.NCutOff, hp.FOrder, hp.FCutOff, [&](int n) {
          if (n != 0) fail("The number of HP filters after the front gate must be 0, filter #" + num(j, 3));
        }))
      fail(kBadAfter);
  }
}
