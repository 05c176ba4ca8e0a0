// Depth of investigation of resistivity models: the models re-gridded onto the
// DOI grid, the Jacobian of the grid resistivities, the cumulated sensitivity
// curves and their crossing depths.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "inversion/calcmodelanalysis.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/doi/pendepth_internal.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "sheets/initfrequencysheetresponse.hpp"

namespace {

// Prior deviations of the DOI parameters: fixed (no derivative) and free.
constexpr double kFixedStd = 1.0e-4;
constexpr double kFreeStd = -1.0;

using doi_detail::at;

// Averaging code of a model by the data type of its first data set:
// conductance (2) for TEM, FEM, MT and HEM, transverse resistance (1) otherwise.
int averaging_code(int dtype) {
  // The choice matters for strong contrasts. Two 10 m layers of 10 and 1000 ohm-m average to about
  // 19.8 ohm-m by conductance, but to 505 ohm-m by transverse resistance.
  switch (dtype) {
    case MDATA::kDTypeTEM:
    case MDATA::kDTypeFEM:
    case MDATA::kDTypeMT:
    case MDATA::kDTypeHEM: return 2;
    default: return 1;
  }
}

}  // namespace

// GT is the transposed Jacobian in compressed rows, one row per parameter; FirstRow is the 0-based
// row of the top grid resistivity. Sensitivities are summed from the bottom up, so Sens 4, 3, 1
// gives Cum 8, 4, 1 and Norm 1, 0.5, 0.125, curves that fall with depth as the crossing search
// expects. N must be at least 1, and RelStd needs an entry for each column that occurs in the rows
// read.
TDOICURVES doi_resistivity_curves(const MSMAT::TSPARSEMATCONTAINER& GT, int FirstRow, int N,
                                  std::span<const double> Depth, std::span<const double> RelStd) {
  TDOICURVES c;
  c.Sens.assign(static_cast<std::size_t>(N), 0.0);
  for (int l = 1; l <= N; ++l) {
    const int r = FirstRow + l - 1;
    // A layer whose row lies outside the matrix keeps sensitivity 0 instead of reading past the
    // row index.
    if (r < 0 || r >= GT.nRows) continue;
    double s = 0.0;
    // Each derivative counts by magnitude, so opposite signs do not cancel, and is damped by the
    // datum's relative deviation: 0 leaves it unchanged, 0.05 divides it by 1.05.
    for (int k = GT.RowIdx[static_cast<std::size_t>(r)]; k < GT.RowIdx[static_cast<std::size_t>(r) + 1]; ++k)
      s += std::fabs(GT.Values[static_cast<std::size_t>(k)]) /
           (RelStd[static_cast<std::size_t>(GT.ColIdx[static_cast<std::size_t>(k)])] + 1.0);
    c.Sens[at(l)] = s;
  }
  c.Cum = c.Sens;
  // Runs upwards because each sum needs the one below it; the deepest layer keeps its own
  // sensitivity as its sum.
  for (int l = N - 1; l >= 1; --l) c.Cum[at(l)] = c.Cum[at(l + 1)] + c.Sens[at(l)];
  using namespace OrgConValues;
  c.AbsHigh = doi_falling_crossing(c.Cum, Depth, DOIAbsHigh);
  c.AbsLow = doi_falling_crossing(c.Cum, Depth, DOIAbsLow);
  const double top = *std::max_element(c.Cum.begin(), c.Cum.end());
  c.Norm.assign(static_cast<std::size_t>(N), 0.0);
  // A model without any sensitivity has a zero normalised curve and relative
  // depths 0 (no crossing is defined on it).
  if (top > 0.0) {
    for (int l = 1; l <= N; ++l) c.Norm[at(l)] = c.Cum[at(l)] / top;
    c.RelHigh = doi_falling_crossing(c.Norm, Depth, DOIRelHigh);
    c.RelLow = doi_falling_crossing(c.Norm, Depth, DOIRelLow);
  }
  return c;
}

namespace {
std::string trimmed_left(const std::string& s) {
  // For a blank string find_first_not_of returns npos; the min turns that into the length, so the
  // result is empty and substr does not throw.
  return s.substr(std::min(s.find_first_not_of(' '), s.size()));
}
}  // namespace

// Counts how many of the four depths equal the last grid depth exactly. A grid of one depth gives
// 0, because its last depth is also its first.
int doi_at_last_depth(int N, std::span<const double> Depth, const TDOICURVES& c) {
  if (N < 2) return 0;
  int n = 0;
  for (const double v : {c.AbsHigh, c.AbsLow, c.RelHigh, c.RelLow}) n += v == Depth[at(N)] ? 1 : 0;
  return n;
}

