// Posterior model analysis of an inversion result.
#include "inversion/calcmodelanalysis.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "inversion/memstd.hpp"
#include "inversion/memstd_analysis.hpp"
#include "inversion/minvers_analysis.hpp"
#include "inversion/msaveoutput.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace calcmodelanalysis_test {
int FailAtGuard = 0;
}

namespace {

constexpr double kNotComputed = 1000.0;  // analysis value of an analysis that did not run

// Derivative switches of the final Jacobian; once cleared for thin-sheet data
// they stay cleared for the run.
bool TwoSidedDerivatives = true;
bool HighAccuracyDerivatives = true;

bool guard_fires(int point) {
  if (calcmodelanalysis_test::FailAtGuard != point) return false;
  calcmodelanalysis_test::FailAtGuard = 0;
  return true;
}

// A zero-filled array of n values; false when the memory cannot be had.
bool try_allocate(std::vector<double>& v, std::size_t n, int point) {
  if (guard_fires(point)) return false;
  try {
    v.assign(n, 0.0);
  } catch (const std::bad_alloc&) { return false; }
  return true;
}

// A store call with its allocation status; false when the store failed.
template <class F>
bool try_store(int point, F&& store) {
  if (guard_fires(point)) MSAVEOUTPUT::FailNextMatrixAllocation = true;
  int status = 0;
  store(status);
  return status == 0;
}

// The uncoupled covariance into spMCov: the full way on the data rows of G
// and the priors alone (B empty); G and B are the same objects again afterwards.
void uncoupled_covariance(std::span<const double> Cd, std::span<const double> Cm, std::span<double> Cov,
                          int NData, int NRows, int NPar) {
  units::write(MERROR::LogUnit, "   -Uncoupled (Full)");
  MINVERS::BitRings = 0;
  MINVERS::BitAnalysis = false;
  MSMAT::TSPARSEMATCONTAINER wholeG, savedB;
  std::swap(wholeG, MMAKEG::G);
  MSMAT::SMATCREATEPARTIALCOPY(wholeG, MMAKEG::G, NData);
  std::swap(savedB, MEMSTD::B);
  MSMAT::SMATCREATE(MEMSTD::B, NPar, NPar, "B");
  MSMAT::SMATFINALIZE(MEMSTD::B);
  MINVERS::INVERT4COVSPARSE(Cd, Cm, Cov, NRows, NPar, MERROR::LogUnit, OrgConValues::LogModel);
  std::swap(MEMSTD::B, savedB);
  std::swap(MMAKEG::G, wholeG);
}

}  // namespace

bool model_without_data(int m) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  const MDATA::TDAT& dat = MDATA::Dat;
  if (m < 1 || m > static_cast<int>(mod.ID.size())) return false;
  const MTMODID::TMODIDEXTENDED& id = mod.ID[static_cast<std::size_t>(m - 1)];
  if (id.LastSet < id.FirstSet || id.FirstSet < 1 || id.LastSet > static_cast<int>(dat.DataSet.size()))
    return false;
  for (int s = id.FirstSet; s <= id.LastSet; ++s)
    if (dat.DataSet[static_cast<std::size_t>(s - 1)].NData > 0) return false;
  return true;
}

int automatic_coupled_analysis(bool voxel, int NModels, int NPar) {
  if (voxel) return NPar > 1000 ? kNoCoupledAnalysis : 0;
  return NModels > 500 ? 1 : 0;
}

std::string coupled_analysis_line(int type, bool automatic, bool voxel) {
  const std::string way = type == 0 ? "full sparse" : "bit " + std::to_string(type);
  std::string why = "CoupledAnalysisType " + std::to_string(type);
  if (automatic && voxel) why = "1000 voxel parameters or fewer";
  else if (automatic) why = type == 0 ? "500 models or fewer" : "more than 500 models";
  return "-> Coupled analysis: " + way + " (" + why + ")";
}

void calcmodelanalysis_test::reset_derivative_switches() {
  TwoSidedDerivatives = true;
  HighAccuracyDerivatives = true;
}

