// Model blocks of the result file: model line, sheet and parameter tables, the
// analysis, a-priori and constraint lines.
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "inversion/calcmodelanalysis.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/output/result_file_internal.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"

namespace MOUTPUTEMO::detail {

namespace {

// The headings use extra once per entry and repeat each entry of layer for all layers, so both
// orders must match the parameter order in the store.
struct Labels {
  std::vector<std::string> extra;  // 8-character labels
  std::vector<std::string> layer;  // 6-character labels
};

[[noreturn]] void not_implemented() {
  MERROR::FATALEXIT("Model type not implemented. Error in subroutine WriteEmo", 1);
}

// Heading labels of a model-type code (501 takes those of 5).
Labels labels_of(const MTMODID::TMODIDEXTENDED& id, int code) {
  switch (code) {
    case 1:
    case 2: return {{}, {" Res_#"}};
    case 3: return {{}, {" Vel_#", "Dens_#", " Poi_#"}};
    case 4: return {{}, {" Vel_#"}};
    case 5: return {{"     TxZ"}, {" Res_#"}};
    case 6: return {{"     TxZ", " RxPitch"}, {" Res_#"}};
    case 7: return {{"     TxZ"}, {" Res_#", "Epsi_#"}};
    case 8: return {{"     TxZ", "TowTheta", "TowCable", " RxPitch", "  RxRoll"}, {" Res_#"}};
    case 9: return {{}, {" Res_#", "Char_#"}};
    case 10:
      return {
          {"    Cond", " Sheet X", " Sheet Y", " Sheet Z", "   Width", "  Height", "  Strike", "     Dip"},
          {" Res_#"}};
    case 51: return {{"     TxZ", "   Shift"}, {" Res_#"}};
    case 52: return {{"     TxZ", "    Bias"}, {" Res_#"}};
    case 71: return {{"     TxZ"}, {" Res_#", "Myr_#"}};
    default: break;
  }
  // A code without fixed labels gets here. An old type stops the run; the others build their
  // labels from id, the extras first and then the per-layer names.
  if (MTMODID::MTMODIDOLDTYPE(code)) not_implemented();
  Labels l;
  for (int i = 1; i <= id.NExtra; ++i) l.extra.push_back(MTMODID::MTMODIDEXTRAPARSHORTNAME(id, i));
  for (int j = 1; j <= id.NParSec; ++j) l.layer.push_back(MTMODID::MTMODIDPARSHORTNAME(id, j));
  return l;
}

// A value of a store, 1000 (not computed) outside it.
double ana(const std::optional<std::vector<double>>& store, int i) {
  // i counts from 1. write_models compares results with exactly 1000.0 to see whether a model has
  // computed values, so this number has to stay the same in both places.
  if (!store || i < 1 || i > static_cast<int>(store->size())) return 1000.0;
  return (*store)[static_cast<std::size_t>(i - 1)];
}
double at(const std::vector<double>& v, int i) {
  return i >= 1 && i <= static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i - 1)] : 0.0;
}
// An a-priori factor limited to 999.9 (NaN too).
double limited(double v) { return std::isnan(v) ? 999.9 : std::min(v, 999.9); }

// Constraint value at (row, column) of a container (0-based), found: pos >= 0.
double constraint(MSMAT::TSPARSEMATCONTAINER& M, int row, int col, bool& found) {
  // Cleared first, so the early return reports a missing entry. A stored zero comes back with
  // found true, which is how callers tell it from no entry at all.
  found = false;
  if (!MSMAT::SMATEXISTS(M) || row < 0 || row >= M.nRows || col < 0 || col >= M.nCols) return 0.0;
  int pos = -1;
  const double v = MSMAT::SMATGETVALUE_REAL(M, row, col, pos);
  found = pos >= 0;
  return v;
}

// The positive entries of a row (0-based), column-ordered.
std::vector<int> positive_columns(MSMAT::TSPARSEMATCONTAINER& M, int row) {
  if (!MSMAT::SMATEXISTS(M) || row < 0 || row >= M.nRows) return {};
  int n = 0;
  // The count has to come first because it sizes the vector; both calls pass the same flag so that
  // they cover the same entries.
  MSMAT::SMATGETROWNNZS(M, row, n, true);
  std::vector<int> cols(static_cast<std::size_t>(n));
  if (n > 0) MSMAT::SMATGETROWNNZINDICES(M, row, cols, true);
  return cols;
}

// Two blanks and nine characters make 11 columns, the same step as a parameter field or a heading
// in write_models, so the tables line up.
void sci92(std::string& line, double v) { ffmt::append_ES(line, v, 9, 2, 2); }

