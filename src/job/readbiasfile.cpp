// Bias table of model type 52 ("Rho + Tx Altitude + Shift Bias"): the ".bia"
// file beside the model file.
#include "job/readbiasfile.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"

// Rows collect in local vectors and reach Dat only once the whole file has been read, so the
// table, its count and its index always come from the same file.
void READBIASFILE(std::string_view FileName) {
  const std::string name = trimmed(FileName);
  ldio::LineReader unit(name);
  if (!unit.is_open()) MERROR::FATALEXIT("Error opening file " + name, 1);

  // The rows grow with the file: there is no fixed bound on their number.
  std::vector<double> times, values;
  std::string line;
  // A file without any line skips the loop and leaves an empty table with NBias 0, not an error.
  if (unit.next(line)) {  // the header
    while (unit.next(line)) {
      TRIM(line);
      if (ldio::blank_line(line)) continue;
      ldio::ListReader r(line);
      double t = 0.0, v = 0.0;
      if (r.read(t) != ldio::Status::Ok || r.read(v) != ldio::Status::Ok) {
        const int line_no = static_cast<int>(times.size()) + 2;
        MERROR::FATALEXIT("Error reading line " + ffmt::I(line_no, 4) + " in file " + name, 1);
      }
      times.push_back(t);
      values.push_back(v);
    }
  }

  MDATA::TDAT& dat = MDATA::Dat;
  // The count is taken before the moves below empty the vectors.
  dat.NBias = static_cast<int>(times.size());
  dat.BiasCol1 = std::move(times);
  dat.BiasCol2 = std::move(values);
  // Starting with 4.0 keeps the product in floating point: 100000 lines by 50000 sets gives 2e10
  // bytes, which an int could not hold.
  MARRAYS::check_input_memory(4.0 * dat.NBias * std::max(dat.NDS, 0),
                              "a bias index of " + std::to_string(dat.NBias) + " lines x " +
                                  std::to_string(std::max(dat.NDS, 0)) + " data sets",
                              "Bias file " + name + " and the data-set list of the model file.");
  dat.BiasIndex.assign({dat.NBias, std::max(dat.NDS, 0)});
  std::fill(dat.BiasIndex.data(), dat.BiasIndex.data() + dat.BiasIndex.size(), -1);
  units::write_line(MERROR::LogUnit, "Bias file (ModelType 52)    :" + name);
}