// One of the two depths at the grid's end is enough to mark the line, as the mark stands behind
// the pair and not behind a single value.
std::string doi_bound_mark(int N, std::span<const double> Depth, double High, double Low) {
  if (N < 2 || (High != Depth[at(N)] && Low != Depth[at(N)])) return "";
  return "  ! lower bound: the grid's last depth";
}

// Equal First and Last print as one depth, otherwise as a range: 2 models with 95 and 120 read
// "DOI of 2 models at the grid's last depth 95.000 to 120.000 m".
std::string doi_bound_log_line(int Bounded, double First, double Last) {
  const auto depth = [](double z) { return trimmed_left(ffmt::F(z, 12, 3)); };
  return "-> DOI of " + std::to_string(Bounded) + (Bounded == 1 ? " model" : " models") +
         " at the grid's last depth " + (First == Last ? depth(Last) : depth(First) + " to " + depth(Last)) +
         " m: a threshold not crossed above it, the DOI is a lower bound (marked in the result "
         "file; DOIDepthN sets the grid's depth)";
}

// Returns the text only; the caller writes it. The block head appears once, so an empty Models
// gives no lines at all. Models are numbered from 1 in the order of the span.
std::vector<std::string> doi_resistivity_block(int N, std::span<const double> Depth,
                                               std::span<const TDOICURVES> Models) {
  using namespace OrgConValues;
  std::vector<std::string> out;
  for (std::size_t m = 0; m < Models.size(); ++m) {
    if (m == 0) doi_detail::append_block_head(out, N, "  Abs_High  Abs_Low", DOIAbsHigh, DOIAbsLow);
    const TDOICURVES& c = Models[m];
    out.push_back("Model #");
    out.push_back(ffmt::I(static_cast<std::int64_t>(m + 1), 8));
    out.push_back("       Depths  Sensitivity   Cummulated   Normalized");
    for (int l = 1; l <= N; ++l)
      out.push_back(ffmt::ES(Depth[at(l)], 13, 3) + ffmt::ES(c.Sens[at(l)], 13, 3) +
                    ffmt::ES(c.Cum[at(l)], 13, 3) + ffmt::ES(c.Norm[at(l)], 13, 3));
    out.push_back("  DOI absolute [Abs_High Abs_Low]");
    const auto mark = [&](double high, double low) {
      // A model without data gets the no-data mark even if a depth coincides with the grid's end.
      return c.NoData ? std::string(kDoiNoDataMark) : doi_bound_mark(N, Depth, high, low);
    };
    out.push_back(doi_detail::pair_line(c.AbsHigh, c.AbsLow) + mark(c.AbsHigh, c.AbsLow));
    out.push_back("  DOI relative [Rel_High Rel_Low]");
    out.push_back(doi_detail::pair_line(c.RelHigh, c.RelLow) + mark(c.RelHigh, c.RelLow));
  }
  return out;
}

