// Forward-data writer of magnetic-resonance (MRS) sets.
#include <string>

#include "driver/units.hpp"
#include "inversion/output/theo_data.hpp"
#include "inversion/output/theo_data_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmrs_loops.hpp"

namespace MOUTPUTTHEODATA {

using namespace detail;

namespace {

// The corner points of a loop: the start of each wire segment.
void write_corners(int Unit, const MMRS::TMRSLOOP& loop) {
  // The count written is NWires, while the loop also stops at the end of the stored wires.
  units::write_line(Unit, int_field(loop.NWires, 3));
  // The extent is asked for only when the array holds something; an empty one gives no corner
  // lines.
  const int n = loop.Wires.size() == 0 ? 0 : loop.Wires.extent(1);
  for (int i = 1; i <= n && i <= loop.NWires; ++i)
    units::write_line(
        Unit,
        Line().blanks(1).num(fix(loop.Wires(1, i), 6, 2)).blanks(1).num(fix(loop.Wires(2, i), 6, 2)).str());
}

}  // namespace

// The loop arrays are indexed from 0 and sets from 1, hence k. The header is built from memory,
// and the data file is not re-read.
void WRITEMRSDATAFILE(int ISet, int Unit) {
  const auto k = static_cast<std::size_t>(ISet - 1);
  const auto& tx = MMRS::MRSLoops[k];
  const int flag = MMRS::TwoLoopsFlag[k];
  // Any non-zero flag means a separate receiver loop. It adds three coordinates to the position
  // line, a second block of corners and a second number of turns, and these three places have to
  // agree with the flag written in the header.
  const bool two = flag != 0;
  units::write_line(Unit, " " + label(ISet));
  units::write_line(
      Unit, Line().num(rounded_field(MDATA::Dat.SetPar(1, ISet), 4)).blanks(2).num(int_field(flag, 4)).str());
  {
    Line l;
    for (double x : {tx.X, tx.Y, tx.Z}) l.blanks(1).num(sci(x, 15, 8));
    if (two)
      for (double x : {MMRS::RxLoops[k].X, MMRS::RxLoops[k].Y, MMRS::RxLoops[k].Z})
        l.blanks(1).num(sci(x, 15, 8));
    units::write_line(Unit, l.str());
  }
  write_corners(Unit, tx);
  if (two) write_corners(Unit, MMRS::RxLoops[k]);
  const auto& e = MMRS::EarthField[k];
  units::write_line(
      Unit, Line().blanks(1).num(fix(e.Inclination, 6, 2)).blanks(1).num(fix(e.Declination, 6, 2)).str());
  units::write_line(Unit, Line().blanks(1).num(fix(MMRS::SetPulseLength[k], 6, 2)).str());
  {
    Line l;
    l.num(int_field(tx.NTurns, 3));
    if (two) l.num(int_field(MMRS::RxLoops[k].NTurns, 3));
    units::write_line(Unit, l.str());
  }
  // Written with its sign reversed: a stored -2100 gives 2100.00.
  units::write_line(Unit, fix(-e.FLarmor, 9, 2));
  units::write_line(Unit, fix(MMRS::SetTemperature[k], 8, 2));
  // Under this rule the noise factor applies to every datum, also one with a negative STD; with
  // AddNoise2Scr 0 the factor is 1 and the values stay as they are.
  begin_noise(NoiseRule::Always, false);
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    const double s = MEMINV::DataTable(i, 3);
    const double v = noisy(NoiseRule::Always, MEMINV::FwrData[static_cast<std::size_t>(i - 1)], s);
    Line l;
    l.blanks(1)
        .num(sci(MEMINV::DataTable(i, 1), 11, 4))
        .blanks(2)
        .num(sci(v, 11, 4))
        .blanks(2)
        .num(sci(s, 11, 4));
    l.blanks(2).num(sci(MEMINV::DataTable(i, 4), 11, 4)).blanks(2).num(sci(MEMINV::DataTable(i, 5), 11, 4));
    // One character is enough for a single digit; a longer code widens the field, and num() still
    // keeps a blank before it.
    l.blanks(2).num(rounded_field(MEMINV::DataTable(i, 6), 1));
    units::write_line(Unit, l.str());
  }
}

}  // namespace MOUTPUTTHEODATA
