// Forward-data writers of DC, DC/IP and SIP sets. The electrode positions are
// not held in memory: they are re-read from the set's data file, datum by
// datum, skipping removed lines (first non-blank "%").
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "inversion/output/theo_data.hpp"
#include "inversion/output/theo_data_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"

namespace MOUTPUTTHEODATA {

using namespace detail;

namespace {

// The set's data file, re-read for the values that are not kept in memory.
class DataFileLines {
 public:
  // width is handed to every read of the file. A file that can't be opened ends the run here, so
  // the other methods can rely on an open reader.
  DataFileLines(int ISet, std::size_t width)
      : name_(trimmed(MDATA::Dat.DataSet[ISet - 1].DataFile)), in_(name_), width_(width) {
    if (!in_.is_open()) MERROR::FATALEXIT("Can not open data file to re-read: " + name_, 1);
  }
  // Passes over n lines of any kind.
  void skip(int n) {
    // Removed and blank lines count as well, so n has to be the number of physical lines; n of 0
    // or less reads nothing.
    std::string line;
    for (int k = 0; k < n; ++k)
      if (!in_.next(line, width_)) ended();
  }
  // The first integer of the next line (a count line).
  int count() {
    // Only the first value is read and the rest of the line, such as a trailing comment, is
    // ignored. A first value that is not an integer ends the run.
    std::string line;
    if (!in_.next(line, width_)) ended();
    ldio::ListReader r(line);
    int n = 0;
    if (r.read(n) != ldio::Status::Ok) too_few();
    return n;
  }
  // The first n values of datum i's line: the line the reader kept for it
  // when it lies ahead, else the next line that is not a removed datum.
  std::vector<double> values(int n, int i) {
    // The table is indexed from datum 1; 0 stands for a datum without a kept line and sends the
    // code below to the scan.
    const int kept = MEMINV::DataFileLine.size() >= static_cast<std::size_t>(i) && i > 0
                         ? MEMINV::DataFileLine[static_cast<std::size_t>(i - 1)]
                         : 0;
    std::string line;
    if (kept > in_.line_number()) {
      while (in_.line_number() < kept)
        if (!in_.next(line, width_)) ended();
    } else {
      do {
        if (!in_.next(line, width_)) ended();
      } while (removed(line));
    }
    // Just the first n values have to be present; whatever follows them on the line is left
    // unread.
    ldio::ListReader r(line);
    std::vector<double> v(static_cast<std::size_t>(n));
    for (double& x : v)
      if (r.read(x) != ldio::Status::Ok) too_few();
    return v;
  }

 private:
  // A line of blanks and tabs alone does not count as removed.
  static bool removed(const std::string& line) {
    const auto p = line.find_first_not_of(" \t");
    return p != std::string::npos && line[p] == '%';
  }
  // The attribute lets the readers above go on without a return value, which relies on FATALEXIT
  // not coming back.
  [[noreturn]] void ended() {
    MERROR::FATALEXIT("Data file ended before all its data were re-read: " + name_, 1);
  }
  [[noreturn]] void too_few() {
    MERROR::FATALEXIT(
        "Too few values in line " + std::to_string(in_.line_number()) + " of data file: " + name_, 1);
  }

