// The Metropolis sampler, its proposers and the sample file.
#include "inversion/mmcmc.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "inversion/eminv_transforms.hpp"
#include "inversion/memstd.hpp"
#include "inversion/minvers.hpp"
#include "inversion/mnorm.hpp"
#include "inversion/posterior_covariance.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "numerics/blas_lapack.hpp"

namespace MMCMC {

namespace {

namespace O = OrgConValues;

constexpr int kSampleFileUnit = 13;
constexpr int kBufferRows = 100;        // rows written at a time
constexpr int kValuesPerLine = 200;     // values of one line of the sample file
constexpr int kMaxBurnIn = 10000;       // proposals of a burn-in before it gives up
constexpr double kBurnInNorm = 1.5;     // total norm that ends the burn-in
constexpr double kLowAcceptance = 1.0;  // acceptance (%) below which the chain is said to stall
const double kFixedStd = double(0.001f);
const double kClampMoved = double(1e-5f);  // a clamp by more than this puts a proposal out of bounds

bool is_free(int i) {
  const double s = MMODEL::Mod->StdPar[static_cast<std::size_t>(i)];
  return !(s >= 0.0 && s <= kFixedStd);
}

void log_line(const std::string& text) { units::write_line(MERROR::LogUnit, text); }
// A text with a count: the count in I7, then the trailing text.
void count_line(const std::string& text, int n, const std::string& tail = "") {
  log_line(text + ffmt::I(n, 7) + tail);
}
// A text with a rate or a norm: three blanks, the text, the value in F10.2.
void value_line(const std::string& text, double v, const std::string& tail = "") {
  log_line("   " + text + ffmt::F(v, 10, 2) + tail);
}

// v = L·x (NPar × NPar column-major L).
void multiply(std::span<const double> L, std::span<const double> x, std::span<double> v, int n) {
  std::fill(v.begin(), v.end(), 0.0);
  for (int j = 0; j < n; ++j) {
    const double xj = x[static_cast<std::size_t>(j)];
    if (xj == 0.0) continue;
    const double* col = L.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] += col[i] * xj;
  }
}

// Vector transforms of the sampler: negative values are never switched to
// linear space (handling 0).
void transform(std::span<double> v, int log_lin, int mode) {
  int neg = 0;
  LOGEXP(v, log_lin, mode, neg);
}

}  // namespace

void UNIFORMPROPOSER(std::span<double> Proposal, std::span<const double> Model, int NPar,
                     MRANDOM::TUNIFORM& Rng) {
  std::vector<double> u(static_cast<std::size_t>(NPar));
  Rng.fill(u);
  for (int i = 0; i < NPar; ++i) {
    Proposal[i] = Model[i];
    if (is_free(i)) Proposal[i] = Model[i] + (2.0 * u[i] - 1.0) * O::MCMCStepFactor;
  }
}

void UNIFORMPROPOSER2(std::span<double> Proposal, std::span<const double> Model, std::span<const double> W,
                      int NPar, MRANDOM::TUNIFORM& Rng) {
  std::vector<double> u(static_cast<std::size_t>(NPar));
  Rng.fill(u);
  for (int i = 0; i < NPar; ++i) {
    Proposal[i] = Model[i];
    if (is_free(i))
      Proposal[i] = Model[i] +
                    (2.0 * u[i] - 1.0) * O::MCMCStepFactor * W[static_cast<std::size_t>(i) * (NPar + 1)];
  }
}

void COVPROPOSER(std::span<double> Proposal, std::span<const double> Model, int NPar,
                 std::span<const double> L, MRANDOM::TUNIFORM& Rng) {
  const std::size_t n = static_cast<std::size_t>(NPar);
  std::vector<double> g(n), v(n);
  Rng.fill(g);
  for (double& x : g) {
    const double a = 3.0 * (x - 0.5);
    x = double(0.15915494f) * std::exp(-a * a / 2.0);
  }
  // A random sign per weight: the step and its negative are equally likely.
  for (double& x : g)
    if (Rng.uniform() < 0.5) x = -x;
  multiply(L, g, v, NPar);
  for (int i = 0; i < NPar; ++i) Proposal[i] = is_free(i) ? Model[i] + O::MCMCStepFactor * v[i] : Model[i];
}

