// HEM data file (".hem", or one section of a ".da2" stream): helicopter
// frequency-domain soundings.
//
// Layout, top to bottom:
//   label line
//   TxX TxY TxZ RxX RxY RxZ   (m, z down: coils in the air have z < 0)
//   data lines: frequency (Hz) datum STD separation (m) data transform SType RxType
// Data transforms 0 (apparent resistivity), 2 (phase), 5 and 6 (in-phase and
// quadrature in ppm of the free-space field); SType 1, 2 (horizontal magnetic
// dipole along x, y), 3 (vertical magnetic dipole); RxType 1..3 (magnetic x,
// y, z). A data line beginning with "%" (after blanks) is a removed datum; the
// data end at the end of the file, a blank line or a line beginning with "$".
//
// Storage: SetPar rows 10..15 (positions), 4 and 5 (smallest and largest
// frequency); DataTable columns 1-7 of rows IDataFirst..IDataLast (from
// Dat.NDataT + 1 on; NDataT is not changed). Every problem is fatal (level 1):
// the message, " HEM data file: " and the file name.
#pragma once

namespace ldio {
class LineReader;
}

// Reads HEM data set `Set` (already added to Dat, its DataFile stored): from
// its own file (the ".mod" job; logs "Reading HEM data file       :" and the
// summary unless in voxel mode), or, when `da2` is given (the ".mo2" job: the
// input stage passes its open ".da2" reader exactly then), from the current
// position of that stream, whose section it ends (blank lines and one "$"
// line after the data) without logging.
void READHEMDATAFILE(int Set, ldio::LineReader* da2 = nullptr);