void CALCMODELANALYSIS(std::span<const double> Fwr, std::span<double> M, int NData, int NDepth, int NPar,
                       std::span<const int> RowBlocks, int NBlocks, int Ite, TMAKEGFN MakeG) {
  using namespace OrgConValues;
  const int log = MERROR::LogUnit;
  const int NRows = NData + NDepth;
  const MDATA::TDAT& dat = MDATA::Dat;
  const int dtype1 = dat.NDS >= 1 ? dat.DataSet[0].DType : 0;

  // 1. Thin-sheet data: single-sided, low-accuracy derivatives from now on.
  if (dtype1 == MDATA::kDTypeSheetTEM) {
    units::write_line(log, " INFORMATION: deriv for sheet has been set to single sided and low accuracy");
    TwoSidedDerivatives = false;
    HighAccuracyDerivatives = false;
  }
  // 2. Two-dimensional DC and DC/IP sections take the adjoint Jacobian.
  bool adjoint = (dtype1 == MDATA::kDTypeDC || dtype1 == MDATA::kDTypeDCIP) && MMODEL::Mod->NModels >= 1 &&
                 MMODEL::Mod->ID[0].Is2D;
  // 3. Coupled analysis type; automatic: bits for more than 500 models, and in
  // a voxel run the full analysis up to 1000 parameters, none above.
  bool left_out = false;
  const bool automatic = CoupledAnalysisType == -1;
  if (automatic) {
    CoupledAnalysisType = automatic_coupled_analysis(MVOXELVARIABLES::VoxelMode, MMODEL::Mod->NModels, NPar);
    left_out = CoupledAnalysisType == kNoCoupledAnalysis;
    if (left_out) CoupledAnalysisType = 0;
  }
  // One model is its own bit: the full analysis runs, and says so.
  if (CoupledAnalysisType >= 1 && MMODEL::Mod->NModels == 1) CoupledAnalysisType = 0;
  MINVERS::BitRings = CoupledAnalysisType;
  MINVERS::BitAnalysis = CoupledAnalysisType != 0;
  // 4.
  const int n = NANALYSISVALUES(NPar);
  if (n == 0) MERROR::FATALEXIT("Model type not implemented. Error in subroutine CalcModelAnalysis", 1);

  // 5. Work arrays; the dense covariance is a placeholder until it is needed.
  std::vector<double> Cd(static_cast<std::size_t>(NRows)), Cm(static_cast<std::size_t>(NPar));
  std::vector<double> A(static_cast<std::size_t>(n));
  std::vector<double> cov(1, 0.0);
  const std::size_t npar2 = static_cast<std::size_t>(NPar) * static_cast<std::size_t>(NPar);

  const bool analysed = CalcAnalysis >= 1 && !left_out;
  // 6. An analysis turned off says so, whatever the size.
  if (CalcAnalysis < 1) {
    units::write_line(log, "   -Turned off in .con file");
    std::fill(A.begin(), A.end(), kNotComputed);
  } else if (left_out) {
    units::write_line(log, "   -Coupled analysis left out for " + std::to_string(NPar) +
                               " voxel parameters (CoupledAnalysisType -1 computes it up to 1000, 0 always)");
    std::fill(A.begin(), A.end(), kNotComputed);
  } else {
    // 7. The Jacobian at the final model.
    if (ReUseG == 0) {
      if (!adjoint) units::write(log, "   -Derivatives");
      double placeholder = 0.0;
      bool recompute = HighAccuracyDerivatives;
      MakeG(MMAKEG::TDENSEJACOBIAN{std::span<double>(&placeholder, 1), 1, 1}, Fwr, Fwr, M, M, LogModel,
            LogData, LogDepth, DepthRef, TwoSidedDerivatives, NRows, NPar, recompute, false, false, 1000,
            adjoint);
    }
    // 8. Coupled covariance and its analysis values.
    if (CoupledAnalysisType == 0) units::write(log, "   -Coupled   (Full)");
    else units::write(log, "   -Coupled  (Bit " + std::to_string(CoupledAnalysisType) + ")");
    MEMSTD::MAKEDATACOV(Cd, NRows, LogData, LogDepth);
    MEMSTD::MAKEPARCOV(Cm, M, NPar, LogModel, Ite);
    MINVERS::INVERT4COVSPARSE(Cd, Cm, cov, NRows, NPar, log, LogModel);
    units::write_line(log, coupled_analysis_line(CoupledAnalysisType, automatic, MVOXELVARIABLES::VoxelMode));
    MEMSTD::CALMODELANA(A, M, LogModel, n);
  }
  // 9. A voxel run keeps them in its model-mesh nodes too, for the result meshes.
  MSAVEOUTPUT::SAVEVARIANCESC(A, n);
  if (MVOXELVARIABLES::VoxelMode) voxel_hook(VoxelHooks.MVOXELSAVEANALYSIS, "MVOXELSAVEANALYSIS")(A, false);

  // 10. Resolution and dense copies. Without an analysis only the Jacobian is
  // stored: the variances and spMCov of this call do not exist.
  if (OutputCov > 0) {
    if (CoupledAnalysisType >= 1) {
      units::write_line(log, "   -Resolution not computed because of bit analysis");
      OutputCov = 2;
    }
    units::write(log, "   -Resolution      ");
    const double t0 = RUNCLOCK();
    bool ok = true;
    std::vector<double> res, gdense;
    if (analysed) ok = try_allocate(res, npar2, 1);
    ok = ok && try_allocate(gdense, static_cast<std::size_t>(NRows) * static_cast<std::size_t>(NPar), 2);
    if (ok) {
      // The dense copy fills rows x columns of G: they must be the analysis' own.
      if (MMAKEG::G.nRows != NRows || MMAKEG::G.nCols != NPar)
        MERROR::FATALEXIT("Jacobian G is " + std::to_string(MMAKEG::G.nRows) + " x " +
                          std::to_string(MMAKEG::G.nCols) + ", the analysis expects " +
                          std::to_string(NRows) + " x " + std::to_string(NPar) +
                          ". Error in subroutine CalcModelAnalysis");
      MSMAT::SMATTODENSE(MMAKEG::G, gdense);
    }
    if (ok && analysed && OutputCov == 1) {
      std::vector<double> bdense;
      ok = try_allocate(bdense, npar2, 3);
      if (ok) {
        MSMAT::SMATTODENSE(MEMSTD::B, bdense);
        MINVERS::INVERT4MODRESSPARSE(gdense.data(), Cd.data(), Cm.data(), bdense.data(), res.data(), NRows,
                                     NPar, log, RowBlocks.data(), NBlocks);
      }
    }
    if (ok && analysed) ok = try_store(4, [&](int& st) { MSAVEOUTPUT::SAVEMRES(res, NPar, st); });
    res = {};
    if (ok) ok = try_store(5, [&](int& st) { MSAVEOUTPUT::SAVEG(gdense, NRows, NPar, st); });
    gdense = {};
    if (ok && analysed) {
      ok = try_allocate(cov, npar2, 6);
      if (ok) {
        MSMAT::SMATTODENSE(spMCov, cov);
        ok = try_store(7, [&](int& st) { MSAVEOUTPUT::SAVEMCOVC(cov, NPar, st); });
      }
    }
    if (ok) units::write_line(log, " - computation time: " + ffmt::F(RUNCLOCK() - t0, 8, 2) + " s");
    else units::write_line(log, " - not enough memory");
  }

  // 11. Uncoupled analysis. It takes the covariances of step 8: where the
  // coupled analysis was left out there are none, and it is left out too.
  const bool uncoupled = CalcAnalysis == 2 && analysed;
  if (uncoupled) {
    uncoupled_covariance(Cd, Cm, cov, NData, NRows, NPar);
    MEMSTD::CALMODELANA(A, M, LogModel, n);
  } else {
    if (CalcAnalysis == 2) units::write_line(log, "   -Uncoupled analysis left out with the coupled one");
    std::fill(A.begin(), A.end(), kNotComputed);
  }
  // 12. The dense copy goes only into an array of full size.
  MSAVEOUTPUT::SAVEVARIANCESUC(A, n);
  if (MVOXELVARIABLES::VoxelMode) voxel_hook(VoxelHooks.MVOXELSAVEANALYSIS, "MVOXELSAVEANALYSIS")(A, true);
  // The uncoupled covariance block holds the uncoupled covariance or nothing.
  if (OutputCov > 0 && uncoupled && (cov.size() == npar2 || try_allocate(cov, npar2, 6))) {
    MSMAT::SMATTODENSE(spMCov, cov);
    int status = 0;
    MSAVEOUTPUT::SAVEMCOVUC(cov, NPar, status);
  }
}
