// Direct-current resistivity data file (".dcp", or one section of a ".da2"
// stream) of a set with a one-dimensional model, and the conversion of its
// data between potential and apparent resistivity.
//
// File layout, top to bottom:
//   label line
//   source type 20..26
//   input, output and inversion data transform (0 potential, 1 apparent
//   resistivity) and OutputMidPoint 1..4 (the four may run on into the next line)
//   data lines, positions in the order A, M, N, B:
//     20 AB/2 datum STD              21 a datum STD
//     22 xA xM xN xB datum STD       23 xA yA xM yM xN yN xB yB datum STD
//     24 xA yA zA ... xB yB zB datum STD (z up)
//     25 zA zM zN zB datum STD (along a borehole)
//     26 p1 p2 p3 p4 datum STD q1 q2 q3 q4
// A data line beginning with "%" (after leading blanks) is a removed datum; the
// data end at the end of the file, a blank line or a line beginning with "$".
//
// Storage: set n's rows of Dat.SetPar: 1 source type, 4 and 5 the smallest
// and largest electrode distance (distances of 1e5 and more stand for an
// electrode at infinity and leave the largest alone, except along a borehole),
// 21 OutputMidPoint, 22..24 the transforms. DataTable columns: 1 abscissa
// (AB/2, a, or half the electrode distance OutputMidPoint chooses: 1 AB, 2 MN,
// 3 AN, 4 MB; three-dimensional for type 24), 2 datum, 3 relative STD, 4..7
// the distances AM, MB, AN, NB (horizontal for 23 and 24; a zero horizontal
// distance of type 24 is kept as 1.5e-4; AB/2 for 20; a and 2a for 21), 8..11
// xA..xB (22), the depths −z (24), zA..zB (25) or q1..q4 (26).
//
// Every problem is fatal (level 1): the message, ". DC data file: " and the
// file name.
#pragma once

namespace ldio {
class LineReader;
}

// Reads DC data set `Set` (already added to Dat, its DataFile stored): from
// its own file (logs "Reading DCP data file       :" and the summary unless
// in voxel mode), or, when `da2` is given (a ".mo2" job), from the current
// position of that open stream, whose section it ends, without logging. The
// data take the rows after the first Dat.NDataT rows of DataTable, each with
// its line in MEMINV::DataFileLine; Dat.NDataT is not changed.
void READDCPDATAFILE(int Set, ldio::LineReader* da2 = nullptr);

// Converts the data of DC set `Set` (column 2 of its DataTable rows) with the
// geometric factor K of each datum: Mode 0 potential to apparent resistivity
// (times K), Mode 1 back (divided by K). Source type 26 stays as it is.
void CONVERTDCPDATA(int Set, int Mode);
