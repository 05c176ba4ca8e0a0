// Source, receiver, sheet and background records of the sheet responses of one
// model.
#include "sheets/initfrequencysheetresponse.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "model/sheet_geometry.hpp"

namespace INITFREQUENCYSHEETRESPONSE {

// Turns data-set headers and a flat parameter vector into the module records that the sheet
// computations read. One of the two INITIATESPARAM routines fills sheets, host layers and
// source-receiver records, decoding each source through source_of and simplifying the host through
// merge_host. After that, keep_sheets_in_basement may lower sheets and warn_coarse_cells checks
// cell sizes against the final positions, so they run in that order. The trial routines apply the
// same depth rule directly to an inversion's vector, and UPDATESHEETPARAM moves its sheet entries
// into the current parameters. The records carry no lock; just the set of written messages does.
std::vector<TSPARAMTXRX> SParamTxRx;
int SParamFirst = 1;
std::vector<TSPARAMSHEET> SParamSheet;
std::vector<double> SigmaBack, ThickBack;
int SheetComponent = 0;
std::optional<std::vector<double>> SheetParPrevious;
bool SheetHostLinesOff = false;

namespace {

// Integer codes of the header table: the nearest integer, halves away from zero.
int code(double v) { return static_cast<int>(std::lround(v)); }

// SParamSheet from the first 8 ns entries of p (Cond .. Dip, the angles less 360).
void sheets_from(std::span<const double> p, int ns, int ncStrike, int ncDip) {
  SParamSheet.assign(static_cast<std::size_t>(ns), {});
  for (int k = 0; k < ns; ++k) {
    // Sheet k = 1 reads p[8] to p[15]; a stored strike of 390 at p[14] becomes 30 degrees. The
    // caller must supply at least 8 * ns entries, as nothing here checks the length.
    const double* q = &p[static_cast<std::size_t>(8 * k)];
    SParamSheet[k] = {q[0], q[1], q[2], q[3], q[4], q[5], q[6] - 360, q[7] - 360, ncStrike, ncDip};
  }
}

// Takes a data-set number, not an index: with SParamFirst = 3, set 5 is element 2. The range is
// not checked, so callers clamp d first.
TSPARAMTXRX& sparam_mut(int d) { return SParamTxRx[static_cast<std::size_t>(d - SParamFirst)]; }

// The host with its equal neighbouring layers merged: the coupling of the
// cells then takes the same two layers for every way of writing one earth. A
// uniform host keeps its layers (the solver takes two at least, and their
// equal values already give it a uniform coupling host).
void merge_host() {
  // Works on copies in resistivity, so the module vectors stay untouched if the merged result is
  // rejected below.
  std::vector<double> rho(SigmaBack.size()), thick = ThickBack;
  for (std::size_t i = 0; i < rho.size(); ++i) rho[i] = 1 / SigmaBack[i];
  sheet_geometry::merge_equal_layers(rho, thick);
  if (rho.size() < 2) return;
  ThickBack = thick;
  SigmaBack.resize(rho.size());
  for (std::size_t i = 0; i < rho.size(); ++i) SigmaBack[i] = 1 / rho[i];
}

}  // namespace

// Fills type, component and dimensions but not positions. TxX and TxY must already be set, because
// the wire loop case copies them to the receiver.
void source_of(int d, TSPARAMTXRX& r, const char* Routine) {
  const MDATA::TDAT& D = MDATA::Dat;
  r.SType = code(D.SetPar(1, d));
  r.RxType = code(D.SetPar(20, d));
  switch (r.SType) {
    case 7: r.SizeX = D.SetPar(2, d), r.SizeY = D.SetPar(3, d); break;
    case 8: r.SizeX = D.SetPar(2, d), r.SizeY = -1; break;
    case 9: r.SizeX = -1, r.SizeY = D.SetPar(3, d); break;
    case 12:
    case 13: r.SizeX = D.SetPar(2, d), r.SizeY = -1; break;
    case 72:
      r.SType = 7;
      // A square of equal area stands in for the loop: 1600 m2 gives sides of 40 m.
      r.SizeX = r.SizeY = std::sqrt(D.WireLoop[static_cast<std::size_t>(d - 1)].LoopArea);
      r.RxX = r.TxX, r.RxY = r.TxY;
      break;
    default: MERROR::FATALEXIT(std::string("Source type not implemented.") + Routine);
  }
}

void INITIATESPARAMALLREC(int First, int Last, std::span<const double> p, int& ModelNumber) {
  const MDATA::TDAT& D = MDATA::Dat;
  // The model of the first data set supplies sheets and host for the whole range.
  const int m = D.SetModel(1, First);
  ModelNumber = m;
  const auto& id = MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)];
  const int ns = std::max(id.SheetInfo[0], 0), nl = id.NLay;
  sheets_from(p, ns, id.SheetInfo[1], id.SheetInfo[2]);
  SigmaBack.assign(static_cast<std::size_t>(std::max(nl, 0)), 0.0);
  ThickBack.assign(SigmaBack.size(), 0.0);
  // Resistivities follow the sheet block: with ns = 2 and nl = 3 they are p[16] to p[18], and the
  // thicknesses p[19] and p[20].
  for (int j = 1; j <= nl; ++j) SigmaBack[j - 1] = 1 / p[static_cast<std::size_t>(8 * ns + j - 1)];
  // The bottom layer has no thickness in p; its entry keeps the 0 assigned above.
  for (int j = 1; j < nl; ++j) ThickBack[j - 1] = p[static_cast<std::size_t>(8 * ns + nl + j - 1)];
  merge_host();
  const char* routine = " Error in subroutine InitiateSparamAllRec.";
  SParamFirst = First;
  SParamTxRx.assign(static_cast<std::size_t>(std::max(Last - First + 1, 0)), {});
  for (int d = First; d <= Last; ++d) {
    TSPARAMTXRX& r = SParamTxRx[static_cast<std::size_t>(d - First)];
    r.TxX = D.SetPar(10, d), r.TxY = D.SetPar(11, d), r.TxZ = D.SetPar(12, d);
    r.RxX = D.SetPar(13, d), r.RxY = D.SetPar(14, d), r.RxZ = D.SetPar(15, d);
    source_of(d, r, routine);
  }
  SheetComponent = code(D.SetPar(20, First));
  TSPARAMTXRX probe;
  source_of(First, probe, routine);
}

