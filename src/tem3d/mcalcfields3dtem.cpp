// The entries of the three-dimensional transient forward meshes.
#include "tem3d/mcalcfields3dtem.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "tem3d/m3dtemresp.hpp"
#include "tem3d/m3dtemsetup.hpp"
#include "tem3d/m3dtemvariables.hpp"

namespace MCALCFIELDS3DTEM {

void CALCFIELDS3DTEM(std::span<double> dataOut, std::span<const double> m, bool DerivGrid) {
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  std::vector<double> cells(static_cast<std::size_t>(C.nRows));
  M3DTEMSETUP::M3DTEMMAPMODELTOFWR(m, cells, C);
  units::write_line(MERROR::LogUnit, " -> 3D TEM forward calculation");
  for (auto& p : M3DTEMVARIABLES::Grids3DTEM) {
    if (p.Tx.empty()) continue;  // no data on the grid (nor operators when it serves no model)
    const std::span<const double> sigma(cells.data() + (p.FirstCell - 1),
                                        static_cast<std::size_t>(p.LastCell - p.FirstCell + 1));
    M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, DerivGrid);
    M3DTEMRESP::M3DTEMCOPYDATATOTHDATA(p, dataOut);
  }
}

void MAKEG3DTEM(MSMAT::TSPARSEMATCONTAINER& G, std::span<const double> Par, bool DerivGrid, int NRows, int,
                bool SolveFirst) {
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  units::write_line(MERROR::LogUnit, "-> 3D TEM Jacobi matrix calculation");
  // Without a parameter mapping no 3D grid was set up: G stays as it came.
  if (!MSMAT::SMATEXISTS(C)) return;
  const int ncells = C.nRows;
  std::vector<double> cells(static_cast<std::size_t>(ncells));
  M3DTEMSETUP::M3DTEMMAPMODELTOFWR(Par, cells, C);
  MSMAT::TSPARSEMATCONTAINER GFWR;
  MSMAT::SMATCREATE(GFWR, NRows, ncells, "GFWR");
  const double limit = M3DTEMVARIABLES::jacobi_limit();
  M3DTEMRESP::TDENSEMATRIX J;
  std::vector<int> rows, keep_rows, keep_cols;
  std::vector<double> keep_vals, data, weight;
  for (auto& p : M3DTEMVARIABLES::Grids3DTEM) {
    if (p.Tx.empty()) continue;  // no rows of G on the grid
    const std::span<const double> sigma(cells.data() + (p.FirstCell - 1),
                                        static_cast<std::size_t>(p.LastCell - p.FirstCell + 1));
    // The direct solver's factors of the forward serve the Jacobian of the same model.
    M3DTEMRESP::TSTEPFACTORS factors;
    if (SolveFirst) M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, DerivGrid, &factors);
    M3DTEMRESP::M3DTEMCALCJACOBIMATRIX(J, p, sigma, DerivGrid, &factors);
    factors.clear();
    rows.clear();
    M3DTEMRESP::M3DTEMGETDATAINDEXVECTOR(p, rows);
    M3DTEMRESP::M3DTEMGETDATAVECTOR(p, data);
    // The weight of an entry in the fitted (log) data: J / d. A transient falls
    // by decades over its gates, so a threshold on the raw entries would drop
    // the late gates; a datum of 0 keeps its entries.
    weight.resize(std::size_t(J.nRows));
    for (int r = 0; r < J.nRows; ++r) {
      const double d = std::abs(data[std::size_t(r)]);
      weight[std::size_t(r)] = d > 0.0 ? 1.0 / d : 0.0;
    }
    auto relative = [&](int r, int c) { return std::abs(J(r, c)) * weight[std::size_t(r)]; };
    for (int c = 0; c < J.nCols; ++c) {
      double big = 0.0;
      for (int r = 0; r < J.nRows; ++r) big = std::max(big, relative(r, c));
      const double threshold = limit * big;
      keep_rows.clear();
      keep_cols.clear();
      keep_vals.clear();
      for (int r = 0; r < J.nRows; ++r)
        if (J(r, c) != 0.0 && (weight[std::size_t(r)] == 0.0 || relative(r, c) > threshold)) {
          keep_rows.push_back(rows[std::size_t(r)] - 1);
          keep_cols.push_back(p.FirstCell - 1 + c);
          keep_vals.push_back(J(r, c));
        }
      int status = 0;
      if (!keep_vals.empty())
        MSMAT::SMATADDVALUES(GFWR, keep_vals, keep_rows, keep_cols, std::int64_t(keep_vals.size()), status);
    }
  }
  MSMAT::SMATFINALIZE(GFWR);
  // Conductivity to resistivity: d/drho = -sigma^2 d/dsigma.
  for (double& v : cells) v = -v * v;
  MSMAT::SMATAMULTD(GFWR, cells);
  MSMAT::SMATAMULTB(GFWR, C, G);
  MSMAT::SMATDESTROY(GFWR);
}

void CALC3DTEMDJDM(std::span<double> dJdm, std::span<const double> m, bool DerivGrid, int, int,
                   bool SolveFirst) {
  MSMAT::TSPARSEMATCONTAINER& C = M3DTEMVARIABLES::ConversionMat;
  units::write_line(MERROR::LogUnit, " -> 3D TEM dJ/dm calculation");
  std::fill(dJdm.begin(), dJdm.end(), 0.0);
  // Without a parameter mapping no 3D grid was set up: no 3D misfit.
  if (!MSMAT::SMATEXISTS(C)) return;
  std::vector<double> cells(static_cast<std::size_t>(C.nRows)), g(cells.size(), 0.0);
  M3DTEMSETUP::M3DTEMMAPMODELTOFWR(m, cells, C);
  for (auto& p : M3DTEMVARIABLES::Grids3DTEM) {
    if (p.Tx.empty()) continue;  // no misfit on the grid: its gradient stays 0
    const std::size_t first = static_cast<std::size_t>(p.FirstCell - 1),
                      n = static_cast<std::size_t>(p.LastCell - p.FirstCell + 1);
    const std::span<const double> sigma(cells.data() + first, n);
    if (SolveFirst) M3DTEMRESP::M3DTEMSOLVEFWRPROBLEM(p, sigma, DerivGrid);
    M3DTEMRESP::M3DTEMCALCDJDM(std::span<double>(g.data() + first, n), p, sigma, DerivGrid);
  }
  for (std::size_t j = 0; j < g.size(); ++j) g[j] *= -cells[j] * cells[j];
  M3DTEMSETUP::M3DTEMMAPDJDMTOMODEL(g, dJdm, C);
}

}  // namespace MCALCFIELDS3DTEM
