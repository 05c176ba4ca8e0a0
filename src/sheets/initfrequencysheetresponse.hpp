// Source, receiver, sheet and background records of the sheet responses of one
// model: built once per initiation of the response chains, before any parallel
// region, from the data-set headers and the model's parameter vector, and only
// read while the responses are computed.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace INITFREQUENCYSHEETRESPONSE {

// Source and receiver of one data set as the sheet solver sees them.
struct TSPARAMTXRX {
  double TxX = 0, TxY = 0, TxZ = 0;  // transmitter, m (z down)
  double RxX = 0, RxY = 0, RxZ = 0;  // receiver, m (z down)
  double SizeX = 0, SizeY = 0;       // source dimensions by type (below), m; -1 when none
  int SType = 0;                     // sheet source type (a wire loop 72 as the square loop 7)
  int RxType = 0;                    // component of the response: 1..6 = Hx, Hy, Hz, Ex, Ey, Ez
};

// One sheet. The parameter vector holds Cond .. Dip in this order, the angles
// plus 360 degrees.
struct TSPARAMSHEET {
  double Cond = 0;             // conductance, S
  double X = 0, Y = 0, Z = 0;  // midpoint of the upper edge, m
  double Width = 0, Height = 0;
  double Strike = 0, Dip = 0;  // degrees
  int NCellStrike = 0, NCellDip = 0;
};

// Module data: SParamTxRx holds data sets SParamFirst .. SParamFirst + size - 1
// (sparam(d) is data set d's record); SigmaBack (S/m) and ThickBack (m, entries
// 1..NLay-1 used) the background layers, top first; SheetComponent the RxType
// of the range's first data set; SheetParPrevious the sheet parameters before
// the last update (empty optional until the first update).
extern std::vector<TSPARAMTXRX> SParamTxRx;
extern int SParamFirst;
extern std::vector<TSPARAMSHEET> SParamSheet;
extern std::vector<double> SigmaBack, ThickBack;
extern int SheetComponent;
extern std::optional<std::vector<double>> SheetParPrevious;

inline const TSPARAMTXRX& sparam(int d) { return SParamTxRx[static_cast<std::size_t>(d - SParamFirst)]; }

// Source table of data set d (header rows of Dat.SetPar, integer codes read as
// the nearest integer): 7 (SizeX, SizeY = rows 2, 3), 8 (row 2, -1), 9 (-1, row
// 3), 12 and 13 (the radius in row 2, -1), 72 (a square loop 7 of the set's loop
// area, receiver x, y at the transmitter). Another type ends the run (fatal,
// level 1) with "Source type not implemented." + Routine.
void source_of(int d, TSPARAMTXRX& r, const char* Routine);

// Fixed background: the sheets (8 parameters each) followed by NL resistivities
// and NL-1 thicknesses in p, for data sets First..Last of the model of First
// (returned in ModelNumber); positions from rows 10..15 of the headers.
void INITIATESPARAMALLREC(int First, int Last, std::span<const double> p, int& ModelNumber);

// After either set-up above: a sheet any part of which lies above the layer
// that holds the sheets (the first interface of the host, or the ground) is
// moved down until its shallowest point reaches that layer, as the solver's
// host rule moves an upper edge; the model file has none such, so this is a
// step of an inversion, written to the log and the console once per sheet and
// run. A host of more than two layers, whose deeper layers the coupling of the
// cells leaves out, is named in one warning per run.
void keep_sheets_in_basement(int ModelNumber);

// After either set-up above: a sheet whose cells have a side longer than half
// its distance from the nearest transmitter centre or receiver is named in one
// warning per model and sheet, with that distance and the cell counts it
// needs. Closer than that, the coupling of a cell to the loop varies across
// the cell more than the cell's one current follows (a horizontal sheet under
// a central loop: 5 % at 10 us with cells of 0.6 times its depth, 20 % with
// 1.25 times, and no convergence above that).
void warn_coarse_cells(int ModelNumber);

// While a depth-of-investigation stage computes on its own finely layered
// copies of the models, whose layering is not the user's, the host warning
// and the moved-sheet lines above stay silent. Set on the calling thread
// outside parallel regions, by the guard.
extern bool SheetHostLinesOff;
struct TSHEETHOSTLINESOFF {
  TSHEETHOSTLINESOFF() { SheetHostLinesOff = true; }
  ~TSHEETHOSTLINESOFF() { SheetHostLinesOff = false; }
  TSHEETHOSTLINESOFF(const TSHEETHOSTLINESOFF&) = delete;
  TSHEETHOSTLINESOFF& operator=(const TSHEETHOSTLINESOFF&) = delete;
};

// An inversion's trial vector g (linear values): the upper edge of every sheet
// of a model of type 10 that the step raises above the layer that holds the
// sheets is set down until the sheet's shallowest point lies on it, with a log
// and console line per sheet and step, so that the vector holds the model the
// forward response computes. With a variable background (SheetModelling) the
// same for the sheets of the sheet block, the last NSheetPar entries of g,
// above the basement of the mean of the models' layers.
void keep_trial_sheets_in_basement(std::span<double> g);

// Variable background, data sets First..Last: the sheets from the sheet vector
// SheetPar (cell counts of the sheet model ModSheet), the background the mean
// over all models of the global vector g of the first NL layer conductivities
// and thicknesses (NL the sheet model's layers), the transmitter height of every
// data set of a model from its height parameter (else the set's own z), the
// horizontal positions from the data sets when model 1 lies at x = 0, else at
// the position of the set's model with the data file's offsets. ModelNumber = 1.
void INITIATESPARAMALLRECVARBACK(int First, int Last, std::span<const double> SheetPar,
                                 std::span<const double> g, int& ModelNumber);

// Variable background: SheetParPrevious takes the current sheet parameters and
// SheetParCurrent the last NSheetPar entries of the global vector g.
void UPDATESHEETPARAM(std::span<const double> g);

}  // namespace INITFREQUENCYSHEETRESPONSE
