// Bias table of model type 52 ("Rho + Tx Altitude + Shift Bias"): the ".bia"
// file beside the model file.
//
// Layout: line 1 a header (ignored, whatever it holds); then one row a line:
// time (s) and bias value, in free format (blanks or commas; further numbers
// are ignored). Lines are adjusted left; blank lines are skipped and not
// counted. The table ends at the end of the file.
#pragma once

#include <string_view>

// Reads FileName into Dat.NBias, Dat.BiasCol1 (times), Dat.BiasCol2 (values)
// and sets Dat.BiasIndex to NBias × NDS entries of -1 (no gate matched yet);
// logs "Bias file (ModelType 52)    :" and the name. Fatal (level 1): "Error
// opening file " + name, or "Error reading line " (I4: rows read + 2) " in
// file " + name for a row without two readable numbers. Main thread.
void READBIASFILE(std::string_view FileName);
