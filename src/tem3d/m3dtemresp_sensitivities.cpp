// Sensitivities of a 3D transient grid: the Jacobian of its data with respect to
// the cell conductivities (one adjoint stepping per receiver sample) and the
// gradient of the data misfit (one adjoint stepping per transmitter).
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <numeric>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/units.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "numerics/blas_lapack.hpp"
#include "sparse/msolver.hpp"
#include "tem3d/m3dtemresp.hpp"

namespace M3DTEMRESP {

namespace {

// Relative steps of the sample differences: 1e-3 and 1e-6 in single precision.
constexpr double kJacobiStep = 0.0010000000474974513;
constexpr double kGradientStep = 9.999999974752427e-07;

// Module scratch of the 3D routines; one 3D solve at a time.
std::vector<double> g_samples;    // NRx x nT receiver samples of one transmitter
std::vector<double> g_resdiff;    // nE x nT: D of the final solve of every user step
std::vector<double> g_stagediff;  // nE per internal column: D of its solve
std::vector<double> g_source;     // nE x nT adjoint source
std::vector<double> g_adjoint;    // nE x nT adjoint fields
std::vector<double> g_stageadj;   // nE per internal column: its adjoint
std::vector<double> g_z;          // nE: sum over the solves of D (.) l
std::vector<double> g_cellwork;   // nC
std::vector<double> g_tau;        // matrix step lengths
std::vector<char> g_build;
M3DTEMRESP::TSUBSTEPAXIS g_axis;  // internal axis of the stepping

const std::vector<double>& axis_of(const M3DTEMVARIABLES::T3DTEMTX& tx, bool deriv) {
  return deriv ? tx.TimesDeriv : tx.Times;
}

// R = -InterpolationMatrix Curl (NRx x NEdges, compressed rows).
void receiver_matrix(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, M3DTEMVARIABLES::T3DTEMTX& tx,
                     MSMAT::TSPARSEMATCONTAINER& R) {
  MSMAT::SMATAMULTB(tx.InterpolationMatrix, problem.Ops.Curl, R);
  MSMAT::SMATFINALIZE(R);
  MSMAT::SMATAMULTR(R, -1.0);
}

// D of every solve of the stepping of tx on t (the derivative of its residual
// with respect to SigmaEdges, edge by edge) into g_resdiff (the solves ending
// user steps) and g_stagediff (the internal columns); returns the number of
// internal columns.
int residual_derivatives(M3DTEMVARIABLES::T3DTEMTX& tx, std::span<const double> t, int nedges) {
  const std::size_t ne = std::size_t(nedges);
  substep_axis(t, g_axis);
  const TSUBSTEPAXIS& ax = g_axis;
  matrix_step_lengths(ax.t, g_tau, g_build);
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(static_cast<int>(t.size()) * nedges, g_resdiff);
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(std::max(ax.ncols, 1) * nedges, g_stagediff);
  double* const estore = tx.Ecol(2, nedges);
  for (int n = 1; n <= ax.steps(); ++n) {
    const TSTEPCOEFFICIENTS c = step_coefficients(ax.t, n);
    const double r = 1.0 / g_tau[std::size_t(n - 1)];
    const double* en = ax.end_of(n, estore, tx.EStage.data(), ne);
    const double* e1 = n == 1 ? tx.Ecol(1, nedges) : ax.end_of(n - 1, estore, tx.EStage.data(), ne);
    // S e(0) is fixed by the static field: the terms of e(0) drop out.
    const double a1 = n >= 2 ? c.a1 : 0.0;
    double* dn = ax.end_of(n, g_resdiff.data(), g_stagediff.data(), ne);
    if (c.two_stage()) {
      const double* y = tx.EStage.data() + std::size_t(ax.stage[std::size_t(n - 1)]) * ne;
      double* dy = g_stagediff.data() + std::size_t(ax.stage[std::size_t(n - 1)]) * ne;
      for (std::size_t i = 0; i < ne; ++i) {
        dn[i] = r * en[i] - (a1 * e1[i] + c.ay * y[i]);
        dy[i] = r * y[i] - (n >= 2 ? c.a0 * e1[i] : 0.0);
      }
    } else {
      for (std::size_t i = 0; i < ne; ++i) dn[i] = r * en[i] - a1 * e1[i];
    }
  }
  return ax.ncols;
}

// out (nC) = B z, z (nE) = sum over the solves through user step last of D (.)
// l from the adjoint fields l of a stepping (adjoint: user columns, stage: the
// internal ones of g_axis); cells (nC) is work. B = CellVolume AveEdgeToCell.
void adjoint_to_cells(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int last, std::size_t ne,
                      const double* adjoint, const double* stage, double* z, double* cells,
                      std::span<double> out) {
  std::fill(z, z + ne, 0.0);
  auto add = [&](const std::vector<double>& d, const double* l, int ncols) {
    for (std::size_t k = 0; k < std::size_t(ncols) * ne; k += ne)
      for (std::size_t i = 0; i < ne; ++i) z[i] += d[k + i] * l[k + i];
  };
  add(g_resdiff, adjoint, last);
  add(g_stagediff, stage, g_axis.cols[std::size_t(last - 1)]);
  const std::size_t nc = out.size();
  MSMAT::SMATAMULTV_VECTOR(problem.Ops.AveEdgeToCell, std::span<const double>(z, ne),
                           std::span<double>(cells, nc));
  MSMAT::SMATAMULTV_VECTOR(problem.Ops.CellVolume, std::span<const double>(cells, nc), out);
}

void adjoint_to_cells(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int last, int nedges, std::span<double> out) {
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nedges, g_z);
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(static_cast<int>(out.size()), g_cellwork);
  adjoint_to_cells(problem, last, std::size_t(nedges), g_adjoint.data(), g_stageadj.data(), g_z.data(),
                   g_cellwork.data(), out);
}

// The samples of tx (NRx x nT) into g_samples and its data from them.
std::span<double> samples_and_data(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool deriv) {
  const auto& tx = problem.Tx[std::size_t(itx - 1)];
  const std::size_t n = std::size_t(tx.InterpolationMatrix.nRows) * axis_of(tx, deriv).size();
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(static_cast<int>(n), g_samples);
  const std::span<double> s(g_samples.data(), n);
  M3DTEMINTERPOLATETORECEIVERS(problem, itx, s, deriv);
  M3DTEMAPPLYSYSTEMSETUP(problem, itx, s, deriv);
  return s;
}

// Sizes the adjoint work of an axis of nt steps with ncols internal columns.
void adjoint_work(int nt, int ncols, int nedges) {
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nt * nedges, g_source);
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(nt * nedges, g_adjoint);
  MARRAYS::MARRAYSCHECKANDINCALLOCREAL(std::max(ncols, 1) * nedges, g_stageadj);
}

