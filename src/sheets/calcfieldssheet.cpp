// One thin-sheet solve at one frequency for all sources of a run.
#include "sheets/calcfieldssheet.hpp"

#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "model/mdata.hpp"
#include "sheets/esheetmod.hpp"
#include "sheets/sheet2rxmod.hpp"
#include "sheets/sheetcoordsmod.hpp"
#include "sheets/sheetstate.hpp"
#include "sheets/source1d.hpp"

namespace CALCFIELDSSHEETMOD {

namespace {

using cd = std::complex<double>;
using namespace SOURCE1DSHEETMOD;

[[noreturn]] void not_implemented(const TSHEETSOURCES& Src) {
  MERROR::FATALEXIT("Sheet source type " + ffmt::I(Src.SType, 3) + " with dipole direction " +
                    ffmt::I(Src.DipoleDir, 2) + " is not implemented. Error in subroutine CalcFieldsSheet.");
}

// Appends the step of `routine` for source i to the step record, if one is set.
void step(const TKERNELSTATE& S, const char* routine, int i) {
  // SolveSteps is thread-local and null unless a test sets it. The record is a snapshot of S, so
  // callers set flags, position and radius first and call this just before the routine.
  if (SolveSteps == nullptr) return;
  SolveSteps->push_back(
      {routine, i, S.NewModel, S.NewTx, S.NewRx, S.TxX, S.TxY, S.TxZ, S.LoopRadius, S.PrimaryFieldFactor});
}

}  // namespace

void CALCFIELDSSHEET(TKERNELSTATE& S, const TSHEETSOURCES& Src, const TSHEETFACTORS& Factors,
                     TSHEETCELLS& Cells, TSHEETFIELDS& Fields, int IFreq, int SheetMode) {
  const SHEETSTATE& SS = SheetState();
  const int st = Src.SType, ntx = Src.NTx();
  // Unsupported codes end the run here, before S or any array is changed.
  switch (st) {
    case kRectLoop:
    case kWireX:
    case kWireY:
    case kLineSource:
    case kPlaneWave:
    case kCentralLoop:
    case kOffsetLoop:
    case kPolygonLoop: break;
    case kVED:
    case kVMD:
      if (Src.DipoleDir != 3) not_implemented(Src);
      break;
    default: not_implemented(Src);
  }
  const bool sheets = SheetMode < 2, hostOnly = SS.HostOnlySolve;
  const int ldCell = Cells.ESheet.extent(0);
  // Fills the cell centres from the cell sizes; the cell routines below read them, so this comes
  // before the source loop.
  if (sheets)
    SHEETCOORDSMOD::SHEETCOORDS(ldCell, Cells.CellXY, Cells.CellZ, Cells.CellWidth, Cells.CellHeight);
  sheets::TRXFIELDS& P = Fields.Pri;
  const double* strike = Cells.Strike.data();
  const double* dip = Cells.Dip.data();
  S.NewModel = 1;
  for (int i = 1; i <= ntx; ++i) {
    // A view of source i's own block of ESheet, so each source's cell fields are kept until the
    // joint solve.
    const sheets::TCELLFIELDS es{&Cells.ESheet(1, 1, i), ldCell};
    const CompRequest& flags = Src.CompFlags[i - 1];
    const int nrx = Src.NRx[i - 1];
    if (st != kPlaneWave) {  // the plane wave has no source position
      // Vertical dipoles announce each source through NewModel, the other positioned sources
      // through NewTx.
      if (st == kVED || st == kVMD) S.NewModel = 1;
      else S.NewTx = 1;
      S.TxZ = Src.TxZ[i - 1];
      S.TxX = Src.TxX[i - 1];
      // A line source has no y position, so S.TxY keeps its earlier value.
      if (st != kLineSource) S.TxY = Src.TxY[i - 1];
      // DataSet holds 1-based set numbers: set 3 takes its weight from FilterSet element 2.
      S.PrimaryFieldFactor =
          MDATA::Dat.FilterSet[static_cast<std::size_t>(Src.DataSet[i - 1] - 1)].FrontGScale;
    }
    switch (st) {
      case kRectLoop:
      case kPolygonLoop:
        step(S, st == kRectLoop ? "SQLOOP1D" : "LINELOOP1D", i);
        if (st == kRectLoop) SQLOOP1D(S, i, IFreq, nrx, flags, Src.RxX, Src.RxY, Src.RxZ, P);
        else LINELOOP1D(S, i, IFreq, nrx, flags, Src.RxX, Src.RxY, Src.RxZ, P);
        // With HostOnlySolve no currents are solved, so these cell fields would go unused.
        if (sheets && !hostOnly) {
          step(S, "SQLOOP1D2SHEET", i);
          SQLOOP1D2SHEET(S, strike, dip, es, Cells.CellXY, Cells.CellZ);
        }
        break;
      case kCentralLoop:
        S.LoopRadius = Src.LoopRadius;
        step(S, "CLOOP1D", i);
        CLOOP1D(S, i, IFreq, nrx, flags, Src.RxZ, P);
        // Raised again between the two calls: the same source is now evaluated at the sheet cells
        // instead of the receivers.
        S.NewTx = 1;
        if (sheets) {
          step(S, "LOOP1D2SHEET", i);
          LOOP1D2SHEET(S, strike, dip, es, Cells.CellXY, Cells.CellZ);
        }
        break;
      case kOffsetLoop:
        S.LoopRadius = Src.LoopRadius;
        step(S, "LOOP1D", i);
        LOOP1D(S, i, IFreq, nrx, flags, Src.RxX, Src.RxY, Src.RxZ, P);
        // Here the change from receivers to cells is signalled by NewRx, where the central loop
        // uses NewTx.
        S.NewRx = 1;
        if (sheets) {
          step(S, "LOOP1D2SHEET", i);
          LOOP1D2SHEET(S, strike, dip, es, Cells.CellXY, Cells.CellZ);
        }
        break;
      case kWireX:
      case kWireY: {
        // The same direction index, 0 for x and 1 for y, goes to the receiver and the cell
        // routine, so both describe one wire.
        const int dir = st == kWireX ? 0 : 1;
        step(S, "FINITEE1D", i);
        FINITEE1D(S, i, IFreq, nrx, flags, Src.RxX, Src.RxY, Src.RxZ, dir, P);
        if (sheets) {
          step(S, "FINITEE1D2SHEET", i);
          FINITEE1D2SHEET(S, strike, dip, dir, es, Cells.CellXY, Cells.CellZ);
        }
        break;
      }
      case kLineSource:
        step(S, "LINESOURCE1D", i);
        LINESOURCE1D(S, i, IFreq, nrx, flags, Src.RxX, Src.RxZ, P);
        if (sheets) {
          step(S, "LINESOURCE1D2SHEET", i);
          LINESOURCE1D2SHEET(S, strike, dip, es, Cells.CellXY, Cells.CellZ);
        }
        break;
      case kVED:
      case kVMD:
        step(S, "VDIP1D", i);
        VDIP1D(S, i, IFreq, nrx, flags, Src.RxX, Src.RxY, Src.RxZ, P, st);
        if (sheets && !hostOnly) {
          step(S, "VDIP1D2SHEET", i);
          VDIP1D2SHEET(S, strike, dip, es, Cells.CellXY, Cells.CellZ, st);
        }
        break;
      // Only the plane wave gets here, as the first switch has ended the run for unknown codes.
      default:  // plane wave
        step(S, "MTRESP1D", i);
        MTRESP1D(S, i, IFreq, nrx, Src.RxZ, Src.Polarization, P);
        if (sheets) {
          step(S, "MTRESP1D2SHEET", i);
          // Takes the cell depths but no horizontal positions, unlike the other cell routines.
          MTRESP1D2SHEET(S, strike, dip, Src.Polarization, es, Cells.CellZ);
        }
    }
  }
  if (!sheets) return;
  if (!hostOnly) {
    // Room for one solution vector per source: 40 unknowns and 3 sources need 120 elements.
    std::vector<cd> solution(static_cast<std::size_t>(Factors.NUnknown) * static_cast<std::size_t>(ntx));
    // Source number 0 marks a step that belongs to all sources together.
    step(S, "ESHEETALLREC", 0);
    // Needs the cell fields of every source, hence its place after the loop. ESheet goes in as
    // fields and comes back as current densities.
    ESHEETMOD::ESHEETALLREC(Factors.NUnknown, Cells.SheetPsi, Cells.SheetPhi, Cells.ESheet,
                            Factors.CouplingLU, Factors.CouplingPivots, solution, ntx, Cells.CellWidth,
                            Cells.CellHeight);
  }
  // Set before the host-only return as well, so S leaves with the flag raised on that path too.
  S.NewModel = 1;
  if (hostOnly) {
    // Clears the whole arrays, not just the entries of IFreq, so no earlier secondary field
    // remains.
    for (auto& a : Fields.Sec.C)
      for (std::size_t k = 0; k < a.size(); ++k) a.data()[k] = 0.0;
    return;
  }
  for (int i = 1; i <= ntx; ++i) {
    S.NewTx = 1;
    // Created anew for each source, so no table carries over from the one before.
    SHEET2RXMOD::TSHEETGREENTABLES tables;
    step(S, "SHEET2RX", i);
    // ESheet must already hold currents here, not the fields of the first loop.
    SHEET2RXMOD::SHEET2RX(S, IFreq, i, Src.NRx[i - 1], strike, dip, Cells.ESheet, Cells.CellXY,
                          Cells.CellWidth, Cells.CellHeight, Cells.CellZ, Src.RxX, Src.RxY, Src.RxZ,
                          Fields.Sec, Src.CompFlags[i - 1], tables);
  }
}

}  // namespace CALCFIELDSSHEETMOD
