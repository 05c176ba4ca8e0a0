// Depth of investigation of multi-parameter models: the DOI model set, its
// Jacobian (differences or adjoint), the cumulated approximate analysis and
// the result-file block; and the choice between the two DOI variants.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/mtcon.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "inversion/calcmodelanalysis.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/doi/pendepth_internal.hpp"
#include "job/2d_hem/mcalcfields2dhem.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"
#include "sheets/initfrequencysheetresponse.hpp"

namespace {

// Prior deviations written to StdPar for the DOI model set. The small positive one holds extra
// parameters and thicknesses fixed, the negative one marks the layer parameters as free, so the
// analysis rests on the derivatives of the latter.
constexpr double kFixedStd = 1.0e-4;
constexpr double kFreeStd = -1.0;
// Iteration number handed to the Jacobian routines: the driver's last iteration.
constexpr int kLateIteration = 50;

using doi_detail::at;

// Six-character label of layer parameter p of a descriptor ("Parp_#" for a
// kind that the descriptor does not list).
std::string kind_name(const MTMODID::TMODIDEXTENDED& id, int p) {
  // Kinds up to NParSec take the descriptor's own short name. Beyond that the label is built to
  // the same six characters, so the table columns stay aligned: p = 5 gives "Par5" and then
  // "Par5_#".
  if (p <= id.NParSec) return MTMODID::MTMODIDPARSHORTNAME(id, p);
  std::string head = "Par" + std::to_string(p);
  head.resize(4, ' ');
  return head + "_#";
}

// The high/low pairs of model m for kinds 1 to np, on one line. The 21 leading blanks equal the
// 15-character row title plus one six-character kind name of the heading above, so the first pair
// starts where that name ends.
std::string depth_pairs(const model_arrays::ColMajor<double, 2>& high,
                        const model_arrays::ColMajor<double, 2>& low, int m, int np) {
  std::string s(21, ' ');
  for (int p = 1; p <= np; ++p) {
    s += doi_detail::pair_line(high(p, m), low(p, m));
    if (p < np) s += std::string(9, ' ');
  }
  return s;
}

// A NoData vector shorter than m counts as "has data", so an input that leaves the vector empty
// still works.
bool no_data(const TDOICAAINPUT& In, int m) {
  return static_cast<std::size_t>(m) <= In.NoData.size() && In.NoData[at(m)];
}

// Whether the pair of kind p of model m holds the DOI model's last depth (the
// half-space point: a threshold not crossed above it, the DOI a lower bound).
bool at_last_depth(const model_arrays::ColMajor<double, 2>& high,
                   const model_arrays::ColMajor<double, 2>& low, const TDOICAAINPUT& In, int m, int p) {
  // With a single layer the last centre is also the first, so a match would say nothing about a
  // bound. A model without data carries its own mark instead.
  if (In.K < 2 || no_data(In, m)) return false;
  const double last = In.Centres(In.K, m);
  // The comparison is exact on purpose: a depth counts only when it is the last centre itself, not
  // when a crossing falls just above it.
  return high(p, m) == last || low(p, m) == last;
}

// The mark behind a pair line of model m: not computed for a model without
// data; else a lower bound, naming the kinds where the line has several.
std::string pairs_mark(const model_arrays::ColMajor<double, 2>& high,
                       const model_arrays::ColMajor<double, 2>& low, const TDOICAAINPUT& In, int m,
                       const std::vector<std::string>& names) {
  // The no-data mark takes precedence, since depths of such a model are not results that could be
  // bounds.
  if (no_data(In, m)) return kDoiNoDataMark;
  const int np = In.NP[at(m)];
  std::string kinds;
  for (int p = 1; p <= np; ++p) {
    if (!at_last_depth(high, low, In, m, p)) continue;
    std::string k = names[at(p)];
    // The min covers a name of blanks only: find_first_not_of then returns npos, and substr would
    // throw on it. The next step drops the suffix, so " Par5_#" is listed as "Par5".
    k = k.substr(std::min(k.find_first_not_of(' '), k.size()));
    if (k.ends_with("_#")) k.resize(k.size() - 2);
    kinds += (kinds.empty() ? "" : ", ") + k;
  }
  if (kinds.empty()) return "";
  // The kinds are named only when the line holds several pairs; with one kind there is nothing to
  // tell apart.
  return "  ! lower bound: the grid's last depth" + (np > 1 ? " (" + kinds + ")" : std::string());
}

}  // namespace