// Puts all models on one common grid of N layers, computes the Jacobian for that set, derives the
// curves of each model from its rows and writes the block to Unit. The model set is restored on
// leaving the inner scope, but MMAKEG::G keeps the grid's Jacobian in place of the earlier one.
void PENETRATIONDEPTH(std::span<const double> Par, int /*NPar*/, int Unit, MMAKEG::TCALCFIELDSFN Calc) {
  const INITFREQUENCYSHEETRESPONSE::TSHEETHOSTLINESOFF quiet;  // the DOI copies' layering
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const int N = OrgConValues::DOINLayers, NM = mod.NModels, ND = MDATA::Dat.NDataT;
  units::write_line(MERROR::LogUnit, doi_log_line(N));
  std::vector<double> thk(static_cast<std::size_t>(std::max(N - 1, 1))),
      depth(static_cast<std::size_t>(std::max(N, 1)));
  PENDEPTHNEWTHK(thk, depth, N);

  int npd = mod.NParT;
  // An added layer brings one resistivity and one thickness: going from 3 to 30 layers adds 54
  // parameters, from 5 to 59. NLay must still be the original count here.
  for (int m = 1; m <= NM; ++m) npd += 2 * (N - mod.ID[at(m)].NLay);
  MSMAT::SMATDESTROY(MMAKEG::G);
  MSMAT::SMATCREATE(MMAKEG::G, ND, npd, "GD");

  {
    // Has to be in place before the first change to mod, since its destructor restores the
    // original set.
    const doi_detail::TMODELSETSAVE saved(mod);
    mod.StdPar.assign(static_cast<std::size_t>(npd), 0.0);
    mod.NParT = npd;

    // The re-gridded model set: extra parameters, N grid resistivities (free),
    // the N - 1 grid thicknesses.
    std::vector<double> pd(static_cast<std::size_t>(npd), 0.0), block, res(static_cast<std::size_t>(N));
    std::vector<int> first_res(static_cast<std::size_t>(NM));
    int q = 1;
    for (int m = 1; m <= NM; ++m) {
      MTMODID::TMODIDEXTENDED& id = mod.ID[at(m)];
      const int M = id.NLay, f = id.ParOffset;
      const int dcem = averaging_code(doi_detail::first_set_dtype(mod, m));
      const int r = GETINDEX(f, M, doi_detail::first_set_model_type(mod, m), 1, 0, m);
      // Number of extra parameters ahead of the first resistivity; they are copied unchanged to
      // the front of the new block.
      const int E = r - f;
      // The span holds M resistivities and the M - 1 thicknesses behind them.
      PENDEPTHNEWRES(Par.subspan(at(r), static_cast<std::size_t>(2 * M - 1)), M, thk, res, N, dcem);
      const int K = CALCNMODELPAR(m, N, 1);
      block.assign(Par.begin() + (f - 1), Par.begin() + (r - 1));
      block.insert(block.end(), res.begin(), res.end());
      // thk has one element even for N = 1, so the N - 1 bound matters: a single layer has no
      // thickness.
      block.insert(block.end(), thk.begin(), thk.begin() + (N - 1));
      block.resize(std::max(block.size(), static_cast<std::size_t>(K)), 0.0);
      std::copy_n(block.begin(), K, pd.begin() + (q - 1));
      first_res[at(m)] = q + E;
      for (int k = q; k < q + K; ++k) {
        // Only the N grid resistivities are free; extra parameters and grid thicknesses are held
        // fixed.
        const bool free = k >= q + E && k < q + E + N;
        mod.StdPar[at(k)] = free ? kFreeStd : kFixedStd;
      }
      // Changed after the old offset and layer count have served to read Par; the next model's
      // block starts at the advanced q.
      id.ParOffset = q;
      id.NLay = N;
      id.NPar += 2 * (N - M);
      q += K;
    }

    // Jacobian in log/log space, one-sided, with its own reference responses.
    double dense = 0.0;
    bool recompute = true;
    MMAKEG::MAKEJACOBIAN({std::span<double>(&dense, 1), 1, 1},
                         std::span<const double>(MEMINV::FwrData.data(), static_cast<std::size_t>(ND)), pd, 0,
                         0, false, ND, npd, recompute, false, 1, Calc);
    MSMAT::SMATTRANSPOSE(MMAKEG::G);
    MSMAT::SMATFINALIZE(MMAKEG::G);

    // With no data DataTable has no row to take an address from, so the span stays empty.
    const std::span<const double> relstd = ND > 0 ? std::span<const double>(&MEMINV::DataTable(1, 3),
                                                                            static_cast<std::size_t>(ND))
                                                  : std::span<const double>();
    std::vector<TDOICURVES> curves;
    curves.reserve(static_cast<std::size_t>(NM));
    for (int m = 1; m <= NM; ++m) {
      // first_res is a 1-based parameter position, while the matrix rows start at 0. This relies
      // on the transpose above, which made the parameters the rows.
      curves.push_back(doi_resistivity_curves(MMAKEG::G, first_res[at(m)] - 1, N, depth, relstd));
      curves.back().NoData = model_without_data(m);
    }
    for (const std::string& line : doi_resistivity_block(N, depth, curves)) units::write_line(Unit, line);
    int bounded = 0;
    // Adds at most one per model, however many of its four depths lie at the grid's end.
    for (const TDOICURVES& c : curves) bounded += !c.NoData && doi_at_last_depth(N, depth, c) > 0 ? 1 : 0;
    if (bounded > 0)
      units::write_line(MERROR::LogUnit, doi_bound_log_line(bounded, depth[at(N)], depth[at(N)]));

    // Turns G back to data rows and parameter columns, so it leaves in the usual orientation,
    // though with the grid's parameters.
    MSMAT::SMATTRANSPOSE(MMAKEG::G);
  }
}
