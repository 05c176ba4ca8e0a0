// Forward-data writers of HEM, MT and surface-wave dispersion sets: a short
// header from the set's header values, then one line per datum.
#include <cmath>
#include <string>

#include "driver/units.hpp"
#include "inversion/output/theo_data.hpp"
#include "inversion/output/theo_data_internal.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/physical_constants.hpp"

namespace MOUTPUTTHEODATA {

using namespace detail;

void WRITEHEMDATAFILE(int ISet, int Unit) {
  units::write_line(Unit, label(ISet));
  Line h;
  for (int r = 10; r <= 15; ++r) h.blanks(1).num(fix(row(r, ISet), 8, 2));
  units::write_line(Unit, h.blanks(1).text("!Tx X, Y, Z, Rx X, Y, Z").str());
  begin_noise(NoiseRule::WhenOne, false);
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    const double s = col(i, 3);
    Line l;
    l.blanks(1).num(sci(col(i, 1), 10, 4)).blanks(1).num(sci(noisy(NoiseRule::WhenOne, fwd(i), s), 10, 3));
    l.blanks(1).num(sci(s, 9, 3)).blanks(1).num(sci(col(i, 4), 9, 3));
    for (int c = 5; c <= 7; ++c) l.num(rounded_field(col(i, c), 3));
    if (i == set.IDataFirst)
      l.blanks(5).text("!Freq, DataVal, DataValStd, CoilSep, DataType,SourceType(1), ReceiverType(1-3)");
    units::write_line(Unit, l.str());
  }
}

void WRITEMTDDATAFILE(int ISet, int Unit) {
  units::write_line(Unit, label(ISet));
  units::write_line(Unit, codes_line(ISet, {20}, 26, "!Field polarization, 1->Ex/Hy, 2->Ey/Hx"));
  begin_noise(NoiseRule::WhenOne, false);
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    const double s = col(i, 3);
    Line l;
    l.blanks(1).num(sci(col(i, 1), 9, 3)).blanks(1).num(sci(noisy(NoiseRule::WhenOne, fwd(i), s), 10, 3));
    l.num(sci(std::fabs(s), 9, 2)).num(rounded_field(col(i, 4), 3));
    units::write_line(Unit, l.str());
  }
}

void WRITESWDDATAFILE(int ISet, int Unit) {
  units::write_line(Unit, label(ISet));
  units::write_line(Unit, codes_line(ISet, {22, 23, 24}, 18, "!Inp, Out, Inv (0->wavenumber,1->phase vel.)"));
  begin_noise(NoiseRule::WhenOne, false);
  const auto& set = MDATA::Dat.DataSet[ISet - 1];
  // The forward values are phase velocities; a set read as wavenumbers (input
  // transform 0) gets its values back as wavenumbers, so that the file reads
  // back as the data it models (the relative STD is the same for both).
  const bool wavenumbers = std::lround(MDATA::Dat.SetPar(22, ISet)) == 0;
  for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
    const double s = col(i, 3);
    double v = noisy(NoiseRule::WhenOne, fwd(i), s);
    if (wavenumbers && v != 0.0) v = phys::kTwoPi * col(i, 1) / v;
    Line l;
    l.blanks(1).num(exact_fix(col(i, 1), 7, 2)).blanks(2).num(sci(v, 10, 4));
    l.blanks(1).num(sci(std::fabs(s), 9, 2)).blanks(1).num(rounded_field(col(i, 4), 2));
    units::write_line(Unit, l.str());
  }
}

}  // namespace MOUTPUTTHEODATA
