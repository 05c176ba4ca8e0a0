// Magnetotelluric data file (".mtd").
//
// Layout, top to bottom:
//   label line
//   field polarization: 1 (Ex/Hy) or 2 (Ey/Hx)
//   data lines:  frequency (Hz)  datum  STD  kind (0 apparent resistivity, 2 phase)
// Numbers are free format (blanks or commas; text after the values is a
// comment). A data line beginning with "%" (after blanks) is a removed datum;
// the data end at the end of the file or at a blank line.
//
// Storage: the polarization in Dat.SetPar(20, Set), the smallest and largest
// frequency in rows 4 and 5; the data in columns 1-4 of DataTable rows
// IDataFirst..IDataLast (from Dat.NDataT + 1 on; NDataT is not changed).
// Every problem is fatal (level 1): the message, " MTD data file: " and the
// file name.
#pragma once

// Reads magnetotelluric data set `Set` (already added to Dat, its DataFile
// stored). Logs "Reading MTD data file       :" and the summary unless in voxel
// mode.
void READMTDDATAFILE(int Set);
