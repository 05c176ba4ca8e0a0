// Test support of two-dimensional sections: a structured mesh with flat
// surfaces per model, a set of layered models of one type standing on node
// columns, and their parameter vector.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/fe2d_fixture.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/threads.hpp"

namespace section_test {

// The kernel table of a section test: its decade range, points per decade and
// range extension, with the transform settings every section test shares.
inline void set_kernel_settings(int lower, int upper, int ppd, int auto_extend) {
  namespace C = OrgConValues;
  C::LowerDecade = lower;
  C::UpperDecade = upper;
  C::LowResPPD = C::HighResPPD = ppd;
  C::LowResNCM = C::HighResNCM = 1;
  C::AutoExtend = auto_extend;
  C::FDenseCSLow = 10;
  C::Version = 16;
  C::LowResIPFactor = C::HighResIPFactor = 1.0;
  C::ApproxCPAtrans = 0;
}

struct Section {
  MMESH2D::TMESH2D mesh;
  MMODEL::TMOD mod;
  std::vector<double> params;  // every model's parameter vector, one after the other
  MMESH2D::TMESH2D* saved_mesh = nullptr;
  MMODEL::TMOD* saved_mod = nullptr;

  Section() {
    MPARVELOINC::INITCON();  // the settings the model types read
    MCONIO::INITORGCONVALUES();
    saved_mesh = MMESH2D::Mesh;
    saved_mod = MMODEL::Mod;
    MMESH2D::Mesh = &mesh;
    MMODEL::Mod = &mod;
  }
  ~Section() {
    MMESH2D::Mesh = saved_mesh;
    MMODEL::Mod = saved_mod;
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  // Node columns at map x `x` (map y 0, profile x the same) and rows at depths
  // `rows` below the surface of each column; surface elevation top[c] of
  // column c (0 when top is empty).
  void grid(const std::vector<double>& x, const std::vector<double>& rows,
            const std::vector<double>& top = {}) {
    mesh = MMESH2D::TMESH2D{};
    mesh.Nx = static_cast<int>(x.size());
    mesh.Ny = mesh.NRows = static_cast<int>(rows.size());
    mesh.NNode = mesh.Nx * mesh.Ny;
    mesh.NElem = (mesh.Nx - 1) * (mesh.Ny - 1);
    mesh.ColX = mesh.ColDist = x;
    mesh.ColY.assign(x.size(), 0.0);
    for (std::size_t c = 0; c < x.size(); ++c)
      for (double r : rows) mesh.NodeDepth.push_back(r - (top.empty() ? 0.0 : top[c]));
    mesh.y = mesh.NodeDepth;
    mesh.NodeDist.assign(mesh.NodeDepth.size(), 0.0);
    double d = 1e300;
    for (std::size_t c = 0; c + 1 < x.size(); ++c) d = std::min(d, x[c + 1] - x[c]);
    mesh.MinDist = d;
  }

  // Models of `type` at map x `at` and elevation z, each with `nlay` layers and
  // the thicknesses t[m] (nlay - 1 each); layer l of model m gets the layer
  // parameters layer_par(m, l, p) (p = 1..NParSec).
  template <class F>
  void models(int type, int nlay, const std::vector<double>& at, const std::vector<double>& z,
              const std::vector<std::vector<double>>& t, F&& layer_par) {
    mod = MMODEL::TMOD{};
    params.clear();
    const int n = static_cast<int>(at.size());
    for (int m = 1; m <= n; ++m) {
      MTMODID::TMODIDEXTENDED id;
      EXPECT_TRUE(MTMODID::MTMODIDINIT(id, type));
      id.NLay = nlay;
      id.NPar = (id.NParSec + 1) * nlay - 1;
      id.ParOffset = static_cast<int>(params.size()) + 1;
      for (int p = 1; p <= id.NParSec; ++p)
        for (int l = 1; l <= nlay; ++l) params.push_back(layer_par(m, l, p));
      for (int l = 1; l < nlay; ++l)
        params.push_back(t[static_cast<std::size_t>(m - 1)][static_cast<std::size_t>(l - 1)]);
      mod.ID.push_back(id);
      MMODEL::TMODPOS pos;
      pos.X = at[static_cast<std::size_t>(m - 1)];
      pos.Z = z[static_cast<std::size_t>(m - 1)];
      mod.XYZ.push_back(pos);
    }
    mod.NModels = n;
    mod.NParT = static_cast<int>(params.size());
    for (auto& id : mod.ID)
      MTMODID::MTMODIDUPLOAD(
          id, std::span<const double>(params).subspan(static_cast<std::size_t>(id.ParOffset - 1),
                                                      static_cast<std::size_t>(id.NPar)));
  }

  // Depth of node (column c, row r) after the update.
  double y(int c, int r) const { return mesh.y[static_cast<std::size_t>((c - 1) * mesh.Ny + r - 1)]; }
};

// The three-model section of the Jacobian tests: 41 node columns 5 m apart,
// 15 rows that no boundary meets (the boundaries 9, 11 and 8 m deep move rows
// 8..10), 19 electrodes on every other column from column 3 (10 m apart);
// models of type 121 with two layers at 0, 70 and 130 m with the layer
// parameters layer_par(m, l, p); every parameter free. The quadrupoles of
// each model's data: two dipole-dipole arrays, at quads[m - 1].
inline constexpr std::array<std::array<int, 4>, 2> kThreeModelQuads[3] = {
    {{{1, 3, 4, 2}, {2, 5, 6, 3}}},
    {{{8, 10, 11, 9}, {9, 11, 12, 10}}},
    {{{14, 16, 17, 15}, {15, 17, 18, 16}}}};
template <class F>
void three_model_section(Section& s, F&& layer_par) {
  std::vector<double> x;
  for (int c = 0; c <= 40; ++c) x.push_back(5.0 * c);
  s.grid(x, {0, 2.8, 4.8, 6.3, 7.3, 8.3, 9.3, 10.3, 11.3, 12.3, 13.8, 17, 22, 32, 50});
  s.mesh.ElecCol.clear();
  s.mesh.ElecRow.clear();
  for (int c = 3; c <= 39; c += 2) {
    s.mesh.ElecCol.push_back(c);
    s.mesh.ElecRow.push_back(1);
  }
  s.mesh.NElec = static_cast<int>(s.mesh.ElecCol.size());
  s.models(121, 2, {0, 70, 130}, {0, 0, 0}, {{9}, {11}, {8}}, layer_par);
  s.mod.StdPar.assign(s.params.size(), -1.0);
}

// Fresh data records and one BLAS thread per test; the kernel store, the
// kernel table, the model-to-mesh map and the data released afterwards.
class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_sets::reset();
    fe2d_test::single_blas_thread();
  }
  void TearDown() override {
    MIP2DJACOBIAN::IP2DKernels = {};
    MIP2DJACOBIAN::KernelFrequencyTable = {};
    MIP2DJACOBIAN::mIPNCloseModels = 0;
    MIP2D::Cr2Mod = {};
    MEMINV::MEMINVRELEASE();
    MDATA::Dat = MDATA::TDAT{};
    test_support::set_threads(1);
  }
};