  // Has to stay declared before in_: members are initialised in declaration order, and in_ is
  // opened with this name.
  std::string name_;
  ldio::LineReader in_;
  std::size_t width_;
};

// A DC/IP or SIP filter line: the count, then order and frequency of each
// cut-off, at most 20 values on one line.
void write_ip_filter(int Unit, const std::vector<double>& order, const std::vector<double>& freq) {
  Line l;
  l.blanks(1).num(int_field(static_cast<std::int64_t>(freq.size()), 3));
  // Counts the values on the current line, without the leading cut-off count, which stands on the
  // first line only.
  int on_line = 0;
  for (std::size_t k = 0; k < freq.size(); ++k) {
    // A cut-off without a stored order is written with order 0, so the pairs stay complete.
    for (double x : {k < order.size() ? order[k] : 0.0, freq[k]}) {
      // The break comes before the 21st value. As 20 is even, a pair is never split: 11 cut-offs
      // give ten pairs on the first line and one on the second.
      if (on_line == 20) {
        units::write_line(Unit, l.str());
        l = Line();
        on_line = 0;
      }
      l.blanks(2).num(sci(x, 14, 7));
      ++on_line;
    }
  }
  units::write_line(Unit, l.str());
}

// The count comes from NFilters but the lines from the Filters vector, so the two have to agree.
// Each filter gives its low-pass line first, then its high-pass line.
void write_ip_filters(int ISet, int Unit) {
  const auto& fs = MDATA::Dat.FilterSet[ISet - 1];
  units::write_line(Unit, Line().blanks(1).num(int_field(fs.NFilters, 3)).blanks(26).text("!NFilters").str());
  for (const auto& f : fs.Filters) {
    write_ip_filter(Unit, f.LowPassParam, f.LowPassFreq);
    write_ip_filter(Unit, f.HighPassOrder, f.HighPassFreq);
  }
}

}  // namespace

// Types 20 and 21 are written from memory alone; 22 to 25 also need the data file for their
// positions.
void WRITEDCPDATAFILE(int ISet, int Unit) {
  const int t = rounded(row(1, ISet));
  units::write_line(Unit, label(ISet));
  units::write_line(Unit,
                    Line()
                        .num(int_field(t, 4))
                        .blanks(26)
                        .text("!SourceType (20->Sch,21->Wen,22->Wen(x),23->Wen(x,y),24->Wen(x,y,z),25->Log)")
                        .str());
  units::write_line(
      Unit, codes_line(ISet, {22, 23, 24, 21}, 14, "!Inp, Out, Inv (0->pot,1->rhoa), OutputMidPoint"));
  // Has to come before the first noisy() call, because it draws the seed if none has been drawn
  // yet.
  begin_noise(NoiseRule::WhenOne, false);
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  if (t == 20 || t == 21) {
    for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
      // noisy() gets s with its sign, since a negative STD means no noise under WhenOne; the STD
      // printed for these two types is the magnitude.
      const double s = col(i, 3);
      units::write_line(Unit, Line()
                                  .blanks(1)
                                  .num(exact_fix(col(i, 4), 7, 2))
                                  .blanks(2)
                                  .num(sci(noisy(NoiseRule::WhenOne, fwd(i), s), 10, 4))
                                  .num(sci(std::fabs(s), 9, 2))
                                  .str());
    }
    return;
  }
  // Checked before the data file is opened. The header lines are already written by then.
  if (t < 22 || t > 25) {
    units::write_line(MERROR::LogUnit, "SourceType=" + std::to_string(t) + " not implemented");
    MERROR::FATALEXIT("Error in subroutine WriteDCDataFile", 1);
  }
  // Position values at the start of each datum line: 8 for type 23, 12 for type 24, and 4 for
  // types 22 and 25.
  const int p = t == 23 ? 8 : t == 24 ? 12 : 4;
  DataFileLines file(ISet, 400);
  // Passes the label, source type and transform lines, the same three that were written above.
  file.skip(3);
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    // Called once per datum in rising order, as the file is read forward only.
    const std::vector<double> x = file.values(p, i);
    const double s = col(i, 3);
    const double v = noisy(NoiseRule::WhenOne, fwd(i), s);
    Line l;
    for (int k = 0; k < p; ++k) {
      const double xk = x[static_cast<std::size_t>(k)];
      switch (t) {
        case 22: l.blanks(1).num(exact_fix(xk, 6, 1)); break;
        case 23:
          // Two more blanks before each even k set the x,y pairs apart.
          if (k % 2 == 0) l.blanks(2);
          l.blanks(1).num(exact_fix(xk, 6, 1));
          break;
        case 24: l.blanks(2).num(exact_fix(xk, 10, 1)); break;
        default: l.blanks(3).num(exact_fix(xk, 10, 1)); break;
      }
    }
    l.blanks(2).num(sci(v, 10, 4));
    if (t == 25) l.blanks(1);
    units::write_line(Unit, l.num(sci(s, 9, 2)).str());
  }
}

