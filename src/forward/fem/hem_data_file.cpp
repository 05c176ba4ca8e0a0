// HEM data file.
#include "forward/fem/hem_data_file.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "driver/value_checks.hpp"
#include "forward/fem/frequency_file.hpp"
#include "forward/fem/source_fields.hpp"
#include "model/mdata.hpp"

namespace {

// Reads one HEM data set, either from its own file or from a section of an already open stream,
// and refuses values the forward response could not use. SetSource hides which of the two is read,
// so the header checks and read_data run the same way for both. The six coordinates go to SetPar
// and stay in a local vector, where the check of a data line combines them with that line's
// separation. The section is closed only after read_data has returned the line that ended it.
constexpr std::string_view kKind = " HEM data file: ";

}  // namespace

void READHEMDATAFILE(int Set, ldio::LineReader* da2) {
  using namespace frequency_file;
  MDATA::TDAT& dat = MDATA::Dat;
  const std::string file = trimmed(dat.DataSet[Set - 1].DataFile);
  auto failure = [&](const std::string& m) { fail(m, kKind, file); };
  bool log = false;
  DataLines d;
  {
    ldio::SetSource source(da2, file);
    log = source.own_file() && !MVOXELVARIABLES::VoxelMode;
    if (log) units::write_line(MERROR::LogUnit, "Reading HEM data file       :" + file);
    if (!source.is_open()) failure("Error open file.");
    ldio::LineReader& unit = source.unit();
    if (!read_label(unit, Set)) failure("Error reading label line.");
    std::string line;
    std::vector<double> v;
    if (!unit.next(line, kLineWidth) || !read_values(line, 6, v))
      failure("Error reading coordinates of the Tx and/or the Rx");
    for (int k = 0; k < 6; ++k) dat.SetPar(10 + k, Set) = v[k];
    // This has to precede the sign test: a NaN compares false with 0 and would slip through it.
    if (!value_checks::all_finite(v))
      failure(value_checks::not_finite("Each Tx and Rx coordinate", unit.line_number()));
    if (v[2] > 0.0 || v[5] > 0.0)
      failure("Tx and Rx z-coordinates must be negative - they must be in the air");
    d = read_data(unit, Set, 7, DataEnd::BlankOrDollar, kKind, file, [&](int, const std::vector<double>& x) {
      if (!std::isfinite(x[3])) failure(value_checks::not_finite("Coil separation", unit.line_number()));
      // The receiver sits the separation along x from the transmitter: the
      // field grid holds 0.16 mm to 794 km.
      if (!source_fields::offset_in_range(std::fabs(x[3])))
        failure(value_checks::not_within("The coil separation " + value_checks::number(x[3]) + " m",
                                         "0.00016", "794000 m", unit.line_number()));
      // The codes are stored as reals, so they are rounded here the same way calc_hem rounds them
      // later.
      const int trans = nint(x[4]), stype = nint(x[5]), rx = nint(x[6]);
      if (trans != 0 && trans != 2 && trans != 5 && trans != 6)
        failure("Data transform must be Rhoa (0), Phase (2), Real PPM (5) or Imag PPM (6)");
      if (stype < 1 || stype > 3) failure("Source must be 1 (HMDx) or 2 (HMDy) or 3 (VMD)");
      if (rx < 1 || rx > 3) failure("Rx must be 1..3 (magnetic x,y,z)");
      // The offsets are the separation along x, as calc_hem places the receiver, and the y and z
      // differences of the header coordinates; v still holds those, as read_data fills its own
      // vector. For source 1, receiver 3, separation 8 and coils at equal height, the product 8 *
      // 0 is zero and a ratio transform is refused; a height difference of -2 gives -16 and
      // passes.
      if (source_fields::ratio_transform(trans) &&
          source_fields::free_space_component_zero(stype, rx, x[3], v[4] - v[1], v[5] - v[2]))
        failure("The free-space field of source " + std::to_string(stype) + " has no component " +
                std::to_string(rx) + " at this receiver, so data transform " + std::to_string(trans) +
                " (a ratio to it) is undefined" + value_checks::at_line(unit.line_number()));
    });
    source.end(d.EndedBy);
  }
  if (log) summary("Frequency Domain EM data (HEM)", d);
}