void COVPROPOSER2(std::span<double> Proposal, std::span<const double> Model, int NPar,
                  std::span<const double> L, MRANDOM::TUNIFORM& Rng) {
  const std::size_t n = static_cast<std::size_t>(NPar);
  std::vector<double> z(n, 0.0), v(n);
  for (int i = 0; i < NPar; ++i)
    if (is_free(i)) z[i] = MRANDOM::RANDOM_NORMAL(Rng);
  multiply(L, z, v, NPar);
  const double w = O::MCMCMaxRelWeight;
  for (int i = 0; i < NPar; ++i) Proposal[i] = Model[i] + std::clamp(O::MCMCStepFactor * v[i], -w, w);
}

bool CHOLDC(int NPar, std::span<const double> C, std::span<double> A) {
  const std::size_t n = static_cast<std::size_t>(NPar);
  std::copy(C.begin(), C.begin() + static_cast<std::ptrdiff_t>(n * n), A.begin());
  if (NPar < 1) return true;
  int info = 0;
  dpotrf_("L", &NPar, A.data(), &NPar, &info, 1);
  if (info != 0) return false;
  for (std::size_t j = 1; j < n; ++j)
    for (std::size_t i = 0; i < j; ++i) A[i + n * j] = 0.0;
  return true;
}

bool COVFACTOR(int NPar, std::span<const double> N, std::span<double> F) {
  const std::size_t n = static_cast<std::size_t>(NPar);
  if (NPar < 1) return true;
  std::vector<double> L(n * n);
  if (!CHOLDC(NPar, N, L)) return false;
  int info = 0;
  dtrtri_("L", "N", &NPar, L.data(), &NPar, &info, 1, 1);
  if (info != 0) return false;
  // F = (L^-1)^T: row i of F is column i of L^-1.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < n; ++i) F[i + n * j] = L[j + n * i];
  return true;
}

void DIAGMATFAC(int NPar, std::span<const double> C, std::span<double> W) {
  const std::size_t n = static_cast<std::size_t>(NPar);
  std::fill(W.begin(), W.begin() + static_cast<std::ptrdiff_t>(n * n), 0.0);
  double dmin = 1e7;
  for (std::size_t j = 0; j < n; ++j) {
    W[j * (n + 1)] = std::sqrt(C[j * (n + 1)]);
    dmin = std::min(dmin, W[j * (n + 1)]);
  }
  const double w = O::MCMCMaxRelWeight;
  for (std::size_t j = 0; j < n; ++j) {
    // A variance of 0 (dmin 0) leaves no parameter to measure against.
    W[j * (n + 1)] = dmin > 0.0 ? std::min(W[j * (n + 1)] * (1.0 / dmin), w) : w;
  }
}

void WRITETOMCMCFILE(int Unit, std::span<const double> Buffer, int N, int RowLength) {
  std::string line;
  for (int i = 0; i < N; ++i) {
    line.assign(10, ' ');
    for (int j = 0; j < RowLength; ++j) {
      if (j > 0 && j % kValuesPerLine == 0) {
        units::write_line(Unit, line);
        line.clear();
      }
      line += ' ';
      line += ffmt::ES(Buffer[static_cast<std::size_t>(i) + static_cast<std::size_t>(N) * j], 11, 4);
    }
    units::write_line(Unit, line);
  }
}

namespace {

// The chain of a single sounding on the calling thread alone: its forward and
// analysis have one model to share out, and a team that waits at every
// proposal's regions costs more than it brings. Saves the region counts and the
// BLAS pool's, sets them to 1 and restores them at scope end.
class TSINGLETHREAD {
 public:
  explicit TSINGLETHREAD(bool on) : on_(on) {
    if (!on_) return;
    saved_ = {MPARALLEL::NCPU, MPARALLEL::NCPUsLow, MPARALLEL::NCPUouter, omp_get_max_threads()};
    MPARALLEL::NCPU = MPARALLEL::NCPUsLow = MPARALLEL::NCPUouter = 1;
    omp_set_num_threads(1);
    MPARALLEL::set_blas_threads(1);
  }
  ~TSINGLETHREAD() {
    if (!on_) return;
    MPARALLEL::NCPU = saved_[0];
    MPARALLEL::NCPUsLow = saved_[1];
    MPARALLEL::NCPUouter = saved_[2];
    omp_set_num_threads(saved_[3]);
    MPARALLEL::set_blas_threads(std::max(saved_[0], 1));
  }
  TSINGLETHREAD(const TSINGLETHREAD&) = delete;
  TSINGLETHREAD& operator=(const TSINGLETHREAD&) = delete;

 private:
  bool on_;
  std::array<int, 4> saved_{};
};

}  // namespace