// The file's header is passed step by step while the new header is written from memory, so the
// skip and count calls have to stay in the order of the file's lines.
void WRITEDCIPDATAFILE(int ISet, int Unit) {
  const int t = rounded(row(1, ISet));
  units::write_line(Unit, label(ISet));
  units::write_line(Unit, Line()
                              .num(int_field(t, 4))
                              .blanks(26)
                              .text("!SourceType (272->4-electrodes on profile mode,273->4-electrodes mode, "
                                    "274->4-electrodes in layered halfspace, 275->4-electrodes on 2D mesh)")
                              .str());
  units::write_line(Unit, codes_line(ISet, {22, 23, 24}, 18, "!Inp, Out, Inv (0->pot,1->rhoa)"));
  begin_noise(NoiseRule::Always, false);
  DataFileLines file(ISet, 256);
  file.skip(3);
  // The number of lines to pass comes from the file's own count: 2 filters mean 4 lines, a
  // low-pass and a high-pass line each. A negative count passes none.
  const int nfilters = file.count();
  file.skip(2 * (nfilters > 0 ? nfilters : 0));
  write_ip_filters(ISet, Unit);
  // As many wave lines as the count line gives (a count of 0 has none).
  const int nwaves = file.count();
  file.skip(nwaves > 0 ? nwaves : 0);
  const auto& ws = MDATA::Dat.IPWaveSet[ISet - 1];
  units::write_line(Unit, Line().blanks(1).num(int_field(ws.NWaves, 3)).blanks(26).text("!NWaves").str());
  for (const auto& w : ws.Waves) {
    Line l;
    l.blanks(1).num(int_field(w.WaveType, 3)).blanks(1).num(int_field(w.NSubWaves, 3));
    // The window times come first, then three values per sub-wave, all in one list so that the
    // line break below can count them alike.
    std::vector<double> reals = {w.WindowStart, w.WindowEnd};
    for (const auto& sw : w.SubWaves) reals.insert(reals.end(), {sw.OnTime, sw.OffTime, sw.Amplitude});
    int on_line = 0;
    for (double x : reals) {
      // 242 values are the 2 window times and 80 sub-waves of 3, so the first line ends with a
      // whole sub-wave. The wave type and sub-wave count in front are not included.
      if (on_line == 242) {
        units::write_line(Unit, l.str());
        l = Line();
        on_line = 0;
      }
      l.blanks(2).num(sci0(x, 10, 4));
      ++on_line;
    }
    units::write_line(Unit, l.str());
  }
  // Passes the file's gate-model line unread; the output states 0 whatever it held. A title line
  // that starts with % needs no skip, because values() passes over it.
  file.skip(1);
  units::write_line(
      Unit, Line().blanks(1).num(int_field(0, 3)).blanks(26).text("!ModelG=0 -> No Gates Modeling").str());
  // Position values per datum line; each case sets it along with the matching column title.
  int p = 0;
  switch (t) {
    case 272:
      p = 4;
      units::write_line(
          Unit, "%     xA      xM      xN      xB        Res/Char         STD  RhoaLine  FilterID    WaveID");
      break;
    case 275:  // the positions of 272, the electrodes' mesh numbers after the gate time
      p = 4;
      units::write_line(Unit,
                        "%     xA      xM      xN      xB        Res/Char         STD  RhoaLine  FilterID    "
                        "WaveID  (Time)   EA   EM   EN   EB");
      break;
    case 273:
      p = 8;
      units::write_line(
          Unit,
          "%    xA     yA     xM     yM     xN     yN     xB     yB        Res/Char         STD  "
          "RhoaLine  FilterID    WaveID");
      break;
    case 274:
      p = 12;
      units::write_line(
          Unit,
          "%       xA        yA        zA        xM        yM        zM        xN        yN        "
          "zN        xB        yB        zB        Res/Char         STD  RhoaLine  FilterID    WaveID");
      break;
    default:
      units::write_line(MERROR::LogUnit, "SourceType = " + ffmt::I(t, 3, 3) + " not implemented");
      MERROR::FATALEXIT("Error in subroutine WriteDCIPDataFile", 1);
  }
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  // An empty set has no first datum to take the DC/IP boundary from, so its file ends after the
  // title line.
  if (set.NData <= 0) return;
  const int first = set.IDataFirst;
  // The DC data come first in the set, the IP data after them. Column 9 of the first DC datum
  // names its first IP datum: a value of 11 with first = 1 makes data 1 to 10 the DC part.
  const int last_dc = rounded(col(first, 9)) - 1;
  const auto bad_reference = [&] {
    MERROR::FATALEXIT("IP data references outside data set " + std::to_string(ISet), 1);
  };
  // The DC part has to hold at least one datum and end within the set, or the loops below would
  // index outside it.
  if (last_dc < first || last_dc > set.IDataLast) bad_reference();
  // Columns 9 and 10 give the first and last IP datum of each DC datum. A range with a > b is
  // empty and accepted; any other has to start after the DC part and end within the set.
  for (int k = first; k <= last_dc; ++k) {
    const int a = rounded(col(k, 9)), b = rounded(col(k, 10));
    if (a <= b && (a <= last_dc || b > set.IDataLast)) bad_reference();
  }
  // k is the DC datum that a line belongs to and j the datum whose values are printed; for a DC
  // line both are the same.
  const auto data_line = [&](int k, int j, bool ip) {
    // Three values more than the positions are asked for but not printed, so a line without them
    // ends the run.
    const std::vector<double> x = file.values(p + 3, j);
    Line l;
    for (int m = 0; m < p; ++m)
      l.blanks(1).num(t == 274 ? sci(x[static_cast<std::size_t>(m)], 9, 2)
                               : exact_fix(x[static_cast<std::size_t>(m)], 7, 2));
    l.blanks(2)
        .num(sci(noisy(NoiseRule::Always, fwd(j), col(j, 3)), 14, 7))
        .blanks(2)
        .num(sci(col(j, 3), 10, 4));
    // DC data are numbered from 1 within the set: with first = 41, datum 43 gets number 3. An IP
    // line repeats the number of its DC datum, which ties the two together.
    l.blanks(1).num(int_field(k - first + 1, 9)).blanks(1).num(rounded_field(col(j, 12), 9));
    l.blanks(1).num(rounded_field(col(j, 13), 9));
    if (ip) l.blanks(2).num(sci(col(j, 1), 10, 4));
    if (t == 275)
      for (int c = 4; c <= 7; ++c) l.blanks(1).num(rounded_field(col(j, c), 4));
    // Put on the last DC line, so that it heads the time column of the IP lines that follow.
    if (!ip && k == last_dc) l.text("       !Time");
    units::write_line(Unit, l.str());
  };
  // All DC lines come first, then the IP lines grouped by DC datum; an empty range writes nothing.
  for (int k = first; k <= last_dc; ++k) data_line(k, k, false);
  for (int k = first; k <= last_dc; ++k)
    for (int j = rounded(col(k, 9)); j <= rounded(col(k, 10)); ++j) data_line(k, j, true);
}