void INITIATESPARAMALLRECVARBACK(int First, int Last, std::span<const double> SheetPar,
                                 std::span<const double> g, int& ModelNumber) {
  const MDATA::TDAT& D = MDATA::Dat;
  const MMODEL::TMOD& M = *MMODEL::Mod;
  ModelNumber = 1;
  const auto& sid = ModSheet.ID[0];
  const int ns = std::max(sid.SheetInfo[0], 0), nl = std::max(sid.NLay, 0);
  sheets_from(SheetPar, ns, sid.SheetInfo[1], sid.SheetInfo[2]);
  SParamFirst = First;
  SParamTxRx.assign(static_cast<std::size_t>(std::max(Last - First + 1, 0)), {});
  for (int d = First; d <= Last; ++d) sparam_mut(d).TxZ = D.SetPar(12, d);  // without a height parameter
  SigmaBack.assign(static_cast<std::size_t>(nl), 0.0);
  ThickBack.assign(static_cast<std::size_t>(nl), 0.0);
  // Start of the current model's parameters in g, which holds the models one after another; it
  // advances by NPar even for parameters that the switch ignores.
  int offset = 0;
  for (int m = 1; m <= M.NModels; ++m) {
    const auto& id = M.ID[static_cast<std::size_t>(m - 1)];
    // Running numbers of the next resistivity and thickness of this model. Layers beyond the nl of
    // the sheet model are counted but not added.
    int a = 1, b = 1;
    for (int q = 1; q <= id.NPar; ++q) {
      const double v = g[static_cast<std::size_t>(offset + q - 1)];
      switch (GETPARTYPE(id.ParOffset + q - 1, id.ParOffset, id.NLay, id.ModType, m)) {
        case 1:
          // Conductivities are summed, not resistivities: models of 10 and 100 ohm-m give (0.1 +
          // 0.01) / 2 = 0.055 S/m, about 18.2 ohm-m.
          if (a <= nl) SigmaBack[a - 1] += 1 / v;
          ++a;
          break;
        case 2:
          if (b < nl) ThickBack[b - 1] += v;
          ++b;
          break;
        case 3:  // the transmitter height of every data set of the model
          // The model's sets are cut to First..Last because sparam_mut does not check its index. A
          // height of 30 m becomes z = -30, as z points down.
          for (int d = std::max(id.FirstSet, First); d <= std::min(id.LastSet, Last); ++d)
            sparam_mut(d).TxZ = -v;
          break;
        default: break;
      }
    }
    offset += id.NPar;
  }
  for (double& v : SigmaBack) v /= M.NModels;
  for (double& v : ThickBack) v /= M.NModels;
  // Merging waits for the finished means, since neighbouring layers can be equal in the mean
  // without being equal in each model.
  merge_host();
  const char* routine = " Error in subroutine InitiateSparamAllRecVarBack.";
  for (int d = First; d <= Last; ++d) {
    TSPARAMTXRX& r = sparam_mut(d);
    if (M.XYZ[0].X == 0) {
      r.TxX = D.SetPar(10, d), r.TxY = D.SetPar(11, d);
      r.RxX = D.SetPar(13, d), r.RxY = D.SetPar(14, d);
    } else {
      const MMODEL::TMODPOS& at = M.XYZ[static_cast<std::size_t>(D.SetModel(1, d) - 1)];
      r.TxX = at.X, r.TxY = at.Y;
      // Keeps the file's offset between source and receiver: a model at x = 500 with file
      // positions 10 and 60 puts the receiver at 550.
      r.RxX = r.TxX + D.SetPar(13, d) - D.SetPar(10, d);
      r.RxY = r.TxY + D.SetPar(14, d) - D.SetPar(11, d);
    }
    // Uses the final TxZ, so a height parameter moves the receiver along with the transmitter.
    r.RxZ = r.TxZ + D.SetPar(15, d) - D.SetPar(12, d);
    const int st = code(D.SetPar(1, d));
    // Prints the code before source_of ends the run, because the fatal message does not contain
    // it.
    if (st != 7 && st != 8 && st != 9 && st != 12 && st != 13 && st != 72)
      units::write_line(units::kConsole,
                        ffmt::list_item("SParamTxRx(num_DSet)%SType=") + ffmt::list_item(st));
    source_of(d, r, routine);
  }
  SheetComponent = code(D.SetPar(20, First));
  TSPARAMTXRX probe;
  source_of(First, probe, routine);
}