void DOMCMC(std::span<double> Model, std::span<const double> Prior, std::span<const double> PriorVar,
            int NPar, std::span<const double> Cd, int NData, int NDepth, std::span<const int> RowBlocks,
            int Ite, std::span<const double> Fwr, const TCHAINCALLS& Calls) {
  const TSINGLETHREAD single(MMODEL::Mod != nullptr && MMODEL::Mod->NModels == 1 && omp_in_parallel() == 0);
  const int type = O::MCMCType;
  if (type < 1 || type > 6) MERROR::FATALEXIT("MCMCType must lie between 0 and 6.", 1);
  if (O::MCMCNoUpdateProps < 1) MERROR::FATALEXIT("MCMCNoUpdateProps must be at least 1.", 1);
  const std::size_t npar = static_cast<std::size_t>(NPar);
  const std::size_t nrows = static_cast<std::size_t>(NData + NDepth);
  const int rowlen = NPar + 2;

  MRANDOM::TUNIFORM own;
  MRANDOM::TUNIFORM& rng = Calls.Rng != nullptr ? *Calls.Rng : own;
  if (Calls.Rng == nullptr) own.seed_from_clock();

  std::vector<double> proposal(npar), step(npar), unclamped(npar), current_inv(npar);
  std::vector<double> fwd(nrows, 0.0), fwd_inv(nrows), chain_fwd(nrows, 0.0);
  std::copy_n(Fwr.begin(), std::min(Fwr.size(), nrows), chain_fwd.begin());
  std::vector<double> dense, factor, trial;
  if (type > 1) {
    try {
      dense.assign(npar * npar, 0.0);
      factor.assign(npar * npar, 0.0);
      trial.assign(npar * npar, 0.0);
    } catch (const std::bad_alloc&) {
      MERROR::FATALEXIT("Not enough memory for the MCMC proposal matrices of " + std::to_string(NPar) +
                            " parameters (MCMCType " + std::to_string(type) + ")",
                        1);
    }
  }
  std::vector<double> buffer(static_cast<std::size_t>(kBufferRows) * static_cast<std::size_t>(rowlen));

  // The observed data in the inversion's data space, once.
  std::vector<double> obs_inv(nrows);
  for (std::size_t i = 0; i < nrows; ++i) obs_inv[i] = MEMINV::DataTable(static_cast<int>(i) + 1, 2);
  auto data_space = [&](std::span<double> v) {
    transform(v.first(static_cast<std::size_t>(NData)), O::LogData, 0);
    if (NDepth > 0) transform(v.subspan(static_cast<std::size_t>(NData)), O::LogDepth, 0);
  };
  data_space(obs_inv);

  const std::string name = NEWEXT1(trimmed(MMODEL::Mod->ModelFile), ".mcmc");
  if (!units::open_staged(kSampleFileUnit, name))
    MERROR::FATALEXIT("Error opening MCMC sample file " + name, 1);
  log_line("-> Starting MCMC analysis");

  bool have_factor = false;
  auto refresh = [&] {
    log_line("   Updating proposer ...");
    // Under LogModel 1 the constraint matrix B depends on the model. Only the
    // analysis reads it here, so it is rebuilt for the chain's model before
    // each analysis (and at the end, for the caller) rather than before every
    // proposal: the same matrices at every use, without a rebuild per proposal.
    if (O::LogModel == 1) MEMSTD::MAKEB(Model, NPar, O::LogModel);
    std::vector<double> m(Model.begin(), Model.begin() + static_cast<std::ptrdiff_t>(npar));
    CALCMODELANALYSIS(chain_fwd, m, NData, NDepth, NPar, RowBlocks, 3, Ite, Calls.MakeG);
    if (type == 3) {
      MSMAT::SMATTODENSE(spMCov, dense);
      DIAGMATFAC(NPar, dense, factor);
      return;
    }
    // The correlated proposers need a factor of the whole posterior
    // covariance; spMCov holds only its band, which is not a covariance in
    // general. The normal matrix the analysis inverted gives it exactly.
    MSMAT::SMATTODENSE(MINVERS::spNormal, dense);
    if (COVFACTOR(NPar, dense, trial)) {
      factor.swap(trial);
    } else {
      MSMAT::SMATTODENSE(spMCov, dense);
      // The previous factor stays; without one, the posterior deviations.
      const std::string msg = " the matrix is not positive definite!";
      units::write_line(units::kConsole, msg);
      log_line(msg);
      if (!have_factor) {
        std::fill(factor.begin(), factor.end(), 0.0);
        for (std::size_t j = 0; j < npar; ++j) {
          const double c = dense[j * (npar + 1)];
          factor[j * (npar + 1)] = c > 0.0 ? std::sqrt(c) : 0.0;
        }
      }
    }
    have_factor = true;
  };
  auto forward = [&](std::span<const double> m) {
    MDATA::TDAT& dat = MDATA::Dat;
    // A first set of DType 5 is computed as DType 3: switch the sets coded 5 only.
    std::vector<int> switched;
    if (dat.NDS >= 1 && dat.DataSet[0].DType == 5)
      for (int s = 0; s < dat.NDS; ++s)
        if (dat.DataSet[s].DType == 5) {
          dat.DataSet[s].DType = 3;
          switched.push_back(s);
        }
    int aux = 1;
    const std::span<double> out(fwd.data(), static_cast<std::size_t>(NData));
    if (Calls.Calc != nullptr) MCALCFIELDS::FORWARDRESP(out, m, NData, NPar, aux, false, Calls.Calc);
    else MCALCFIELDS::FORWARDRESP(out, m, NData, NPar, aux, false);
    for (int s : switched) dat.DataSet[s].DType = 5;
    MEMSTD::ADDDEPTHCON2RESP(fwd, m, O::LogDepth, O::DepthRef);
  };

  // The data part of a norm record from the response in fwd, and its total;
  // the component count of the total.
  auto data_norm = [&](MNORM::TNORM& norm) {
    fwd_inv = fwd;
    data_space(fwd_inv);
    MEMSTD::NORMDATA(obs_inv, fwd_inv, Cd, norm, NData, NDepth, &MDATA::Dat);
    return MNORM::CALCTOTALNORM(norm);
  };

  MNORM::TNORM cur, nw;
  bool have_start = false;
  int t = 1;
  double accepted = 0.0, rate = 0.0;
  int rows = 0;
  bool burn = type == 6, burn_ended = false, started = false;
  int burn_length = 0;
  double saved_step = O::MCMCStepFactor;
  for (;;) {
    if (!burn && t >= O::MCMCNoProps) break;
    if (t == 1 || t % O::MCMCNoUpdateProps == 0) {
      if (t > 1) {
        count_line("   No proposals ", t);
        value_line("   Accept rate", 100.0 * accepted / t, "%");
      }
      if (type > 1) refresh();
    }
    if (type == 6 && t == 1 && !started) {  // random start
      started = true;
      saved_step = O::MCMCStepFactor;
      O::MCMCStepFactor = 1.0;
      for (int i = 0; i < 10; ++i) {
        std::copy_n(Model.begin(), npar, current_inv.begin());
        transform(current_inv, O::LogModel, 0);
        UNIFORMPROPOSER(proposal, current_inv, NPar, rng);
        transform(proposal, O::LogModel, 1);
        CHECKPARBOUNDS(proposal);
        std::copy_n(proposal.begin(), npar, Model.begin());
      }
    }
    std::copy_n(Model.begin(), npar, current_inv.begin());
    if (O::AltRef == 1) ALTCONSTRAINTS(current_inv, 1);
    transform(current_inv, O::LogModel, 0);
    if (!have_start) {  // the chain's first state (after the random start of type 6) and its misfit
      have_start = true;
      MEMSTD::NORMMODEL(current_inv, Prior, PriorVar, cur, O::LogModel, NPar, MMODEL::Mod->FocusOnUpdate,
                        O::IRLSType);
      forward(Model);
      data_norm(cur);
      chain_fwd = fwd;
    }

    std::fill(step.begin(), step.end(), 0.0);
    switch (type) {
      case 1: UNIFORMPROPOSER(proposal, current_inv, NPar, rng); break;
      case 2: COVPROPOSER(proposal, current_inv, NPar, factor, rng); break;
      case 3: UNIFORMPROPOSER2(proposal, current_inv, factor, NPar, rng); break;
      default:
        if (type == 6 && burn) {
          UNIFORMPROPOSER(proposal, current_inv, NPar, rng);
        } else {
          COVPROPOSER2(proposal, current_inv, NPar, factor, rng);
          for (std::size_t i = 0; i < npar; ++i) step[i] = proposal[i] - current_inv[i];
        }
    }
    MEMSTD::NORMMODEL(proposal, Prior, PriorVar, nw, O::LogModel, NPar, MMODEL::Mod->FocusOnUpdate,
                      O::IRLSType);
    transform(proposal, O::LogModel, 1);
    if (O::AltRef == 1) ALTCONSTRAINTS(proposal, 0);

    unclamped = proposal;
    CHECKPARBOUNDS(proposal);
    bool out = false;
    for (std::size_t i = 0; i < npar; ++i) out = out || std::abs(proposal[i] - unclamped[i]) > kClampMoved;

    forward(proposal);
    const int ncomp = data_norm(nw);

    // Only a proposal inside the bounds can end the burn-in: it becomes the
    // first sample.
    if (burn && !out && nw.Total < kBurnInNorm) {
      count_line("   Done burn-in after ", t, " iterations");
      value_line("   Accept rate", 100.0 * accepted / t, "%");
      burn_length = t - 1;
      O::MCMCStepFactor = saved_step;
      burn = false;
      burn_ended = true;
      t = 1;
      accepted = 0.0;
    }

    bool pass = nw.Total <= cur.Total;
    if (!pass) {
      const double r = rng.uniform();
      double c = 1.0;
      if (type == 5) {
        double sum = 0.0;
        for (double s : step) sum += s;
        c = std::exp(2.0 * sum);
      }
      pass = std::exp(0.5 * ncomp * (cur.Total * cur.Total - nw.Total * nw.Total)) * c > r;
    }
    if (out) pass = false;
    if (pass) {
      std::copy_n(proposal.begin(), npar, Model.begin());
      MNORM::MCOPYNORM(cur, nw);
      chain_fwd = fwd;
      accepted += 1.0;
    }
    rate = 100.0 * accepted / t;

    if (burn) {
      if (t % 100 == 0) {
        count_line("   No proposals during burnIn", t);
        value_line("   OldNorm%Total = ", cur.Total);
      }
      if (t > kMaxBurnIn) break;
      ++t;
      continue;
    }
    for (std::size_t j = 0; j < npar; ++j)
      buffer[static_cast<std::size_t>(rows) + kBufferRows * j] = Model[j];
    buffer[static_cast<std::size_t>(rows) + kBufferRows * npar] = cur.Data;
    buffer[static_cast<std::size_t>(rows) + kBufferRows * (npar + 1)] = cur.Total;
    if (++rows == kBufferRows) {
      count_line("   No proposals ", t);
      value_line("   Accept rate", rate, "%");
      WRITETOMCMCFILE(kSampleFileUnit, buffer, kBufferRows, rowlen);
      rows = 0;
    }
    ++t;
  }
  if (rows > 0) {
    std::vector<double> last(static_cast<std::size_t>(rows) * static_cast<std::size_t>(rowlen));
    for (int j = 0; j < rowlen; ++j)
      for (int i = 0; i < rows; ++i)
        last[static_cast<std::size_t>(i) + static_cast<std::size_t>(rows) * j] =
            buffer[static_cast<std::size_t>(i) + static_cast<std::size_t>(kBufferRows) * j];
    WRITETOMCMCFILE(kSampleFileUnit, last, rows, rowlen);
  }
  if (!units::close(kSampleFileUnit)) MERROR::FATALEXIT("Error writing MCMC sample file " + name, 1);
  if (O::LogModel == 1) MEMSTD::MAKEB(Model, NPar, O::LogModel);
  log_line("   MCMC analysis done");
  value_line("   Accepted proposes  :", rate, " %");
  // A chain that rarely moves repeats its start: its spread says nothing.
  if (t > 1 && rate < kLowAcceptance && !(type == 6 && !burn_ended)) {
    const std::string note = "-> WARNING: the MCMC chain accepted " + ffmt::F(rate, 5, 2) + " % of " +
                             std::to_string(t - 1) +
                             " proposals (below 1 %): its samples stay near the start model; a smaller "
                             "MCMCStepFactor raises the rate";
    log_line(note);
    if (MERROR::LogUnit != units::kConsole) units::write_line(units::kConsole, note);
  }
  if (type == 6) {
    if (burn_ended) count_line("   Burn in took ", burn_length, " iterations");
    else log_line("   Burn in was not completed within 10000 iterations and execution stopped");
  }
  log_line("");
  // A chain that never left its burn-in sampled nothing: a failure, not a result.
  if (type == 6 && !burn_ended)
    MERROR::FATALEXIT("Burn in was not completed within 10000 iterations and execution stopped", 1);
}

}  // namespace MMCMC