// Tells which LAPACK step failed for a layer's matrix: DGETRF is the LU factorisation, DGETRI the
// inversion that follows from it.
std::string doi_failure_line(const TDOIFAILURE& F) {
  return std::string("-> WARNING: failed ") + (F.Getri ? "DGETRI" : "DGETRF") + " in DOI of model" +
         ffmt::I(F.Model, 8) + ", layer" + ffmt::I(F.Layer, 5);
}

// Builds the result-file text without writing it, so the caller decides on the unit. The block
// head comes once, before the first model. Each model then gets a table of In.K depth rows and two
// pair lines, one for the CAA depths and one for the relative ones. Names must hold at least NP
// labels for each model.
std::vector<std::string> doi_multiparameter_block(const TDOICAAINPUT& In, const TDOICAA& R,
                                                  const std::vector<std::vector<std::string>>& Names) {
  using namespace OrgConValues;
  std::vector<std::string> out;
  for (int m = 1; m <= In.NM; ++m) {
    if (m == 1) doi_detail::append_block_head(out, In.K, "  CAA_High  CAA_Low", DOICAAHigh, DOICAALow);
    const int np = In.NP[at(m)];
    const std::vector<std::string>& name = Names[at(m)];
    out.push_back("Model #");
    out.push_back(ffmt::I(m, 8));
    std::string head = "       Depths  ";
    for (int p = 1; p <= np; ++p) head += name[at(p)] + "     Relative          CAA  ";
    head += "      CumGTG: ";
    // Only the upper triangle is printed, in the same i, j order as the values below: np = 2 gives
    // the columns 1-1, 1-2 and 2-2. Change both loops together or the labels no longer match.
    for (int i = 1; i <= np; ++i)
      for (int j = i; j <= np; ++j) head += "[" + name[at(i)] + name[at(j)] + "] ";
    out.push_back(head);
    for (int l = 1; l <= In.K; ++l) {
      std::string line = ffmt::ES(In.Centres(l, m), 13, 3) + std::string(8, ' ');
      for (int p = 1; p <= np; ++p)
        line += ffmt::ES(R.SensRel(l, p, m), 13, 3) + ffmt::ES(R.StdFactor(l, p, m), 13, 3) +
                std::string(8, ' ');
      line += std::string(7, ' ');
      for (int i = 1; i <= np; ++i)
        for (int j = i; j <= np; ++j) line += ffmt::ES(R.CumGTG(i, j, l, m), 15, 3);
      out.push_back(line);
    }
    std::string caa = "  DOI CAA      ", rel = "  DOI relative ";
    for (int p = 1; p <= np; ++p) {
      caa += name[at(p)] + "  [CAA_High  CAA_Low]  ";
      rel += name[at(p)] + "  [Rel_High  Rel_Low]  ";
    }
    out.push_back(caa);
    out.push_back(depth_pairs(R.CAADepthHigh, R.CAADepthLow, m, np) +
                  pairs_mark(R.CAADepthHigh, R.CAADepthLow, In, m, name));
    out.push_back(rel);
    out.push_back(depth_pairs(R.RelDepthHigh, R.RelDepthLow, m, np) +
                  pairs_mark(R.RelDepthHigh, R.RelDepthLow, In, m, name));
  }
  return out;
}

