// MINVERS: assembly of the regularised normal equations, the two-way damping
// search and the solver messages of the damped Gauss-Newton step.
#include "inversion/minvers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "inversion/memstd.hpp"
#include "inversion/mmakeg.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "sparse/msolver.hpp"

namespace MINVERS {

MSMAT::TSPARSEMATCONTAINER spNormal;
bool BitAnalysis = false;
int BitRings = 0;

std::vector<double> TypeDamp;
std::vector<double> MaxDElem;
std::vector<double> MaxDElemConstrOnly;
std::vector<int> NConstrOnly;

namespace {

// A prior variance at or below this (but above 0) enters as this value: the
// tightest prior the normal matrix takes (1e10 on the diagonal).
constexpr double kMinPriorVariance = 1e-10;
// Class maxima start here; a class still at this value has no diagonal element
// in [1e-4, 1e5) and is left out of the class lines.
constexpr double kNoClassMaximum = 1e-4;
// Jacobians with more stored entries per row than this take dense algebra.
constexpr std::int64_t kDenseEntriesPerRow = 200;

[[noreturn]] void step_error(const std::string& text) {
  MERROR::FATALEXIT("Fatal ERROR in subroutine Invert5Sparse: " + text, 1);
}

// The four class tables hold at least n classes, values kept.
void size_class_tables(int n) {
  const std::size_t size = std::size_t(std::max(n, 0));
  if (TypeDamp.size() >= size) return;
  TypeDamp.resize(size, 0.0);
  MaxDElem.resize(size, kNoClassMaximum);
  MaxDElemConstrOnly.resize(size, 0.0);
  NConstrOnly.resize(size, 0);
}

void write_class_table(int LogUnit, int NParTypes) {
  units::write_line(LogUnit, " " + ffmt::A("ParType", 10) + " NConstrOnly " + ffmt::A("MaxDElem", 11) +
                                 " MaxDElemConstrOnly");
  for (int t = 0; t < NParTypes; ++t)
    if (MaxDElem[t] > kNoClassMaximum)
      units::write_line(LogUnit, " " + ffmt::I(t + 1, 10) + " " + ffmt::I(NConstrOnly[t], 11) + " " +
                                     ffmt::ES(MaxDElem[t], 11, 4) + ffmt::X(8) +
                                     ffmt::ES(MaxDElemConstrOnly[t], 11, 4));
}

// The solver type data set 1 asks for: type 11 when it is HEM data of a model
// with the 2D-HEM flag.
bool first_set_is_2d_hem() {
  const MDATA::TDAT& dat = MDATA::Dat;
  if (dat.NDS < 1 || dat.DataSet.empty() || dat.DataSet[0].DType != MDATA::kDTypeHEM) return false;
  if (MMODEL::Mod == nullptr) return false;
  const int model = dat.SetModel(1, 1);
  const auto& ids = MMODEL::Mod->ID;
  return model >= 1 && model <= int(ids.size()) && ids[std::size_t(model - 1)].Is2DHEM;
}

// The damping search's own state for one call.
struct TSEARCH {
  bool FreshBuild = false;  // first try after an assembly: its result fixes the direction
  bool Downward = false;    // the search lowers the damping while the step passes
};

}  // namespace

// ---- log lines ---------------------------------------------------------------------

namespace detail {

std::string pre_damping_line(double Seconds) {
  return "   -Pre-damping time " + ffmt::F(Seconds, 9, 4) + "  s";
}

std::string damp_line(int NDamp, std::span<const double> TypeDamp, std::span<const double> MaxDElem) {
  std::string line = "   -Damp # " + ffmt::I(NDamp, 3) + ",";
  if (NDamp == 0 || TypeDamp.size() <= 1)
    return line + " " + ffmt::ES(NDamp == 0 || TypeDamp.empty() ? 0.0 : TypeDamp[0], 10, 3);
  for (std::size_t t = 0; t < TypeDamp.size(); ++t)
    if (MaxDElem[t] > kNoClassMaximum)
      line += " " + ffmt::ES(TypeDamp[t], 10, 3) + " (Partype" + ffmt::I(std::int64_t(t) + 1, 3) + ")";
  return line;
}

std::string singular_line(int NDamp, double TypeDamp1) {
  return "   -Damping singular matrix, damp # " + ffmt::I(NDamp, 3) + ", " + ffmt::ES(TypeDamp1, 10, 3);
}

}  // namespace detail

// ---- the solver message ----------------------------------------------------------

void LOGMESSAGE(std::string& Message, int Status, double Seconds) {
  const std::string seconds = " " + ffmt::ES(Seconds, 10, 3) + " s";
  if (Status >= 1 && UseDenseAlgebra) Message = "System solved by dense algebra," + seconds;
  else if (Status == 9999)
    Message = "Numerical instability with sparse algera. System solved by dense algebra," + seconds;
  else if (Status >= 1) Message = "System solved in # ite " + ffmt::I(Status, 4) + ", " + seconds;
  else if (Status == -9998) Message = "Numerically singular system (dense algebra)";
  else if (Status == -9999)
    Message = "Numerical singular system because of zero elements in the matrix diagonal";
  else if (Status == -1)
    Message = UseDenseAlgebra ? "Numerically singular system (dense algebra)" : "Numerically singular system";
  else Message = "Numerical instability. Error code: " + ffmt::I(Status, 4);
}

// ---- one solve -------------------------------------------------------------------

TSTEPSOLVE SOLVENORMALSYSTEM(MSMAT::TSPARSEMATCONTAINER& A, std::span<double> b, std::span<double> x,
                             int& SolverType, int NParFirstModel) {
  if (MSOLVER::UseVoxelBlockSplit && SolverType < 1) SolverType = MSOLVER::SolverType::BlockGaussSeidel;
  if (first_set_is_2d_hem()) SolverType = MSOLVER::SolverType::BlockGaussSeidel;
  const int lut_factor = OrgConValues::LogData == 1 ? 3 : -1;

  MSOLVER::TSOLVERSETTINGS settings;
  // The direct solver's preparation cuts a symmetric matrix to its upper
  // triangle: it works on a copy so that A stays the whole normal matrix.
  const bool direct = SolverType == MSOLVER::SolverType::Pardiso;
  MSMAT::TSPARSEMATCONTAINER copy;
  if (direct) MSMAT::SMATCREATECOPY(A, copy);
  MSMAT::TSPARSEMATCONTAINER& system = direct ? copy : A;

  MSOLVER::SETSOLVERSETTINGS(settings, system, SolverType, 1, -1, -1, NParFirstModel, lut_factor);
  MSOLVER::SINGLERHS_WRAPPER(system, b, x, settings);
  MSOLVER::SOLVERNORMALIZEMATRIX(settings, system, false);
  const TSTEPSOLVE outcome{settings.Iterations, settings.Converged};
  MSOLVER::FREESOLVERSETTINGS(settings);
  return outcome;
}

// ---- the damped step ---------------------------------------------------------------

void INVERT5SPARSE(std::span<const double> Cd, std::span<const double> Cm, std::span<const double> DObs,
                   std::span<const double> DFwd, std::span<const double> M, std::span<double> MNew,
                   std::span<const double> MPrior, std::span<double> RhsSave, double DampInit,
                   double DampFactor, double MaxStep, int& NDamp, int FirstTwoWayDamp, int NMaxDamp,
                   int NoDampConstrOnly, std::span<const int> ParType, int NParTypes, int& SolverType,
                   int Ite, int NParFirstModel, int& InvMode, int N, int NPar, int LogUnit,
                   bool RegOnModelUpdate, const TSTEPSOLVER& Solve) {
  const TSTEPSOLVER solve = Solve ? Solve
                                  : TSTEPSOLVER([NParFirstModel](MSMAT::TSPARSEMATCONTAINER& A,
                                                                 std::span<double> b, std::span<double> x,
                                                                 int& type) {
                                      return SOLVENORMALSYSTEM(A, b, x, type, NParFirstModel);
                                    });
  MSMAT::TSPARSEMATCONTAINER& G = MMAKEG::G;
  MSMAT::TSPARSEMATCONTAINER& B = MEMSTD::B;
  const double t0 = RUNCLOCK();
  const std::size_t np = std::size_t(std::max(NPar, 0));

  // ---- entry
  size_class_tables(NParTypes);
  const bool voxel = MVOXELVARIABLES::VoxelMode;
  MSOLVER::UseVoxelBlockSplit = voxel;
  UseDenseAlgebra = SolverType == MSOLVER::SolverType::Dense || ModelType12Present ||
                    (!voxel && G.nnz > kDenseEntriesPerRow * std::int64_t(G.nRows));
  if (InvMode != 0 && InvMode != 1) step_error("wrong InvMode!");
  // A search dividing by DampInit or scaling by DampFactor <= 0 never ends.
  if (!(DampInit > 0.0)) step_error("the setting DampInit must be larger than 0!");
  if (!(DampFactor > 0.0)) step_error("the setting DampFactor must be larger than 0!");
  const bool fresh_call = InvMode == 0;

  const std::span<double> type_damp(TypeDamp.data(), std::size_t(NParTypes));
  const std::span<double> class_max(MaxDElem.data(), std::size_t(NParTypes));
  const auto class_of = [&ParType](std::size_t i) { return std::size_t(ParType[i] - 1); };
  std::vector<double> rhs(np), step(np, 0.0);
  TSEARCH search;

  if (fresh_call) {
    // ---- assembly: spNormal = G^T Cd^-1 G + diag(1/Cm) + B,
    //      g = G^T Cd^-1 (DObs - DFwd) + Cm^-1 (MPrior - M) - B v
    MSMAT::SMATDESTROY(spNormal);
    search.FreshBuild = true;
    if (Ite == 1) NDamp = FirstTwoWayDamp;
    if (NDamp < 0) NDamp = 0;  // a downward search from below 0 would never reach level 0

    MSMAT::TSPARSEMATCONTAINER gtcd;  // G^T Cd^-1, rows already ascending
    MSMAT::SMATA_TMULTD_1(G, Cd.first(std::size_t(G.nRows)), gtcd);
    gtcd.SortOnFinalize = false;
    MSMAT::SMATAMULTB(gtcd, G, spNormal);
    MSMAT::SMATFINALIZE(spNormal);
    {
      std::vector<double> residual(std::size_t(std::max(N, 0)));
      for (std::size_t k = 0; k < residual.size(); ++k) residual[k] = DObs[k] - DFwd[k];
      MSMAT::SMATAMULTV_VECTOR(gtcd, residual, rhs);
    }
    MSMAT::SMATDESTROY(gtcd);

    // Every diagonal position is stored, zero where there is no prior.
    MSMAT::TSPARSEMATCONTAINER cm1;
    MSMAT::SMATCREATE(cm1, NPar, NPar, "Cm_1", false, false, std::max(NPar, 1));
    for (std::size_t i = 0; i < np; ++i) {
      int status = 0;
      if (Cm[i] > 0.0) {
        const double v = std::max(Cm[i], kMinPriorVariance);
        MSMAT::SMATADD_REAL(cm1, 1.0 / v, int(i), int(i), status);
        rhs[i] += (MPrior[i] - M[i]) / v;
      } else {
        MSMAT::SMATADD_REAL(cm1, 0.0, int(i), int(i), status);
      }
    }
    MSMAT::SMATFINALIZE(cm1);
    MSMAT::TSPARSEMATCONTAINER with_prior;
    MSMAT::SMATASUMB(spNormal, cm1, with_prior);
    MSMAT::SMATFINALIZE(with_prior);
    MSMAT::SMATDESTROY(spNormal);
    MSMAT::SMATDESTROY(cm1);

    // B v into RhsSave, v the update (regularisation on the update) or the model.
    if (RegOnModelUpdate) {
      std::vector<double> update(np);
      for (std::size_t i = 0; i < np; ++i) update[i] = M[i] - MPrior[i];
      MSMAT::SMATAMULTV_VECTOR(B, update, RhsSave);
    } else {
      MSMAT::SMATAMULTV_VECTOR(B, M, RhsSave);
    }
    MSMAT::SMATASUMB(with_prior, B, spNormal);
    MSMAT::SMATDESTROY(with_prior);
    MSMAT::SMATFINALIZE(spNormal);
    MSMAT::SMATDISTRIBUTEFORNUMA(spNormal);

    for (std::size_t i = 0; i < np; ++i) {
      rhs[i] -= RhsSave[i];
      RhsSave[i] = rhs[i];
    }
    int missing = -1;
    MSMAT::SMATGETMAXDIAGPERTYPE(spNormal, ParType, class_max, missing);
    const double level = std::pow(DampFactor, double(NDamp + 1));
    for (int t = 0; t < NParTypes; ++t) TypeDamp[t] = level * MaxDElem[t] / DampInit;
  } else {
    // ---- retry after a rejected model: one level up, upward only
    if (NDamp < 0) NDamp = 0;
    search.FreshBuild = false;
    search.Downward = false;
    for (double& d : type_damp) d *= DampFactor;
    ++NDamp;
  }

  // ---- common preparation
  std::vector<double> ndiag(np);  // undamped diagonal
  std::vector<int> diag_pos(np);  // its positions in spNormal, found once
  MSMAT::SMATGETDIAG_REAL(spNormal, ndiag);
  MSMAT::SMATGETDIAGIDX_TYPE(spNormal, diag_pos);
  // The undamped values: every solve may scale the matrix and every damped try
  // overwrites its diagonal; both are put back from here, bit for bit.
  const MSMAT::smat_vector<double> undamped(spNormal.Values.begin(), spNormal.Values.begin() + spNormal.nnz);
  const bool skip_constr_only = NoDampConstrOnly == 1;
  std::vector<char> constr_only(np, 0);
  std::vector<double> bdiag;
  if (skip_constr_only) {
    bdiag.resize(np);
    MSMAT::SMATGETDIAG_REAL(B, bdiag);
  }
  {
    const double dt = RUNCLOCK() - t0;
    RunTimes.LinearSolves += dt;
    units::write_line(LogUnit, detail::pre_damping_line(dt));
  }

  // ---- the damping search
  // A parameter without information (no data, prior or constraint) leaves a
  // zero on the undamped diagonal: the search then stops at level 1 instead of
  // solving the undamped system, and such a parameter keeps its damping.
  const bool undamped_singular = std::any_of(ndiag.begin(), ndiag.end(), [](double d) { return !(d > 0.0); });
  const auto raise = [&] {
    for (double& d : type_damp) d *= DampFactor;
    ++NDamp;
  };
  const auto lower = [&] {
    for (double& d : type_damp) d /= DampFactor;
    --NDamp;
  };
  const auto within_limits = [&] {
    for (std::size_t i = 0; i < np; ++i)
      if (!(skip_constr_only && constr_only[i]) && !(std::abs(step[i]) < MaxStep)) return false;
    return true;
  };
  std::vector<double> step_prev;  // last passing step of a downward search
  bool class_table_due = fresh_call && skip_constr_only;
  std::string message;
  bool zero_step = false;
  if (NDamp == 0 && undamped_singular) raise();
  for (;;) {
    const bool damped = NDamp != 0;
    if (!damped) {
      if (!search.FreshBuild) std::copy_n(RhsSave.begin(), np, rhs.begin());
      units::write_line(LogUnit, detail::damp_line(0, type_damp, class_max));
    } else {
      std::copy_n(RhsSave.begin(), np, rhs.begin());
      units::write_line(LogUnit, detail::damp_line(NDamp, type_damp, class_max));
      std::fill_n(NConstrOnly.begin(), NParTypes, 0);
      std::fill_n(MaxDElemConstrOnly.begin(), NParTypes, 0.0);
      double* values = spNormal.Values.data();
      for (std::size_t i = 0; i < np; ++i) {
        const std::size_t t = class_of(i);
        double added = TypeDamp[t];  // the damping of the parameter's class
        if (skip_constr_only && ndiag[i] == bdiag[i] && ndiag[i] > 0.0) {
          // Neither data nor a prior: the constraints alone decide, undamped.
          constr_only[i] = 1;
          ++NConstrOnly[t];
          MaxDElemConstrOnly[t] = std::max(MaxDElemConstrOnly[t], ndiag[i]);
          added = 0.0;
        }
        values[diag_pos[i]] = ndiag[i] + added;
      }
      if (class_table_due) {
        write_class_table(LogUnit, NParTypes);
        class_table_due = false;
      }
    }

    const double t1 = RUNCLOCK();
    const TSTEPSOLVE outcome = solve(spNormal, rhs, step, SolverType);
    // An unconverged solve is a failure whatever the sign its status came with.
    const int status = outcome.Converged ? outcome.Status : -std::abs(outcome.Status);
    const double dt = RUNCLOCK() - t1;
    RunTimes.LinearSolves += dt;
    LOGMESSAGE(message, status, dt);
    units::write_line(LogUnit, "    " + trimmed(message));
    std::copy(undamped.begin(), undamped.end(), spNormal.Values.begin());

    if (status <= 0) {
      search.FreshBuild = false;
      search.Downward = false;
      if (NDamp >= NMaxDamp) {
        zero_step = true;
        break;
      }
      raise();
      units::write_line(LogUnit, detail::singular_line(NDamp, type_damp.empty() ? 0.0 : type_damp[0]));
      continue;
    }
    if (NDamp > NMaxDamp) break;  // beyond the last level: taken as it is
    const bool within = within_limits();
    if (within && NDamp == 0) break;
    if (search.FreshBuild) {
      search.FreshBuild = false;
      search.Downward = within;
    }
    if (within) {
      if (!search.Downward || (NDamp == 1 && undamped_singular)) break;
      step_prev = step;
      lower();
      continue;
    }
    raise();
    if (search.Downward) {
      step = step_prev;  // the last level that passed
      break;
    }
  }

  // ---- finish
  if (zero_step) std::fill(step.begin(), step.end(), 0.0);
  // Parameters without any stored entry in G (of any value) never move, but in
  // a voxel run: its edge nodes have none and follow their constraints (frozen,
  // they would tie the soundings to their start values).
  if (NoDampConstrOnly == 0 && !voxel) {
    MSMAT::SMATFINALIZE(G);
    std::vector<char> has_entry(np, 0);
    const int* col = G.ColIdx.data();
    for (std::int64_t k = 0; k < G.nnz; ++k)
      if (std::size_t(col[k]) < np) has_entry[std::size_t(col[k])] = 1;
    for (std::size_t i = 0; i < np; ++i)
      if (!has_entry[i]) step[i] = 0.0;
  }
  for (std::size_t i = 0; i < np; ++i) MNew[i] = M[i] + step[i];
  InvMode = 0;
}

}  // namespace MINVERS