void backward(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, int nt, int ncols, int nedges, bool deriv,
              TSTEPFACTORS* shared = nullptr) {
  const std::size_t ne = std::size_t(nedges), n = ne * std::size_t(nt);
  M3DTEMSOLVEBACKWARDSEFIELDS(
      problem, itx, std::span<const double>(g_source.data(), n), std::span<double>(g_adjoint.data(), n),
      deriv, std::span<double>(g_stageadj.data(), std::size_t(std::max(ncols, 1)) * ne), shared);
}

// Refuses, before they are allocated, the adjoint stores of a Jacobian of
// transmitter itx (ne edges, nt steps, ncols internal columns, nc cells, nq
// samples) that would not fit: on each of `threads` threads its source and
// adjoint (nt columns each), stage (ncols), edge and cell buffers and the
// solver's work (16 vectors of the edges); once the residual derivatives
// (nt + ncols columns) and Y (nc per sample).
void check_adjoint_memory(int itx, std::size_t ne, int nt, int ncols, int nc, int nq, int threads) {
  const double cols = std::max(ncols, 1);
  const double per_thread = double(ne) * (2.0 * nt + cols + 1.0 + 16.0) + nc;
  const double once = double(ne) * (nt + cols) + double(nc) * nq;
  MARRAYS::check_input_memory(
      sizeof(double) * (threads * per_thread + once),
      "the adjoint steppings of the 3D Jacobian of transmitter " + std::to_string(itx) + " (" +
          std::to_string(threads) + " threads, " + std::to_string(nt) + " time steps of " +
          std::to_string(ne) + " edges)",
      "Check the settings NCPUs and Solver3DNStepsPrDecDeriv in the configuration file");
}

