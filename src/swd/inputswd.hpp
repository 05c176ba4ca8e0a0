// Surface-wave dispersion data file (".swd"): one Rayleigh-wave dispersion
// curve, the phase velocity (or wavenumber) of one mode against frequency.
//
// File layout, top to bottom:
//   label line
//   three integer transform flags: input, output, inversion (0 wavenumber in
//     rad/m, 1 phase velocity in m/s), free format, possibly spread over
//     several lines; text after the third is a comment
//   data lines from the line after the third flag: Freq(Hz) Value RelSTD Mode
// Lines are cut at 256 characters and read after their leading blanks. A line
// beginning with "%" is a removed datum; a blank line or the end of the file
// ends the data.
//
// Storage: Dat.SetPar rows 22, 23, 24 the three flags (0.0 or 1.0); DataTable
// columns 1 frequency (Hz), 2 value, 3 relative STD (-), 4 mode number (1 the
// fundamental mode). After CONVERTSWDDATA every value is a phase velocity (m/s).
//
// Every problem is fatal (level 1): the message, ". SWD data file: " and the
// trimmed file name.
#pragma once

namespace swd_rows {
inline constexpr int kTransIn = 22;   // input data transform (0 wavenumber, 1 phase velocity)
inline constexpr int kTransOut = 23;  // output data transform
inline constexpr int kTransInv = 24;  // inversion data transform
}  // namespace swd_rows

// Largest mode number a file may ask for.
inline constexpr int NMaxModes = 1;

// Reads dispersion data set `DSet` (already added to Dat, its DataFile stored)
// from its file, logging "Reading SWD data file       :" with the name and a
// six-line summary. The data take the rows after the first Dat.NDataT rows of
// DataTable (grown as needed), each with its file line in MEMINV::DataFileLine;
// Dat.NDataT is not changed.
void READSWDDATAFILE(int DSet);

// Replaces every value of set DSet by 2π·f / value (wavenumber <-> phase
// velocity; its own inverse). Mode must be 0 or 1 (fatal otherwise). A value
// of 0 stays 0, so that the input's zero check names it.
void CONVERTSWDDATA(int DSet, int Mode);