// The header comes wholly from memory; the data file is re-read only for the four electrode
// positions.
void WRITESIPDATAFILE(int ISet, int Unit) {
  units::write_line(Unit, label(ISet));
  units::write_line(
      Unit, Line().blanks(1).num(rounded_field(row(1, ISet), 3)).blanks(26).text("!Source type").str());
  write_ip_filters(ISet, Unit);
  units::write_line(Unit, " %     xA      xM      xN      xB    Freq(Hz)Data   RelSTD TransID  FilterID ");
  begin_noise(NoiseRule::Always, false);
  DataFileLines file(ISet, 256);
  // The label, source type and filter count lines, then two lines per filter: 7 lines for 2
  // filters. This count has to follow the header layout.
  file.skip(3 + 2 * MDATA::Dat.FilterSet[ISet - 1].NFilters);
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    // Seven values have to be present although only the first four are used; the frequency, value
    // and STD are taken from memory.
    const std::vector<double> x = file.values(7, i);
    Line l;
    for (int m = 0; m < 4; ++m) l.blanks(1).num(exact_fix(x[static_cast<std::size_t>(m)], 7, 2));
    l.blanks(2)
        .num(sci(col(i, 1), 14, 7))
        .blanks(2)
        .num(sci(noisy(NoiseRule::Always, fwd(i), col(i, 3)), 14, 7));
    l.blanks(1)
        .num(sci(col(i, 3), 10, 4))
        .blanks(1)
        .num(rounded_field(col(i, 9), 9))
        .blanks(1)
        .num(rounded_field(col(i, 10), 9));
    units::write_line(Unit, l.str());
  }
}

}  // namespace MOUTPUTTHEODATA