// The sizes of transmitter itx on the axis of deriv.
struct TTXSHAPE {
  M3DTEMVARIABLES::T3DTEMTX& tx;
  const std::vector<double>& t;
  int nt, np, nedges;
  std::size_t ne;
};
TTXSHAPE shape_of(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool deriv) {
  auto& tx = problem.Tx[std::size_t(itx - 1)];
  const std::vector<double>& t = axis_of(tx, deriv);
  const int nedges = static_cast<int>(problem.SigmaEdges.size());
  return {tx, t, static_cast<int>(t.size()), tx.InterpolationMatrix.nRows, nedges, std::size_t(nedges)};
}

// Data offset of transmitter itx in the packing of all transmitters and its count.
std::size_t data_offset(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, std::size_t& count) {
  std::size_t off = 0;
  for (int k = 1; k < itx; ++k)
    for (const auto& v : problem.Tx[std::size_t(k - 1)].RxResp) off += v.size();
  count = 0;
  for (const auto& v : problem.Tx[std::size_t(itx - 1)].RxResp) count += v.size();
  return off;
}

// "Making backward solve in G calculation for " k " out of " n.
std::string backward_line(int k, int n) {
  return "Making backward solve in G calculation for  " + ffmt::I(k, 4) + " out of  " + ffmt::I(n, 4);
}

// The factor of an adjoint source of norm `source` of transmitter tx on the
// axis t. The solves of an adjoint stepping stop at the forward's absolute
// residual (or the relative one), but its sources (interpolation weights, for
// the gradient weighted by the misfit's) lie orders of magnitude from the
// forward's first right-hand side (sigma E(0) / t(1)): a small source would
// end its solves early. The stepping is linear in its source: the source is
// scaled to the forward's right-hand side norm, its result back.
double adjoint_scale(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, const M3DTEMVARIABLES::T3DTEMTX& tx,
                     std::span<const double> t, double source) {
  const std::size_t ne = problem.SigmaEdges.size();
  if (t.empty() || !(t[0] > 0.0) || tx.E.size() < ne) return 1.0;
  const double* e0 = tx.Ecol(1, int(ne));
  double forward = 0.0;
  for (std::size_t i = 0; i < ne; ++i) forward += std::pow(problem.SigmaEdges[i] * e0[i], 2);
  forward = std::sqrt(forward) / t[0];
  return forward > 0.0 && source > 0.0 && std::isfinite(forward / source) ? forward / source : 1.0;
}

// The factor of the adjoint source R^T(:, r) (a column of Y).
double adjoint_scale(const M3DTEMVARIABLES::T3DTEMPROBLEM& problem, const M3DTEMVARIABLES::T3DTEMTX& tx,
                     std::span<const double> t, const MSMAT::TSPARSEMATCONTAINER& R, int r) {
  double source = 0.0;
  for (int k = R.RowIdx[std::size_t(r - 1)]; k < R.RowIdx[std::size_t(r)]; ++k)
    source += std::pow(R.Values[std::size_t(k)], 2);
  return adjoint_scale(problem, tx, t, std::sqrt(source));
}

