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

// Stops the run on a setting the program cannot use: a LogModel other than 0
// ("Logarithmic parameters are required. Check LogM setting."); a real setting
// without limits that is not finite; a damping or step factor, a sampler step
// or weight not larger than 0; a stop tolerance below 0; a model-parameter
// minimum not below its maximum, or one of them not larger than 0 where the
// parameter is inverted in its logarithm; a 3D solver type other than 10 and
// 15; with a sampler, fewer than 2 proposals; and, in a quasi-Newton run, line-search
// parameters outside 0 < delta < sigma < 1. The message names the setting, its
// value and what it must be, followed by " Configuration file: " and the name.
// The settings of the quasi-Newton run and of the sampler are checked only when
// that run is asked for.
void CHECKCONFILE();

// Writes one line per value the configuration file gave outside a setting's
// limits (the setting, the value, its limits and the value in use) to the
// console and, when it is another unit, to MERROR::LogUnit.
void report_unused_settings();
