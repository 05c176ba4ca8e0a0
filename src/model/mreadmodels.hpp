// Model reader: the models part of a model file (".mod" or ".mo2") into the
// model set, with the sections of every model, the thin-sheet block, the
// normalisation of the constraint values and the model coupling pattern; the
// model-type checks of the data-set list that come before it.
//
// Global numbering (1-based, as in the model file and the messages): the
// parameters of all models form one vector, model 1's first; within a model
// the per-model parameters (altitude, angle, sheets, shift, bias or the type's
// extra parameters), then one block of NLay values per layer-parameter kind,
// then the NLay−1 thicknesses; the thin-sheet parameters come last. Model m's
// parameters are ID[m−1].ParOffset .. ParOffset+NPar−1; its layer boundaries
// DepthOffset .. DepthOffset+NLay−2 in the boundary numbering.
//
// Constraint values (all dimensionless factors) in the model set's sparse
// tables, row = global index − 1 (0-based storage):
//   SModelSP (ZeroBased): column 0 the vertical constraint to the next line of
//     the same section, column k = 1..NSModel−1 the lateral constraint to the
//     same parameter of the k-th following model;
//   SDepthSP: stored column k−1 the lateral constraint of a boundary depth to
//     the same boundary of the k-th following model, k = 1..NSModel−1.
// A value of 98 or more means "no constraint"; −1 (for lateral depth values
// above 98: −2) is the marker stored for it; 9e-10 is the smallest positive
// standard deviation or constraint factor kept.
//
// Section modes (what one line of a section carries):
//   0  value, STD                                  (NSModel ≤ 0)
//   1  value, STD, vertical constraint but on the last line   (NSModel = 1)
//   2  as 1, then the lateral constraints          (NSModel ≥ 2)
//        ".mod": c(0) .. c(K) (the last line c(1) .. c(K)), c(0) vertical;
//        ".mo2": [vertical] n o(1..n) w(1..n) with offsets o in 1..K
//   10 depth, STD                                  (depth priors, NSModel < 2)
//   11 depth, STD, optional lateral constraints    (depth priors, NSModel ≥ 2)
// A line whose first character is "%" is a comment and not counted.
//
// Every routine here runs once per run on the main thread during input.
#pragma once

#include <string_view>
#include <vector>

#include "driver/line_reader.hpp"
#include "model/mmodel.hpp"
#include "sparse/msmat.hpp"

// Values of 98 and more mean "no constraint" / "no a-priori STD".
inline constexpr double kNoConstraintBound = 98.0;
// Smallest positive standard deviation or constraint factor kept.
inline constexpr double kMinConstraintStd = 9e-10;

// Model coupling pattern: NModels × NModels, "spCons"; (m, m) = 1 for every
// model read, (m, n) the number of positive lateral constraints (of parameters
// and boundary depths) linking models m and n. Finalised and free of duplicate
// positions after READMODELS.
extern MSMAT::TSPARSEMATCONTAINER spCons;
// Thin-sheet block: one descriptor (NLay, SheetInfo = sheets, cells in x and
// y) and NSheetPar values and STDs in ParPrior and StdPar; no depths, no
// constraint tables. Exists while SheetModelling is on.
extern MMODEL::TMOD ModSheet;
// Number of sheet parameters, 8 per sheet.
extern int NSheetPar;
// The current sheet parameters (NSheetPar entries, element k−1 for parameter
// k); filled by the sheet section reader, updated each iteration by the
// thin-sheet code.
extern std::vector<double> SheetParCurrent;

// Checks the data-set list before the models are read: model numbers rise by
// 0 or 1 (Mod->NModels counts them), the summary fields of Dat (HasExtraPar,
// HasAltPar, HasAngPar, HasTEM, HasMRS, HasSheetTEM) and UseDenseAlgebra, a
// mesh file for model type 12, and the model types that must not be mixed.
void CHECKMODELTYPES();

// Reads the models part of the model file from `Unit`, positioned at the line
// after the data-set list, into *MMODEL::Mod (which holds no models yet):
// NIte (and SolverFileOutput), every model with its sections, the thin-sheet
// block when SheetModelling is on, the constraint finish and spCons. ModFile
// names the file in the messages. DepthLatMissing becomes true when a depth
// line of mode 11 lacked its lateral constraints (the lateral depth
// constraints are then dropped). Every failure ends the run.
void READMODELS(ldio::LineReader& Unit, std::string_view ModFile, bool& DepthLatMissing);

// Number of parameters of model ModelNumber (type from ModTypeID) with NLay
// layers and, for type 10, NSheets sheets.
int CALCNMODELPAR(int ModelNumber, int NLay, int NSheets);

// Requires every parameter value of the model to be above 0 and normalises its
// a-priori STDs: 98 or more and negative values become −1, values in
// [0, 9e-10) become 9e-10.
void CHECKMODELPARAMETERS(int ModelNumber);

// Reads one section of NLines counted lines into *MMODEL::Mod: line j goes to
// global index StartIndex+j−1 (a parameter in modes 0-2, a boundary in modes
// 10 and 11), its constraints to SModelSP / SDepthSP (appended, coordinate
// form). NLatCon = K, FileKind 1 ".mod" or 2 ".mo2". ErrIndex 0 on success,
// else the global index of the line that failed (end of file, a missing or
// unreadable number, an offset outside 1..K). Any other mode reads nothing.
void READMODSEC(int StartIndex, int NLatCon, int NLines, int SectionMode, ldio::LineReader& Unit,
                int FileKind, int& ErrIndex, bool& DepthLatMissing);
// The file line of the depth line that first set DepthLatMissing (a lateral
// value missing), 0 before any did.
extern int DepthLatMissingLine;
// The same, with the file line of each value read in Lines (NLines entries on
// success), for checks that name the line.
void READMODSEC(int StartIndex, int NLatCon, int NLines, int SectionMode, ldio::LineReader& Unit,
                int FileKind, int& ErrIndex, bool& DepthLatMissing, std::vector<int>& Lines);

// The same for the thin-sheet block ModSheet (modes 0 and 1; constraint values
// are read but not kept, as the block has no tables); after a successful
// section the values are copied into SheetParCurrent, which StartIndex 1
// re-allocates with NSheetPar entries first.
void READMODSHEETSEC(int StartIndex, int NLatCon, int NLines, int SectionMode, ldio::LineReader& Unit,
                     int FileKind, int& ErrIndex, bool& DepthLatMissing);

// Constraint finish after the last model: row counts NParT and NDepthT; the
// vertical values above 98 and below 0 become −1 and those in (0, 9e-10)
// 9e-10; lateral values in (0, 9e-10) become 9e-10; when some model has a
// depth prior, depth values below 0 become −1 and above 98 −2; then spCons is
// built from the positive lateral values of models 1..NModelsRead, finalised
// and filtered.
void finish_model_constraints(MMODEL::TMOD& Mod);
// Every lateral tie of a parameter reaches a model that has a parameter of its
// type; a tie that does not is refused naming both models and the type.
void check_lateral_kinds(MMODEL::TMOD& Mod);
