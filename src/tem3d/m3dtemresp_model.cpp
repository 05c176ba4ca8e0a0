// Cell conductivities of a 3D grid from the voxel parameters, the mass vectors
// of a grid, and the forward solution of one grid.
#include <cstddef>
#include <vector>

#include "numerics/physical_constants.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"

namespace M3DTEMSETUP {

// Each cell gets the reciprocal of its row of C times m, so a row that sums to 100 gives 0.01. A
// cell whose sum is exactly zero takes the air resistivity instead, which also keeps the division
// finite.
void M3DTEMMAPMODELTOFWR(std::span<const double> m, std::span<double> cells, MSMAT::TSPARSEMATCONTAINER& C) {
  const double air = M3DTEMVARIABLES::air_resistivity();
  std::fill(cells.begin(), cells.end(), 0.0);
  MSMAT::SMATAMULTV_VECTOR(C, m, cells);
  for (double& v : cells) v = 1.0 / (v == 0.0 ? air : v);
}

// Carries cell values back to the parameters through the transpose of C. Only the linear part of
// the mapping is transposed; no factor for the reciprocal in M3DTEMMAPMODELTOFWR is applied here.
void M3DTEMMAPDJDMTOMODEL(std::span<const double> cellIn, std::span<double> mOut,
                          MSMAT::TSPARSEMATCONTAINER& C) {
  MSMAT::TSPARSEMATCONTAINER CT;
  MSMAT::SMATGETTRANSPOSE(C, CT);
  MSMAT::SMATAMULTV_VECTOR(CT, cellIn, mOut);
}

}  // namespace M3DTEMSETUP

namespace M3DTEMRESP {

void M3DTEMUPDATEMODEL(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::span<const double> sigma) {
  M3DTEMVARIABLES::T3DTEMOPERATORS& ops = problem.Ops;
  const std::size_t nc = sigma.size();
  // The vector u is constant, so w does not depend on sigma: the permeability is mu0 in every
  // cell.
  std::vector<double> b(nc), u(nc, phys::kInvMu0), w(nc);
  MSMAT::SMATAMULTV_VECTOR(ops.CellVolume, sigma, b);
  MSMAT::SMATAMULTV_VECTOR(ops.CellVolume, u, w);
  MSMAT::TSPARSEMATCONTAINER et, ft;
  // The transposed averaging matrices spread volume-weighted cell values onto edges and faces, and
  // their row counts size the two results.
  MSMAT::SMATGETTRANSPOSE(ops.AveEdgeToCell, et);
  MSMAT::SMATGETTRANSPOSE(ops.AveFaceToCell, ft);
  problem.SigmaEdges.resize(std::size_t(et.nRows));
  problem.MuInvFaces.resize(std::size_t(ft.nRows));
  MSMAT::SMATAMULTV_VECTOR(et, b, problem.SigmaEdges);
  MSMAT::SMATAMULTV_VECTOR(ft, w, problem.MuInvFaces);
}

void M3DTEMSOLVEFWRPROBLEM(M3DTEMVARIABLES::T3DTEMPROBLEM& problem, std::span<const double> sigma,
                           bool DerivGrid, TSTEPFACTORS* keep) {
  M3DTEMUPDATEMODEL(problem, sigma);
  // The same DerivGrid goes to both calls, so the output step reads the time list of the grid just
  // solved.
  M3DTEMSOLVEFORWARDEFIELDS(problem, DerivGrid, keep);
  M3DTEMCALCTHEOOUTPUT(problem, DerivGrid);
}

}  // namespace M3DTEMRESP
