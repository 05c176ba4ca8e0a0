// Reading the configuration file of a run, in either of its two formats, and
// the check of the settings the program cannot run with.
//
// Format detection: a first item "[TerrasondSettings]" (its first 19 characters,
// case-sensitive) selects the key = value reader from line 2 on; otherwise line 2
// holds the version: 20 selects the key = value reader from line 3 on, 15 the
// legacy positional reader (one value or a pair per line in a fixed order, lines
// 3 to 67; every setting it does not name keeps its default).
//
// Messages go through MERROR::FATALERROR at level 1, each followed by
// " Configuration file: " and the file name, the whole cut at 256 characters.
#pragma once

#include <string>

// Name of the configuration file in use; set by the main program before
// READCONFILE and quoted in configuration messages.
extern std::string ConFile;

// Builds the registry (MPARVELOINC::INITCON), reads ConFile into it and fills the
// plain setting variables. Returns only on success. After a legacy file the
// registry holds the values actually in force (the settings echo shows them),
// "Version" included (15).
void READCONFILE();

// Stops the run when the plain LogModel is not 0 ("Logarithmic parameters are
// required. Check LogM setting.").
void CHECKCONFILE();
