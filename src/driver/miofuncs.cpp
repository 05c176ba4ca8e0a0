// Two-column text dump.
#include "driver/miofuncs.hpp"

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"

namespace MIOFUNCS {

// Both arrays must hold at least m values; with m zero or negative the file is still opened but
// gets no rows.
void WRITETOFILE(const std::string& f, int m, const double* x, const double* y) {
  units::write_line(units::kConsole, ffmt::list_item("\nSave to file: " + f));
  if (!units::open(kWriteUnit, f)) MERROR::FATALERROR("Error: cannot open file " + f, 1);
  for (int i = 0; i < m; ++i) units::write_line(kWriteUnit, ffmt::list_item(x[i]) + ffmt::list_item(y[i]));
  // Ends the use of the fixed unit, which the next dump opens again.
  units::close(kWriteUnit);
}

}  // namespace MIOFUNCS