// Replaces the model set by one with K layers per model, computes its Jacobian, passes it to
// doi_caa and writes the block to Unit. Calc serves the difference Jacobian only, Forward and
// Adjoint the adjoint one only. MMAKEG::G is rebuilt here and still holds the transposed DOI
// matrix on return, so a caller that needs the inversion's Jacobian has to compute it again.
void PENETRATIONDEPTH_MULTIPARAMETERMODELS(std::span<const double> Par, int NPar, int Unit,
                                           MMAKEG::TCALCFIELDSFN Calc, MMAKEG::TFORWARDRESPFN Forward,
                                           TADJJACOBFN Adjoint) {
  const INITFREQUENCYSHEETRESPONSE::TSHEETHOSTLINESOFF quiet;  // the DOI copies' layering
  using namespace OrgConValues;
  MMODEL::TMOD& mod = *MMODEL::Mod;
  const double t0 = omp_get_wtime();
  const int N = DOINLayers, NM = mod.NModels, ND = MDATA::Dat.NDataT;
  units::write_line(MERROR::LogUnit, doi_log_line(N));

  std::vector<double> depths(static_cast<std::size_t>(std::max(N, 1)));
  int K = 0, P = 0;
  COMPUTENEWDOINLAYERSMAXNPAR(depths, N, Par, NPar, K, P);

  TDOICAAINPUT in;
  in.K = K;
  in.P = P;
  in.NM = NM;
  in.ND = ND;
  in.NP.resize(static_cast<std::size_t>(NM));
  in.LayerStart.resize(static_cast<std::size_t>(NM));
  in.Centres.assign({K, std::max(NM, 1)});
  int npd = mod.NParT;
  for (int m = 1; m <= NM; ++m) {
    in.NP[at(m)] = MODELNPAR(m);
    // Each added layer brings np values and one thickness. With np = 2, a model going from 3 to 10
    // layers grows by 3 * 7 = 21, from 8 layer values to 29.
    npd += (in.NP[at(m)] + 1) * (K - mod.ID[at(m)].NLay);
  }

  {
    // Must be constructed before StdPar, NParT and the descriptors change, because its destructor
    // brings the original set back. Everything that needs the K-layer set stays inside this scope.
    const doi_detail::TMODELSETSAVE saved(mod);
    mod.StdPar.assign(static_cast<std::size_t>(npd), 0.0);
    mod.NParT = npd;

    // The DOI model set: extra parameters unchanged, K layers of np parameters
    // (free), K - 1 thicknesses.
    std::vector<double> pd(static_cast<std::size_t>(npd), 0.0), newthk(static_cast<std::size_t>(K - 1)),
        newpar, block;
    std::vector<std::vector<std::string>> names(static_cast<std::size_t>(NM));
    int a = 1;
    for (int m = 1; m <= NM; ++m) {
      MTMODID::TMODIDEXTENDED& id = mod.ID[at(m)];
      const int np = in.NP[at(m)], M = id.NLay, f = id.ParOffset;
      // o is the 1-based position of the first layer parameter in Par, e the number of extra
      // parameters ahead of it. With f = 11, np = 2, M = 3 and the first thickness at 18, o is 12
      // and e is 1.
      const int o = doi_detail::first_thickness(mod, m) - np * M;
      const int e = o - f;
      const std::span<double> centres(&in.Centres(1, m), static_cast<std::size_t>(K));
      // Stored kind by kind: K values of kind 1, then K of kind 2, and so on, which is the order
      // of the parameter vector.
      newpar.assign(static_cast<std::size_t>(K * np), 0.0);
      if (M == 1) {
        // A half-space: the DOI boundaries alone (extended to K layers like a
        // merged model), every layer with the half-space's values.
        PENDEPTHMERGETHK({}, 1, depths, N, newthk, centres, K);
        // With one layer the kinds lie next to each other in Par, so kind p is at o + p - 1; its
        // value fills the p-th run of K entries.
        for (int p = 1; p <= np; ++p) std::fill_n(newpar.begin() + (p - 1) * K, K, Par[at(o + p - 1)]);
      } else {
        PENDEPTHMERGETHK(Par.subspan(at(o + np * M), static_cast<std::size_t>(M - 1)), M, depths, N, newthk,
                         centres, K);
        // The span covers np * M layer values followed by M - 1 thicknesses, hence (np + 1) * M -
        // 1 entries. newthk must already be merged, as it defines the layers to be filled.
        PENDEPTHNEWPAR(Par.subspan(at(o), static_cast<std::size_t>((np + 1) * M - 1)), (np + 1) * M - 1, M,
                       newthk, K, newpar, np);
      }
      const int n = CALCNMODELPAR(m, K, 1);
      block.assign(Par.begin() + (f - 1), Par.begin() + (o - 1));
      block.insert(block.end(), newpar.begin(), newpar.end());
      block.insert(block.end(), newthk.begin(), newthk.end());
      // Padding with zeros keeps the copy of n values inside the block when the model counts more
      // parameters than were assembled.
      block.resize(std::max(block.size(), static_cast<std::size_t>(n)), 0.0);
      std::copy_n(block.begin(), n, pd.begin() + (a - 1));
      // Position in pd, and so the 1-based Jacobian column, of the model's first layer parameter;
      // doi_caa finds the layers through it.
      in.LayerStart[at(m)] = a + e;
      for (int k = a; k < a + n; ++k) {
        // The free window is K * np entries long. With a = 1, e = 1, K = 10 and np = 2, positions
        // 2 to 21 are free, while position 1 and the thicknesses from 22 on are fixed.
        const bool free = k >= a + e && k < a + e + K * np;
        mod.StdPar[at(k)] = free ? kFreeStd : kFixedStd;
      }
      for (int p = 1; p <= np; ++p) names[at(m)].push_back(kind_name(id, p));
      // The descriptor changes last, since the positions and lengths above were taken with the old
      // offset and layer count. From here on it describes the block at position a of pd.
      id.NLay = K;
      id.ParOffset = a;
      id.NPar += (np + 1) * (K - M);
      a += n;
    }

    MSMAT::SMATDESTROY(MMAKEG::G);
    MSMAT::SMATCREATE(MMAKEG::G, ND, npd, "GD");
    const int dtype = doi_detail::set1_dtype();
    const bool is2d = doi_detail::model1_is_2d(mod);
    // The adjoint Jacobian is limited to 2D models with these data types; other runs use
    // differences.
    const bool adjoint = is2d && (dtype == MDATA::kDTypeDC || dtype == MDATA::kDTypeHEM ||
                                  dtype == MDATA::kDTypeDCIP || dtype == MDATA::kDTypeSIP);
    double dense = 0.0;
    // The Jacobian goes into the sparse container G; the dense argument is only a 1 x 1
    // placeholder.
    const MMAKEG::TDENSEJACOBIAN placeholder{std::span<double>(&dense, 1), 1, 1};
    // A view on the global forward vector, not a copy: what the Forward call writes lands in
    // FwrData.
    const std::span<double> fwd(MEMINV::FwrData.data(), static_cast<std::size_t>(ND));
    if (adjoint) {
      if (dtype == MDATA::kDTypeHEM) {
        // The 2D HEM set-up is torn down and built again so that it follows the K-layer set now in
        // mod, before any forward uses it.
        MCALCFIELDS2DHEM::DESTROYMOD2D();
        MCALCFIELDS2DHEM::SETUPMOD2D();
      }
      MTCON::SETVALUES(LowResNCM, MPARVELOINC::AllConAt(MPARVELOINC::Pos::DOINCM));
      MTCON::SETVALUES(HighResNCM, MPARVELOINC::AllConAt(MPARVELOINC::Pos::DOINCM));
      int first_call = 0;
      // The adjoint step takes the responses of the same model set, so this forward has to come
      // first.
      Forward(fwd, pd, ND, npd, first_call, false);
      const double t1 = omp_get_wtime();
      if (dtype != MDATA::kDTypeDC) units::write(MERROR::LogUnit, "   -Jacobi Transform");
      Adjoint(placeholder, fwd, pd, LogModel, LogData, ND, npd, kLateIteration);
      if (dtype != MDATA::kDTypeDC)
        units::write_line(MERROR::LogUnit,
                          " - computation time: " + ffmt::F(omp_get_wtime() - t1, 8, 2) + " s");
    } else {
      // Asks for reference responses of the DOI set itself, as no forward has been run for it in
      // this branch.
      bool recompute = true;
      MMAKEG::MAKEJACOBIAN(placeholder, fwd, pd, LogModel, LogData, false, ND, npd, recompute, false,
                           kLateIteration, Calc);
    }
    // After the transpose a row of G belongs to a parameter and a column to a datum, the layout in
    // which sensitivities are gathered by layer.
    MSMAT::SMATTRANSPOSE(MMAKEG::G);
    MSMAT::SMATFINALIZE(MMAKEG::G);

    // Without data there is no first row in DataTable to point at, so the three vectors stay
    // empty.
    if (ND > 0) {
      in.Observed.assign(&MEMINV::DataTable(1, 2), &MEMINV::DataTable(1, 2) + ND);
      in.RelStd.assign(&MEMINV::DataTable(1, 3), &MEMINV::DataTable(1, 3) + ND);
      in.Forward.assign(fwd.begin(), fwd.end());
    }
    in.LogData = LogData;
    in.NIte = NIte;
    in.NoData.resize(static_cast<std::size_t>(NM));
    for (int m = 1; m <= NM; ++m) in.NoData[at(m)] = model_without_data(m);
    in.EdgeCopy = is2d && (dtype == MDATA::kDTypeDC || dtype == MDATA::kDTypeDCIP);
    const TDOICAA r = doi_caa(MMAKEG::G, in);
    for (const TDOIFAILURE& f : r.Failures) units::write_line(MERROR::LogUnit, doi_failure_line(f));
    for (const std::string& line : doi_multiparameter_block(in, r, names)) units::write_line(Unit, line);
    // Counts models, not kinds or depths: one depth at the bottom is enough. Last depths can
    // differ between models, so the smallest and largest are kept; 120 m and then 95 m give first
    // = 95 and last = 120.
    int bounded = 0;
    double first = 0.0, last = 0.0;
    for (int m = 1; m <= NM; ++m) {
      bool b = false;
      for (int p = 1; p <= in.NP[at(m)]; ++p)
        b = b || at_last_depth(r.CAADepthHigh, r.CAADepthLow, in, m, p) ||
            at_last_depth(r.RelDepthHigh, r.RelDepthLow, in, m, p);
      if (!b) continue;
      const double z = in.Centres(K, m);
      first = bounded == 0 ? z : std::min(first, z);
      last = bounded == 0 ? z : std::max(last, z);
      ++bounded;
    }
    if (bounded > 0) units::write_line(MERROR::LogUnit, doi_bound_log_line(bounded, first, last));
  }  // the model set restored

  units::write_line(MERROR::LogUnit,
                    "   -full DOI         - computation time: " + ffmt::F(omp_get_wtime() - t0, 8, 2) + " s");
}