// The marks behind the analysis lines of a model without data (comments to
// list-directed readers of the values).
constexpr char kNoDataCoupled[] = "  ! no data: from the constraints alone";
constexpr char kNoDataUncoupled[] = "  ! no data: from the priors alone";

void write_constraints(int Unit, Kind kind, MMODEL::TMOD& mod, const MTMODID::TMODIDEXTENDED& id) {
  units::write_line(
      Unit, "  Constraints: CouplingWidth/Vertical/Horizontal (-1 -> no constraint, 1:CouplingWidth-1)");
  const int width = mod.NSModel;
  units::write_line(Unit, "  " + ffmt::I(width, 6));
  if (width < 1) return;
  // p0 and d0 count from 1, hence the rows i - 1 and j - 1 below. A model of one layer has nd = 0
  // and no depth entries.
  const int p0 = id.ParOffset, np = id.NPar, d0 = id.DepthOffset, nd = id.NLay - 1;
  bool found = false;
  const auto vertical = [&](int i) {
    const double v = constraint(mod.SModelSP, i - 1, 0, found);
    return found ? v : -1.0;
  };
  if (kind == Kind::Layered) {
    std::string line(10, ' ');
    for (int i = p0; i < p0 + np; ++i) sci92(line, vertical(i));
    units::write_line(Unit, line);
    // Column 0 of SModelSP holds the vertical value, so lateral step k is in column k; SDepthSP
    // has no such column and keeps it in k - 1. A width of 3 gives two lines, from columns 1 and 2
    // for parameters and 0 and 1 for depths.
    for (int k = 1; k <= width - 1; ++k) {
      line.assign(10, ' ');
      for (int i = p0; i < p0 + np; ++i) {
        const double v = constraint(mod.SModelSP, i - 1, k, found);
        // A missing entry prints as 98, as does one below the limit. The limits differ: -1.5 is
        // printed as it is for a parameter but becomes 98 for a depth, whose limit is -1.0.
        sci92(line, !found || v < -1.9 ? 98.0 : v);
      }
      for (int j = d0; j < d0 + nd; ++j) {
        const double v = constraint(mod.SDepthSP, j - 1, k - 1, found);
        sci92(line, !found || v < -1.0 ? 98.0 : v);
      }
      units::write_line(Unit, line);
    }
    return;
  }
  // Section models: per parameter, then per depth, the listed lateral entries.
  for (int i = p0; i < p0 + np; ++i) {
    std::string line(10, ' ');
    sci92(line, vertical(i));
    const std::vector<int> cols = positive_columns(mod.SModelSP, i - 1);
    line += ffmt::X(10) + ffmt::I(static_cast<std::int64_t>(cols.size()), 6);
    // The indices all come before the values, in the same column order, so the n-th value belongs
    // to the n-th index and the count ahead of them tells where the values start.
    for (int c : cols) line += ffmt::X(10) + ffmt::I(c, 6);
    for (int c : cols) sci92(line.append(10, ' '), constraint(mod.SModelSP, i - 1, c, found));
    units::write_line(Unit, line + " ");
  }
  for (int j = d0; j < d0 + nd; ++j) {
    const std::vector<int> cols = positive_columns(mod.SDepthSP, j - 1);
    std::string line = ffmt::X(10) + ffmt::I(static_cast<std::int64_t>(cols.size()), 6);
    for (int c : cols) line += ffmt::X(10) + ffmt::I(c + 1, 5);  // lateral k is stored in column k - 1
    for (int c : cols) sci92(line.append(10, ' '), constraint(mod.SDepthSP, j - 1, c, found));
    units::write_line(Unit, line + " ");
  }
}

}  // namespace