namespace {

// The forward's log line ("-> Forward response") waits for its timing: the
// line goes below it.
void log_and_console(const std::string& line) {
  units::write_line(MERROR::LogUnit, "\n" + line);
  // Skipped when the log already is the console, which would otherwise show the line twice.
  if (MERROR::LogUnit != units::kConsole) units::write_line(units::kConsole, line);
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// What was written, per model: a moved sheet once per model and sheet, the
// host warning once per model.
std::mutex written_lock;
// The second key tells the messages apart: 0 for the host warning, k + 1 for a moved sheet, -1 - k
// for coarse cells.
std::set<std::pair<int, int>> written;

// Looks up and records in one locked step, so of several threads with the same key just one gets
// true.
bool first_time(int model, int sheet) {
  const std::lock_guard lock(written_lock);
  return written.insert({model, sheet}).second;
}

}  // namespace

void keep_sheets_in_basement(int ModelNumber) {
  const int nl = static_cast<int>(SigmaBack.size());
  // first_time stands last in the condition: a silenced call must not mark the message as written,
  // or a later call would never show it.
  if (nl > 2 && !SheetHostLinesOff && first_time(ModelNumber, 0))
    log_and_console("Warning: the host of the sheets in model # " + std::to_string(ModelNumber) + " has " +
                    std::to_string(nl) +
                    " layers; the coupling of the sheet cells sees only the first two (the source fields "
                    "see all): the sheet response is approximate");
  if (nl < 1) return;
  const double top = sheet_geometry::basement_top(nl, 1 / SigmaBack[0], nl > 1 ? 1 / SigmaBack[1] : 0.0,
                                                  nl > 1 ? ThickBack[0] : 0.0);
  for (std::size_t k = 0; k < SParamSheet.size(); ++k) {
    TSPARAMSHEET& s = SParamSheet[k];
    // Taken before keep_below changes s.Z, so that the message can give the depth the sheet came
    // from.
    const double shallowest = sheet_geometry::shallowest_depth(s.Z, s.Height, s.Dip);
    // The move itself happens even while messages are silenced; just the line below depends on the
    // flag.
    if (!sheet_geometry::keep_below(s.Z, s.Height, s.Dip, top)) continue;
    if (!SheetHostLinesOff && first_time(ModelNumber, static_cast<int>(k) + 1))
      log_and_console("Sheet # " + std::to_string(k + 1) + " of model # " + std::to_string(ModelNumber) +
                      " reaches above the " + (top > 0 ? "first interface" : std::string("ground")) +
                      " (depth " + number(top) + " m) at depth " + number(shallowest) +
                      " m: moved down to top depth " + number(s.Z) + " m (written once per sheet)");
  }
}

void warn_coarse_cells(int ModelNumber) {
  if (SheetHostLinesOff) return;
  for (std::size_t k = 0; k < SParamSheet.size(); ++k) {
    const TSPARAMSHEET& s = SParamSheet[k];
    // A sheet without cells has no cell side, and the divisions below would be by zero.
    if (s.NCellStrike < 1 || s.NCellDip < 1) continue;
    const sheet_geometry::TPLATE plate{s.X, s.Y, s.Z, s.Width, s.Height, s.Strike, s.Dip};
    // A negative value means that no distance has been found yet, as with an empty set of records.
    double nearest = -1;
    int at = 0;
    for (std::size_t j = 0; j < SParamTxRx.size(); ++j) {
      const TSPARAMTXRX& r = SParamTxRx[j];
      const double d = std::min(sheet_geometry::point_distance(plate, r.TxX, r.TxY, r.TxZ),
                                sheet_geometry::point_distance(plate, r.RxX, r.RxY, r.RxZ));
      if (nearest < 0 || d < nearest) nearest = d, at = SParamFirst + static_cast<int>(j);
    }
    // For a 100 x 60 m sheet with 10 x 4 cells the sides are 10 and 15 m. At 20 m distance need is
    // 10, so 15 is too long and 10 x 6 cells are asked for.
    const double side = std::max(s.Width / s.NCellStrike, s.Height / s.NCellDip), need = nearest / 2;
    if (nearest < 0 || side <= need || !first_time(ModelNumber, -1 - static_cast<int>(k))) continue;
    auto count = [need](double length) {
      // The small subtraction keeps a quotient that rounding leaves just above 10 from becoming
      // 11. At zero distance no count is enough, hence the word instead.
      return need > 0 ? std::to_string(static_cast<long long>(std::ceil(length / need - 1e-9)))
                      : std::string("more");
    };
    log_and_console(
        "Warning: sheet # " + std::to_string(k + 1) + " of model # " + std::to_string(ModelNumber) +
        " lies " + number(nearest) + " m from the source or receiver of data set # " + std::to_string(at) +
        "; its cells of " + number(s.Width / s.NCellStrike) + " x " + number(s.Height / s.NCellDip) +
        " m resolve the coupling only with no side above half " + "that distance (" + number(need) +
        " m): " + count(s.Width) + " x " + count(s.Height) + " cells or more are needed");
  }
}

namespace {

// The sheets k = 0..ns-1 of the block at p (8 parameters each) set down to
// `top`, with a line per sheet moved; `model` names the model or the block.
void keep_block_below(double* p, int ns, double top, const std::string& model) {
  for (int k = 0; k < ns; ++k) {
    double* q = p + 8 * k;
    // Kept for the message, since keep_below overwrites q[3].
    const double step = q[3];
    // The dip is passed less its 360 as a temporary, so the entry in the vector keeps its offset.
    if (!sheet_geometry::keep_below(q[3], q[5], q[7] - 360, top)) continue;
    log_and_console("Sheet # " + std::to_string(k + 1) + " of " + model + ": the step to top depth " +
                    number(step) + " m reaches above the " +
                    (top > 0 ? "first interface" : std::string("ground")) + " (depth " + number(top) +
                    " m): limited at top depth " + number(q[3]) + " m");
  }
}

// Variable background: the sheet block (the last NSheetPar entries of g) set
// down to the basement of the mean host of the models' layers, the host the
// solver takes (INITIATESPARAMALLRECVARBACK).
void keep_trial_block_in_basement(std::span<double> g) {
  const MMODEL::TMOD& M = *MMODEL::Mod;
  if (ModSheet.ID.empty() || NSheetPar < 8 || M.NModels < 1) return;
  const auto& sid = ModSheet.ID[0];
  // The sheet count is also held to the whole groups of 8 in the block, so no write runs past its
  // end.
  const int ns = std::min(std::max(sid.SheetInfo[0], 0), NSheetPar / 8), nl = std::max(sid.NLay, 0);
  const std::size_t base = static_cast<std::size_t>(M.NParT - NSheetPar);
  // Must precede any use of base, which is meaningless when NParT is smaller than NSheetPar.
  if (nl < 1 || M.NParT < NSheetPar || static_cast<std::size_t>(M.NParT) > g.size()) return;
  std::vector<double> sigma(static_cast<std::size_t>(nl), 0.0), thick(static_cast<std::size_t>(nl), 0.0);
  std::size_t offset = 0;
  for (int m = 1; m <= M.NModels; ++m) {
    const auto& id = M.ID[static_cast<std::size_t>(m - 1)];
    int a = 1, b = 1;
    // The bound at base keeps sheet entries from being read as layer parameters.
    for (int q = 1; q <= id.NPar && offset + q - 1 < base; ++q) {
      const double v = g[offset + static_cast<std::size_t>(q - 1)];
      const int type = GETPARTYPE(id.ParOffset + q - 1, id.ParOffset, id.NLay, id.ModType, m);
      if (type == 1) {
        if (a <= nl) sigma[static_cast<std::size_t>(a - 1)] += 1 / v;
        ++a;
      } else if (type == 2) {
        if (b < nl) thick[static_cast<std::size_t>(b - 1)] += v;
        ++b;
      }
    }
    offset += static_cast<std::size_t>(std::max(id.NPar, 0));
  }
  std::vector<double> rho(sigma.size());
  // Inverse of the mean conductivity, matching the set-up: 2 / (0.1 + 0.01) is about 18.2 ohm-m.
  for (std::size_t i = 0; i < rho.size(); ++i) rho[i] = M.NModels / sigma[i];
  for (double& t : thick) t /= M.NModels;
  const double top = sheet_geometry::basement_top(rho, std::span<const double>(thick.data(), nl - 1));
  keep_block_below(g.data() + base, ns, top, "the sheet block");
}

}  // namespace

void keep_trial_sheets_in_basement(std::span<double> g) {
  const MMODEL::TMOD& M = *MMODEL::Mod;
  if (SheetModelling) {
    keep_trial_block_in_basement(g);
    return;
  }
  for (int m = 1; m <= M.NModels; ++m) {
    const auto& id = M.ID[static_cast<std::size_t>(m - 1)];
    if (id.ModType != 10 || id.ParOffset < 1) continue;
    const int ns = std::max(id.SheetInfo[0], 0), nl = std::max(id.NLay, 0), h = 8 * ns;
    const std::size_t first = static_cast<std::size_t>(id.ParOffset - 1);
    // Needs 8 * ns sheet entries, nl resistivities and nl - 1 thicknesses: 13 for one sheet over
    // three layers. ParOffset counts from 1, hence the shift above.
    if (nl < 1 || first + static_cast<std::size_t>(h + 2 * nl - 1) > g.size()) continue;
    double* p = g.data() + first;
    const double top = sheet_geometry::basement_top(
        std::span<const double>(p + h, static_cast<std::size_t>(nl)),
        std::span<const double>(p + h + nl, static_cast<std::size_t>(nl - 1)));
    keep_block_below(p, ns, top, "model # " + std::to_string(m));
  }
}

void UPDATESHEETPARAM(std::span<const double> g) {
  if (!SheetParPrevious) SheetParPrevious.emplace(static_cast<std::size_t>(std::max(0, NSheetPar)), 0.0);
  if (!SheetParCurrent.empty()) {
    // The old values must be saved before the loop at the end overwrites them; the shorter length
    // limits the copy.
    std::copy_n(SheetParCurrent.begin(), std::min(SheetParPrevious->size(), SheetParCurrent.size()),
                SheetParPrevious->begin());
  } else {
    // With no current parameters there is nothing to go back to, so the optional is emptied again.
    SheetParPrevious.reset();
  }
  // The sheet block ends the vector: NParT = 30 and NSheetPar = 16 give base 14, so reading starts
  // at g[14].
  const int base = MMODEL::Mod->NParT - NSheetPar;
  for (std::size_t j = 0; j < SheetParCurrent.size(); ++j)
    SheetParCurrent[j] = g[static_cast<std::size_t>(base) + j];
}

}  // namespace INITFREQUENCYSHEETRESPONSE
