// Magnetotelluric data file.
#include "forward/fem/mt_data_file.hpp"

#include <string>
#include <vector>

#include "driver/line_reader.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "forward/fem/frequency_file.hpp"
#include "model/mdata.hpp"

namespace {

// Reads one magnetotelluric data set from its own file: the label, the polarization, then the data
// lines through read_data, which fills the DataTable rows and the record of the set. The reader
// itself checks only the polarization and the data kind, the general checks of numbers being done
// in read_data. The three reads share one reader and must keep the order of the file.
constexpr std::string_view kKind = " MTD data file: ";
constexpr int kPolarizationRow = 20;

}  // namespace

void READMTDDATAFILE(int Set) {
  using namespace frequency_file;
  const std::string file = trimmed(MDATA::Dat.DataSet[Set - 1].DataFile);
  auto failure = [&](const std::string& m) { fail(m, kKind, file); };
  const bool log = !MVOXELVARIABLES::VoxelMode;
  if (log) units::write_line(MERROR::LogUnit, "Reading MTD data file       :" + file);
  ldio::LineReader unit(file);
  if (!unit.is_open()) failure("Error open file.");
  // A file that ends before its label or polarization line is refused.
  if (!read_label(unit, Set)) failure("Error reading label line.");
  std::string line;
  std::vector<double> v;
  // The tests run left to right, so v[0] is looked at only once a value was read. A NaN rounds to
  // the smallest int and is refused as well.
  if (!unit.next(line, kLineWidth) || !read_values(line, 1, v) || (nint(v[0]) != 1 && nint(v[0]) != 2))
    failure("Field polarization must be 1 (Ex/Hy) or 2 (Ey/Hx)");
  MDATA::Dat.SetPar(kPolarizationRow, Set) = v[0];
  const DataLines d = read_data(unit, Set, 4, DataEnd::Blank, kKind, file,
                                [&](int, const std::vector<double>& x) {
                                  const int kind = nint(x[3]);
                                  if (kind != 0 && kind != 2) failure("Data must be Rhoa (0) or Phase (2)");
                                });
  if (log) summary("Magneto Telluric data (MTD)", d);
}