// Writes one block per model, with the tables in a fixed order. The parameter, depth and analysis
// arrays run on across models, so p, q and a must advance by what a model has used: parameter
// counts of 3 and 5 give p = 1, 4 and 9.
void write_models(int Unit, Kind kind, int NI) {
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const MSAVEOUTPUT::TDENSESTORE& par = MSAVEOUTPUT::MPar;
  // An iteration outside the store is left out of a table, not printed as zeros.
  const auto stored = [&](int it) { return par.Allocated && it >= par.FirstCol && it <= par.last(); };
  const std::vector<int> its = upward_iterations(kind, NI);
  int p = 1, q = 1, a = 1;  // parameter, depth and analysis offsets
  for (int m = 1; m <= mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
    const int na = NANALYSISPAR(m);
    if (na == 0) not_implemented();
    const int code = id.ModType;
    // The model line prints 501 itself; just the labels are borrowed from 5.
    const int lcode = code == 501 ? 5 : code;
    const int np = id.NPar, nd = id.NLay - 1;

    units::write_line(Unit, "Model #, Model type (loop over NModels), x, y, z");
    const MMODEL::TMODPOS& xyz = mod.XYZ[static_cast<std::size_t>(m - 1)];
    units::write_line(Unit, ffmt::I(m, 8) + ffmt::I(code, 5) + " " + ffmt::F(xyz.X, 12, 2) + " " +
                                ffmt::F(xyz.Y, 12, 2) + " " + ffmt::F(xyz.Z, 12, 2));
    if (SheetModelling) {
      units::write_line(Unit, "  Sheet Parameters (0..NIte)");
      for (int it = 0; it <= NI; ++it) {
        if (!stored(it)) continue;
        std::string line = ffmt::I(it, 5);
        // The sheet parameters are the last NSheetPar rows of the store. With 20 rows and 8
        // parameters these are rows 13 to 20; row numbers below 1 are skipped when the store is
        // shorter.
        for (int r = par.Rows - NSheetPar + 1; r <= par.Rows; ++r)
          if (r >= 1) line += " " + ffmt::F(par(r, it), 10, 3);
        units::write_line(Unit, line);
      }
    }
    units::write_line(Unit, "  Parameters (0..NIte)");
    {
      const Labels l = labels_of(id, lcode);
      std::string head(lcode == 8 || lcode == 10 ? 12 : 10, ' ');
      for (const auto& e : l.extra) head += "   " + ffmt::A(e, 8);
      // All layers of one label come before the next label, and the four groups after these have
      // one column fewer: three layers give 01 to 03 here and 01 to 02 there.
      for (const auto& k : l.layer)
        for (int j = 1; j <= id.NLay; ++j) head += "   " + ffmt::A(k, 6) + ffmt::I(j, 2, 2);
      for (const char* k : {"Thic_#", " Dep_#", "Prod_#", "Coef_#"})
        for (int j = 1; j <= nd; ++j) head += std::string("   ") + k + ffmt::I(j, 2, 2);
      units::write_line(Unit, head);
    }
    for (int it : its) {
      if (!stored(it)) continue;
      std::string line = "  " + ffmt::I(it, 6) + "  ";
      for (int i = p; i < p + np; ++i) ffmt::append_ES(line, i <= par.Rows ? par(i, it) : 0.0, 10, 3, 1);
      units::write_line(Unit, line);
    }

    units::write_line(Unit, "  Analysis: apriori/coupled/uncoupled, (-1 -> unconstrained)");
    std::string line(10, ' ');
    for (int i = p; i < p + np; ++i) sci92(line, limited(at(mod.StdPar, i)));
    for (int j = q; j < q + nd; ++j) sci92(line, limited(at(mod.StdDepth, j)));
    units::write_line(Unit, line);
    // A model without data: its computed values (not the 1000 of values not
    // computed) are those of its constraints (coupled) or its priors
    // (uncoupled) alone, said behind them.
    const bool no_data = model_without_data(m);
    for (const auto* store : {&MSAVEOUTPUT::AnaC, &MSAVEOUTPUT::AnaUC}) {
      line.assign(10, ' ');
      bool computed = false;
      for (int k = a; k < a + na; ++k) {
        sci92(line, ana(*store, k));
        computed = computed || ana(*store, k) != 1000.0;
      }
      if (no_data && computed) line += store == &MSAVEOUTPUT::AnaC ? kNoDataCoupled : kNoDataUncoupled;
      units::write_line(Unit, line);
    }
    units::write_line(Unit, "  Apriori parameters");
    line.assign(10, ' ');
    // MCon is indexed with p and DepthPrior with q; without MCon the parameters print as 0 while
    // the depths keep their values.
    for (int i = p; i < p + np; ++i)
      line += "  " + ffmt::F(MSAVEOUTPUT::MCon ? at(*MSAVEOUTPUT::MCon, i) : 0.0, 9, 1);
    for (int j = q; j < q + nd; ++j) line += "  " + ffmt::F(at(mod.DepthPrior, j), 9, 1);
    units::write_line(Unit, line);
    write_constraints(Unit, kind, mod, id);
    p += np;
    // A model with NLay = 0 has nd = -1; adding that would move q back into the depths of the
    // model before.
    q += nd > 0 ? nd : 0;
    a += na;
  }
}

}  // namespace MOUTPUTEMO::detail
