// Spectral induced-polarisation data file (".sip"): four-electrode readings
// of one component of a complex transfer function at several frequencies.
//
// File layout, top to bottom:
//   label line
//   source type
//   NFilters (text after the count is a comment; further numbers are refused)
//   two filter lines per filter, as in the transient data file
//   data lines: xA xM xN xB Freq(Hz) Data RelSTD TransID FilterID
// A data line beginning with "%" (after leading blanks) is skipped; every
// other line, a blank one too, must hold the nine numbers.
//
// Storage: set n's rows of Dat.SetPar: 1 source type, 4 and 5 the smallest and
// largest electrode distance (one-dimensional models; two-dimensional sets keep
// the start values 1e200 and 1e-200), 6 and 7 the smallest and largest
// frequency. DataTable columns: 1 frequency (Hz), 2 datum, 3 relative STD,
// 4..7 the coordinates xA, xM, xN, xB (two-dimensional model) or the distances
// AM, MB, AN, NB, 8 the geometric factor K = 6.2831854/(1/AM − 1/MB − 1/AN +
// 1/NB), 9 TransID (0 apparent resistivity, 1 transfer resistance, 2 phase
// (mrad), 3 real, 4 imaginary part), 10 FilterID.
//
// Every problem is fatal (level 1): the message, ". SIP data file: " and the
// file name; data-line messages name the line.
#pragma once

// Reads spectral IP data set `Set` (already added to Dat, its DataFile stored,
// its model in MTMODID::ModTypeID) from its own file, logging "Reading SIP data
// file       :" and the name. The data take the rows after the first
// Dat.NDataT rows of DataTable, each with its line in MEMINV::DataFileLine;
// Dat.NDataT is not changed.
void READSIPDATAFILE(int Set);