// One model is enough to send the whole set to the multi-parameter variant: a type that is neither
// old nor 8, or more than one parameter per layer. Otherwise only HEM data with a 2D first model
// need it. An empty set gives false.
bool doi_multiparameter_set() {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  for (int m = 1; m <= mod.NModels; ++m) {
    const int t = mod.ID[at(m)].ModType;
    if ((!MTMODID::MTMODIDOLDTYPE(t) && t != 8) || MODELNPAR(m) > 1) return true;
  }
  return mod.NModels >= 1 && doi_detail::set1_dtype() == MDATA::kDTypeHEM && doi_detail::model1_is_2d(mod);
}

void DEPTHOFINVESTIGATION(bool MultiParameter, std::span<const double> Par, int NPar, int Unit) {
  // Borehole logs model coaxial cylinders around the hole: a depth has no
  // meaning there (and the DOI's thickened radial models overflow the Bessel
  // functions of their kernel).
  const MDATA::TDAT& dat = MDATA::Dat;
  // One such data set skips the DOI of the whole run, whatever the others hold. SetPar is rounded
  // before it is compared with the integer source type.
  for (int s = 1; s <= dat.NDS; ++s)
    if (dat.DataSet[static_cast<std::size_t>(s - 1)].DType == MDATA::kDTypeDC &&
        std::lround(dat.SetPar(1, s)) == 25) {
      units::write_line(MERROR::LogUnit, "Depth of investigation skipped: data set" + ffmt::I(s, 4) +
                                             " is a borehole log (source type 25), whose models are radial");
      return;
    }
  if (MultiParameter) PENETRATIONDEPTH_MULTIPARAMETERMODELS(Par, NPar, Unit);
  else PENETRATIONDEPTH(Par, NPar, Unit);
}

void DEPTHOFINVESTIGATION(std::span<const double> Par, int NPar, int Unit) {
  DEPTHOFINVESTIGATION(doi_multiparameter_set(), Par, NPar, Unit);
}