// A two-dimensional set of model `model` after the data so far (dc_sets::reset
// first): one DC row per quadrupole with its electrodes A, M, N, B in columns
// 4..7, then `ngates` gate rows per quadrupole (column 9 of a DC row: its first
// gate row). A spectral IP set (DType 13) takes the rows as they are, with the
// quadrupole numbers `sip_quad` in column 12. Returns the set number.
inline int add_set(int model, const std::vector<std::array<int, 4>>& quads, int ngates,
                   int dtype = MDATA::kDTypeDCIP, const std::vector<int>& sip_quad = {}) {
  const bool sip = dtype == MDATA::kDTypeSIP;
  const std::size_t rows = sip ? quads.size() : quads.size() * static_cast<std::size_t>(1 + ngates);
  const int set = dc_sets::add(22, 0, std::vector<dc_sets::TROW>(rows, dc_sets::TROW{}));
  MDATA::TDAT& dat = MDATA::Dat;
  dat.DataSet[static_cast<std::size_t>(set - 1)].DType = dtype;
  dat.SetModel(1, set) = model;
  auto& T = MEMINV::DataTable;
  const int f = dat.DataSet[static_cast<std::size_t>(set - 1)].IDataFirst,
            nq = static_cast<int>(quads.size());
  for (int q = 0; q < nq; ++q) {
    const int d = f + q;
    for (int k = 0; k < 4; ++k) T(d, 4 + k) = quads[static_cast<std::size_t>(q)][static_cast<std::size_t>(k)];
    if (sip) {
      T(d, 12) = sip_quad[static_cast<std::size_t>(q)];
    } else {
      T(d, 9) = f + nq + q * ngates;
      T(d, 10) = f + nq + (q + 1) * ngates - 1;
    }
  }
  return set;
}

}  // namespace section_test
