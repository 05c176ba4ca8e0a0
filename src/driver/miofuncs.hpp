// Dump of two columns of numbers to a text file.
#pragma once

#include <string>

namespace MIOFUNCS {

// Reports "Save to file: <f>" on the console (after a line feed), then writes
// lines "x(i) y(i)" (list-directed, i = 1..m) to the file f through unit 41,
// replacing its contents. Not for two threads at once (fixed unit). A file that
// cannot be opened ends the run through the error exit.
void WRITETOFILE(const std::string& f, int m, const double* x, const double* y);

inline constexpr int kWriteUnit = 41;

}  // namespace MIOFUNCS
