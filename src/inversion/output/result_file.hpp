// Result file (".emo" final, ".ems" per iteration; ".em2" for section models,
// ".voo" for voxel runs) and matrix file (".emm") of an inversion run.
//
// The result file holds the header (program stamp, shape of the problem, the
// main settings), the norm history, per model its parameters of every stored
// iteration with the analysis, a-priori and constraint lines, then per data set
// every datum beside its forward response of every stored iteration, and, with
// the DOI setting, the depth-of-investigation block. Every call rewrites the
// whole file from the stores of MSAVEOUTPUT. Both files are staged
// (units::open_staged): the previous file stays until the new one is complete,
// and a fatal stop leaves no temporary.
//
// Number fields follow the Fortran edit descriptors of driver/fortran_format.hpp
// (asterisks when a value does not fit; "1.000+100" for three-digit exponents).
#pragma once

#include <ctime>
#include <functional>
#include <span>
#include <string>

namespace MOUTPUTEMO {

// Depth of investigation: appends its block to the open unit for the parameter
// vector `Par` (a copy of the last stored model: changes stay with the callee).
// MultiParameter selects the variant for multi-parameter models.
using DOIFUNC = std::function<void(bool MultiParameter, std::span<double> Par, int Unit)>;
// Electrode coordinates of data Lo..Hi of set K re-read from its data file: the
// first N numbers of each datum's line, column-major (Hi - Lo + 1 rows, N columns).
using COORDFUNC = std::function<void(int K, std::span<double> Coords, int Lo, int Hi, int N)>;

// The real routines: the depth of investigation (PENETRATIONDEPTH_MULTIPARAMETERMODELS
// or PENETRATIONDEPTH) and MIPRETRIEVECOORDINATEINFO.
void DEFAULTDOI(bool MultiParameter, std::span<double> Par, int Unit);
void DEFAULTCOORD(int K, std::span<double> Coords, int Lo, int Hi, int N);

// Writes the result file. FileName: the model name with ".ems" (iteration file,
// last non-blank character "s") or ".emo" (final file). The kind: voxel when
// VoxelMode is on (name with ".voo"; voxel header and data block only), section
// for a ".mo2" model file (name with ".em2"; iterations 0 and NI only), else
// layered (the name as given). Logs "-> Inversion output file written: " with
// the name and the seconds, and adds them to RunTimes.InputOutput. Fatal
// ("Model type not implemented. Error in subroutine WriteEmo") for a model
// without analysis values or an old-style type without labels, and when the
// file cannot be written (naming it).
void WRITEEMO(const std::string& FileName, const DOIFUNC& Doi = DEFAULTDOI,
              const COORDFUNC& Coord = DEFAULTCOORD);

// Every value of the norm records of iterations 0..NI (DC and IP data too for
// TNORMDCIP records) becomes the smaller of itself and Cap; NaN becomes Cap.
void PATCHNORM(double Cap);

// The eight lines of the program stamp, and the whole header block (stamp,
// problem shape and settings), on the open unit.
void WRITEPROGRAMSTAMP(int Unit);
void WRITEEMOHEADER(int Unit);

// The matrix file: the model name with ".emm"; header block, then one dense
// table per store that exists (MPar, FData, G when SavedG exists, B always,
// MRes, MCovC and its normalised copy, MCovUC and its normalised copy, AnaC,
// AnaUC). Logs "   Matrix file written          : " and the name.
void WRITEEMM();

// Bytes of the matrix file's tables (header block not counted): 15 characters a
// value and a line end a row. Before a file of more than 1 GB is written, its
// size is said once in the log and on the console.
double matrix_file_bytes();

// One dense block: the title (trailing blanks removed), NRows and NCols as
// 2I13, then per row the values A(i, 1..NCols) (column-major, leading dimension
// NRows) as (1X,ES15.8), at most 100000 per line.
void WRITEMATRIX(int Unit, std::span<const double> A, int NRows, int NCols, const std::string& Title);

// Clocks of the stamp and of the write timing; nullptr restores the real ones
// (localtime_r of now, RUNCLOCK). Tests only.
void set_clocks(std::tm (*LocalTime)(), double (*WallClock)());

}  // namespace MOUTPUTEMO
