// Start-up state of the run that every later stage reads: the program version
// and the names derived from the command line. Written only by the main
// program (ConFile lives in driver/readconfile.hpp; LogUnit, IteUnit and
// ErrFile in driver/merror.hpp; the clocks in driver/clocks.hpp).
#pragma once

#include <string>

extern std::string ProgramVersion;  // "8.11"
extern std::string ModelDir;        // directory of the model file ending in its separator; blank: working dir
extern std::string MeshFile;        // two-dimensional mesh file; blank when none was given
extern std::string IteFile;         // last run log opened (".log", then ".ite"); blank without logs

// ModelDir of a model file name: with a drive ("X:\") or any separator, the name
// up to its last separator; after a leading "./" or ".\" the rest up to the last
// separator (blank when there is none further on); for a bare name the working
// directory followed by "/" (the error exit at level 5 when it is unknown).
std::string model_directory(const std::string& mod_file);