// Columns of Y (nc per sample, sample q = (it - 1) np + r) from the adjoint
// steppings of the sources R^T(:, r) at step it, on the threads of a full
// region, each thread taking whole steppings with work of its own over the
// shared factors. First the factors of every step length are made as at one
// thread, so that every column is the same at any thread count: the iterative
// solvers' on one thread (one A-Phi block, no reordering), the direct solver's
// (factors holds the first) side by side, each on one thread with the first
// one's analysis. The steppings are taken from the last step down
// (the longest first: the threads end together); the log lines count them in
// the order taken. A failure inside the region (a test's fatal handler, a
// failed allocation) stops the other threads at their next sample and is
// rethrown after it.
void steppings_side_by_side(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool deriv,
                            const MSMAT::TSPARSEMATCONTAINER& R, int ncols, int nc, std::vector<double>& Y,
                            TSTEPFACTORS& factors) {
  const TTXSHAPE shape = shape_of(problem, itx, deriv);
  const int nt = shape.nt, np = shape.np, nq = np * nt;
  const std::size_t ne = shape.ne;
  const bool direct = problem.SolverType == MSOLVER::SolverType::Pardiso;
  // The direct solver has no residual stop: its sources are not scaled.
  std::vector<double> scale(static_cast<std::size_t>(np), 1.0);
  if (!direct)
    for (int r = 1; r <= np; ++r) scale[std::size_t(r - 1)] = adjoint_scale(problem, shape.tx, shape.t, R, r);
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  int taken = 0;
  if (direct) direct_factors_side_by_side(problem, itx, deriv, factors);
  const MPARALLEL::TTHREADMODEGUARD team(1);
  // Each solve and factorisation on its thread alone: the same arithmetic as at
  // one thread, and no pool threads spinning beside the region's.
  const MPARALLEL::TBLASTHREADS blas(1);
#pragma omp parallel if (team.parallel())
  {
    const auto guarded = [&](auto&& f) {
      try {
        f();
      } catch (...) {
#pragma omp critical(tem3d_adjoint_failure)
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    };
    std::vector<double> source, adjoint, stage, z, cells;
    TADJOINTWORK work;
    guarded([&] {
      source.assign(ne * std::size_t(nt), 0.0);
      adjoint.resize(ne * std::size_t(nt));
      stage.resize(ne * std::size_t(std::max(ncols, 1)));
      z.resize(ne);
      cells.resize(std::size_t(nc));
    });
    if (!direct) {
#pragma omp single
      guarded([&] {
        const MPARALLEL::TTHREADMODEGUARD one(2);
        M3DTEMPREPARESTEPFACTORS(problem, itx, deriv, factors);
      });
    }
    while (!failed) {
      int k = 0;
#pragma omp critical(tem3d_adjoint_take)
      {
        k = ++taken;
        if (k <= nq) units::write_line(MERROR::LogUnit, backward_line(k, nq));
      }
      if (k > nq) break;
      const int it = nt - (k - 1) / np, r = (k - 1) % np + 1, q = (it - 1) * np + r;
      guarded([&] {
        double* b = source.data() + std::size_t(it - 1) * ne;
        const int k0 = R.RowIdx[std::size_t(r - 1)], k1 = R.RowIdx[std::size_t(r)];
        const double f = scale[std::size_t(r - 1)];
        for (int j = k0; j < k1; ++j)
          b[std::size_t(R.ColIdx[std::size_t(j)])] += f * R.Values[std::size_t(j)];
        M3DTEMSOLVEBACKWARDSEFIELDS(problem, itx, source, adjoint, deriv, stage, factors, work);
        for (int j = k0; j < k1; ++j) b[std::size_t(R.ColIdx[std::size_t(j)])] = 0.0;
        const std::span<double> y(Y.data() + std::size_t(q - 1) * std::size_t(nc), std::size_t(nc));
        adjoint_to_cells(problem, it, ne, adjoint.data(), stage.data(), z.data(), cells.data(), y);
        if (f != 1.0)
          for (double& v : y) v /= f;
      });
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Puts the unperturbed data d0 (the packing of transmitter tx) back into
// receiver r (1-based): a one-receiver evaluation leaves that receiver's data
// perturbed, which the next difference of another receiver would count.
void restore_receiver(M3DTEMVARIABLES::T3DTEMTX& tx, int r, const std::vector<double>& d0) {
  std::size_t off = 0;
  for (int k = 1; k < r; ++k) off += tx.RxResp[std::size_t(k - 1)].size();
  std::vector<double>& v = tx.RxResp[std::size_t(r - 1)];
  std::copy(d0.begin() + std::ptrdiff_t(off), d0.begin() + std::ptrdiff_t(off + v.size()), v.begin());
}

}  // namespace

double sample_step(const double* x, int nt, std::size_t ld, int j, double eps) {
  const double s = x[std::size_t(j) * ld];
  if (s != 0.0) return eps * s;
  double big = 0.0;
  for (int k = 0; k < nt; ++k) big = std::max(big, std::abs(x[std::size_t(k) * ld]));
  return big > 0.0 ? eps * big : eps;
}

void M3DTEMCALCJACOBIMATRIX(TDENSEMATRIX& J, M3DTEMVARIABLES::T3DTEMPROBLEM& problem,
                            std::span<const double> sigma, bool DerivGrid, TSTEPFACTORS* forward) {
  M3DTEMUPDATEMODEL(problem, sigma);
  std::size_t nd = 0;
  for (const auto& tx : problem.Tx)
    for (const auto& v : tx.RxResp) nd += v.size();
  const int nm = static_cast<int>(sigma.size());
  if (J.nRows != int(nd) || J.nCols != nm) {
    J.nRows = int(nd);
    J.nCols = nm;
    J.V.assign(nd * std::size_t(nm), 0.0);
  } else {
    std::fill(J.V.begin(), J.V.end(), 0.0);
  }
  for (int k = 1; k <= int(problem.Tx.size()); ++k)
    M3DTEMCALCJACOBIMATRIXFORTX(problem, k, DerivGrid, J, forward);
}

void M3DTEMCALCJACOBIMATRIXFORTX(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx, bool DerivGrid,
                                 TDENSEMATRIX& J, TSTEPFACTORS* forward) {
  const auto [tx, t, nt, np, nedges, ne] = shape_of(problem, itx, DerivGrid);
  const int nc = J.nCols;
  const int nq = np * nt;
  if (nq == 0) return;
  // One matrix and factor per step length for all steppings, where they fit:
  // the direct solver's sized by its first factor, made after the check of the
  // stores of the threads that may share them.
  const bool direct = problem.SolverType == MSOLVER::SolverType::Pardiso;
  const bool estimated_fit = !direct && step_factors_fit(problem, itx, DerivGrid);
  // The forward's factors of the same conductivities serve where they hold
  // this axis; otherwise they are released before new ones are made.
  const bool reuse = direct && forward != nullptr && forward->Sigma == problem.SigmaEdges &&
                     holds_step_lengths(problem, itx, DerivGrid, *forward);
  if (!reuse && forward != nullptr) forward->clear();
  {
    TSUBSTEPAXIS ax;
    substep_axis(t, ax);
    const MPARALLEL::TTHREADMODEGUARD team(1);  // the threads of steppings_side_by_side
    const bool may_share = direct || (estimated_fit && MSOLVER::solves_side_by_side(problem.SolverType));
    const int threads = may_share && team.parallel() ? std::max(omp_get_max_threads(), 1) : 1;
    check_adjoint_memory(itx, ne, nt, ax.ncols, nc, nq, threads);
  }
  TSTEPFACTORS own;
  TSTEPFACTORS& shared = reuse ? *forward : own;
  const bool fit = reuse || (direct ? first_direct_factor(problem, itx, DerivGrid, own) : estimated_fit);
  const bool side_by_side = fit && (direct ? !shared.S.empty() &&
                                                 MSOLVER::factor_solves_side_by_side(*shared.S.front())
                                           : MSOLVER::solves_side_by_side(problem.SolverType));
  if (!fit) own.clear();
  MSMAT::TSPARSEMATCONTAINER R;
  receiver_matrix(problem, tx, R);
  const std::span<double> S = samples_and_data(problem, itx, DerivGrid);
  std::size_t nd = 0;
  const std::size_t off = data_offset(problem, itx, nd);
  std::vector<double> d0, d1, dm;
  M3DTEMGETDATAVECTOR(problem, d0, itx);
  // Ds (nd x nq): the data of receiver r change with its samples only.
  std::vector<double> Ds(nd * std::size_t(nq), 0.0);
  units::write_line(MERROR::LogUnit, " finite differencing the FWR response");
  for (int r = 1; r <= np; ++r)
    for (int it = 1; it <= nt; ++it) {
      const std::size_t pos = std::size_t(it - 1) * std::size_t(np) + std::size_t(r - 1);
      // Central differences: the step-off road of the forward grid (the
      // power-law integral of the series) is not linear in the samples.
      const double s = S[pos];
      const double h = sample_step(S.data() + (r - 1), nt, std::size_t(np), it - 1, kJacobiStep);
      S[pos] = s + h;
      M3DTEMAPPLYSYSTEMSETUP(problem, itx, S, DerivGrid, r);
      if (nd > 0) M3DTEMGETDATAVECTOR(problem, d1, itx);
      S[pos] = s - h;
      M3DTEMAPPLYSYSTEMSETUP(problem, itx, S, DerivGrid, r);
      if (nd > 0) {
        M3DTEMGETDATAVECTOR(problem, dm, itx);
        double* col = Ds.data() + pos * nd;
        for (std::size_t i = 0; i < nd; ++i) col[i] = (d1[i] - dm[i]) / (2.0 * h);
      }
      S[pos] = s;
      if (nd > 0) restore_receiver(tx, r, d0);
    }
  M3DTEMAPPLYSYSTEMSETUP(problem, itx, S, DerivGrid);
  // Y (nc x nq): column q = B z_q from the adjoint stepping of the source R^T(:, r) at step it.
  const int ncols = residual_derivatives(tx, t, nedges);
  std::vector<double> Y(std::size_t(nc) * std::size_t(nq));
  if (side_by_side) {
    steppings_side_by_side(problem, itx, DerivGrid, R, ncols, nc, Y, shared);
  } else {
    adjoint_work(nt, ncols, nedges);
    std::fill(g_source.begin(), g_source.begin() + std::ptrdiff_t(ne * std::size_t(nt)), 0.0);
    TSTEPFACTORS* keep = fit ? &shared : nullptr;
    // The direct solvers have no residual stop: their sources are not scaled.
    const bool iterative = MSOLVER::solves_side_by_side(problem.SolverType);
    for (int it = 1; it <= nt; ++it)
      for (int r = 1; r <= np; ++r) {
        const int q = (it - 1) * np + r;
        units::write_line(MERROR::LogUnit, backward_line(q, nq));
        double* b = g_source.data() + std::size_t(it - 1) * ne;
        const int k0 = R.RowIdx[std::size_t(r - 1)], k1 = R.RowIdx[std::size_t(r)];
        const double f = iterative ? adjoint_scale(problem, tx, t, R, r) : 1.0;
        for (int k = k0; k < k1; ++k)
          b[std::size_t(R.ColIdx[std::size_t(k)])] += f * R.Values[std::size_t(k)];
        backward(problem, itx, nt, ncols, nedges, DerivGrid, keep);
        for (int k = k0; k < k1; ++k) b[std::size_t(R.ColIdx[std::size_t(k)])] = 0.0;
        const std::span<double> y(Y.data() + std::size_t(q - 1) * nc, std::size_t(nc));
        adjoint_to_cells(problem, it, nedges, y);
        if (f != 1.0)
          for (double& v : y) v /= f;
      }
  }
  MSMAT::SMATDESTROY(R);
  // J(off + i, :) = -(Ds Y^T)(i, :).
  if (nd == 0 || nc == 0) return;
  const int m = int(nd), n = nc, kk = nq, lda = int(nd), ldb = nc, ldc = J.nRows;
  const double alpha = -1.0, beta = 0.0;
  dgemm_("N", "T", &m, &n, &kk, &alpha, Ds.data(), &lda, Y.data(), &ldb, &beta, J.V.data() + off, &ldc, 1, 1);
}

void M3DTEMCALCNORMALIZEDDATARESIDUAL(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::vector<double>& residual,
                                      int itx) {
  std::size_t count = 0;
  for (int k = 1; k <= int(problem.Tx.size()); ++k)
    if (itx == 0 || k == itx)
      for (const auto& v : problem.Tx[std::size_t(k - 1)].RxResp) count += v.size();
  if (count == 0) return;
  if (residual.size() != count) residual.assign(count, 0.0);
  std::size_t pos = 0;
  for (int k = 1; k <= int(problem.Tx.size()); ++k) {
    if (itx != 0 && k != itx) continue;
    const auto& tx = problem.Tx[std::size_t(k - 1)];
    for (std::size_t r = 0; r < tx.RxResp.size(); ++r) {
      const int b = MDATA::Dat.DataSet[std::size_t(tx.RxDataSet[r] - 1)].IDataFirst;
      for (std::size_t j = 0; j < tx.RxResp[r].size(); ++j) {
        const double o = MEMINV::DataTable(b + int(j), 2), s = MEMINV::DataTable(b + int(j), 3);
        const double w = ((o * s) * o) * s;
        residual[pos++] = w != 0.0 ? (tx.RxResp[r][j] - o) / w : 0.0;
      }
    }
  }
}

void M3DTEMCALCDJDMFORTX(std::span<double> gradient, M3DTEMVARIABLES::T3DTEMPROBLEM& problem, int itx,
                         bool DerivGrid) {
  std::fill(gradient.begin(), gradient.end(), 0.0);
  const auto [tx, t, nt, np, nedges, ne] = shape_of(problem, itx, DerivGrid);
  if (np * nt == 0) return;
  std::vector<double> r, d0, d1;
  M3DTEMCALCNORMALIZEDDATARESIDUAL(problem, r, itx);
  for (double& v : r) v *= 2.0;
  const std::span<double> S = samples_and_data(problem, itx, DerivGrid);
  M3DTEMGETDATAVECTOR(problem, d0, itx);
  // g (step-major, receiver fastest): dPhi/ds by one-sided differences.
  std::vector<double> g(std::size_t(np) * std::size_t(nt), 0.0);
  if (!r.empty())
    for (int n = 1; n <= nt; ++n)
      for (int i = 1; i <= np; ++i) {
        const std::size_t pos = std::size_t(n - 1) * std::size_t(np) + std::size_t(i - 1);
        const double h = sample_step(S.data() + (i - 1), nt, std::size_t(np), n - 1, kGradientStep);
        S[pos] += h;
        M3DTEMAPPLYSYSTEMSETUP(problem, itx, S, DerivGrid, i);
        M3DTEMGETDATAVECTOR(problem, d1, itx);
        double sum = 0.0;
        for (std::size_t k = 0; k < r.size(); ++k) sum += (d1[k] - d0[k]) * r[k];
        g[pos] = sum / h;
        S[pos] -= h;
        restore_receiver(tx, i, d0);
      }
  M3DTEMAPPLYSYSTEMSETUP(problem, itx, S, DerivGrid);
  // Source of step n: -R^T g_n.
  MSMAT::TSPARSEMATCONTAINER R;
  receiver_matrix(problem, tx, R);
  const int ncols = residual_derivatives(tx, t, nedges);
  adjoint_work(nt, ncols, nedges);
  std::fill(g_source.begin(), g_source.begin() + std::ptrdiff_t(ne * std::size_t(nt)), 0.0);
  for (int n = 1; n <= nt; ++n) {
    double* b = g_source.data() + std::size_t(n - 1) * ne;
    for (int i = 1; i <= np; ++i) {
      const double gi = g[std::size_t(n - 1) * std::size_t(np) + std::size_t(i - 1)];
      for (int k = R.RowIdx[std::size_t(i - 1)]; k < R.RowIdx[std::size_t(i)]; ++k)
        b[std::size_t(R.ColIdx[std::size_t(k)])] -= R.Values[std::size_t(k)] * gi;
    }
  }
  MSMAT::SMATDESTROY(R);
  // The iterative solvers' absolute stop: the source scaled as the Jacobian's.
  const std::span<double> source(g_source.data(), ne * std::size_t(nt));
  double f = 1.0;
  if (MSOLVER::solves_side_by_side(problem.SolverType)) {
    f = adjoint_scale(problem, tx, t,
                      std::sqrt(std::inner_product(source.begin(), source.end(), source.begin(), 0.0)));
    for (double& v : source) v *= f;
  }
  backward(problem, itx, nt, ncols, nedges, DerivGrid);
  adjoint_to_cells(problem, nt, nedges, gradient);
  if (f != 1.0)
    for (double& v : gradient) v /= f;
}

void M3DTEMCALCDJDM(std::span<double> gradient, M3DTEMVARIABLES::T3DTEMPROBLEM& problem,
                    std::span<const double> sigma, bool DerivGrid) {
  M3DTEMUPDATEMODEL(problem, sigma);
  std::fill(gradient.begin(), gradient.end(), 0.0);
  std::vector<double> work(gradient.size());
  for (int k = 1; k <= int(problem.Tx.size()); ++k) {
    M3DTEMCALCDJDMFORTX(work, problem, k, DerivGrid);
    for (std::size_t i = 0; i < gradient.size(); ++i) gradient[i] += work[i];
  }
}

}  // namespace M3DTEMRESP
