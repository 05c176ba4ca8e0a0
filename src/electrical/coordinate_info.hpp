// Electrode coordinates of electrical data sets as they stand in their data
// files, for the result file (the data records keep distances, or z with
// changed sign, in their place).
#pragma once

#include <span>

// Fills rows Lo..Hi of `Coords` (column-major, Hi − Lo + 1 rows, at least N
// columns) with the first N numbers (N < 0 counts as 0) of the data-file line
// of each datum Lo..Hi of set K: the line its reader kept in
// MEMINV::DataFileLine, so removed, dropped and comment lines never shift a
// row. Ends the run (level 1) with "Error re-reading electrode coordinates in
// file " and the name when the file no longer opens, ends early or a line no
// longer holds N numbers.
void MIPRETRIEVECOORDINATEINFO(int K, std::span<double> Coords, int Lo, int Hi, int N);
