// Layered models of a section on the finite-element mesh: column owners, node
// moves, cells and their layers, the element conductivities.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/units.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/section_fixture.hpp"
#include "support/fatal_message.hpp"
#include "support/log_file.hpp"

namespace {

using section_test::Section;

double rho(int m, int l, int) { return 10.0 * m + l; }

std::vector<double> rows_every(double step, int n) {
  std::vector<double> r;
  for (int j = 0; j < n; ++j) r.push_back(step * j);
  return r;
}

void update(Section& s) { MIP2D::MIPMESHUPDATE(s.params, static_cast<int>(s.params.size())); }

// Column owners: each model from its own column to the one before the next
// model's, within 0.01 MinDist; model 1 also before its column.
TEST(SectionOnMesh, ColumnOwners) {
  struct Case {
    std::vector<double> models;
    std::vector<int> owners;
  } cases[] = {
      {{0, 10}, {1, 1, 2}},      // columns at 0, 5, 10 (, 15): 0 and 5 to model 1
      {{5, 10}, {1, 1, 2}},      // model 1 owns the column before its own
      {{0}, {1, 1, 1}},          // one model takes every column
      {{0, 10.04}, {1, 1, 2}},   // 0.04 short of the next model is within 0.01 MinDist (0.05)
      {{0, 10.1}, {1, 1, 1}},    // 0.1 short is not
      {{15, 10, 0}, {3, 3, 3}},  // models in falling x: column 0 passes both tests
  };
  for (const Case& c : cases) {
    Section s;
    s.grid({0, 5, 10, 15}, {0, 10, 20});
    s.models(2, 1, c.models, std::vector<double>(c.models.size(), 0.0),
             std::vector<std::vector<double>>(c.models.size()), rho);
    EXPECT_EQ(MIP2D::column_owners(s.mesh), c.owners) << c.models.size();
  }
}

// One model at elevation 0 on rows 0, 10, ..., 100 (interior rows 1..9 are node
// rows 2..10): where a boundary lands, the cells it makes and the failures.
TEST(SectionOnMesh, BoundaryPlacement) {
  struct Case {
    std::vector<double> t;  // thicknesses of the layers above the half-space
    int row;                // node row moved onto the last boundary (0 none)
    double depth;           // its depth
    int ncells;
    std::vector<int> low, up;
    std::string message;
  } cases[] = {
      {{}, 0, 0, 1, {1}, {1}, ""},                        // a single layer: no move, one cell
      {{15}, 2, 15, 5, {1, 2}, {1, 5}, ""},               // halfway: the upper node; interior row 1
      {{20.09}, 3, 20.09, 5, {1, 3}, {2, 5}, ""},         // 0.9 % below row 3 reaches it
      {{29.95}, 4, 29.95, 5, {1, 3}, {2, 5}, ""},         // just above a row: that row (interior row 3)
      {{19, 1.5}, 3, 20.5, 5, {1, 3, 3}, {2, 2, 5}, ""},  // two boundaries on one node: the deeper
      {{70}, 8, 70, 5, {1, 3}, {2, 5}, ""},               // three rows above the bottom: accepted
      {{80},
       0,
       0,
       0,
       {},
       {},
       "Layer elevation    1 of model    1 is too close to the last elevation of the mesh. "
       "Either a deeper mesh either a shallower model are needed. Error in mIPmeshUpload."},
      {{90},
       0,
       0,
       0,
       {},
       {},
       "Layer elevation    1 of model    1 is too close to the last elevation of the mesh. "
       "Either a deeper mesh either a shallower model are needed. Error in mIPmeshUpload."},
      {{20, 120},
       0,
       0,
       0,
       {},
       {},
       "Layer boundary   2 of model   1 lies below the mesh. Error in mIPmeshUpload."},
  };
  for (const Case& c : cases) {
    Section s;
    s.grid({0, 10, 20}, rows_every(10.0, 11));
    s.models(2, static_cast<int>(c.t.size()) + 1, {0}, {0}, {c.t}, rho);
    const std::string msg = test_support::fatal_message([&] { update(s); });
    EXPECT_EQ(msg, c.message) << c.t.size() << " " << c.row;
    if (!c.message.empty()) continue;
    const MIP2D::TCR2MOD& m = MIP2D::Cr2Mod;
    EXPECT_EQ(m.NCells, c.ncells);
    EXPECT_EQ(m.LowIndex, c.low);
    EXPECT_EQ(m.UpIndex, c.up);
    for (int col = 1; col <= 3; ++col)
      for (int r = 1; r <= 11; ++r) {
        const double expected = col < 3 && r == c.row ? c.depth : 10.0 * (r - 1);
        EXPECT_EQ(s.y(col, r), expected) << col << " " << r;
      }
  }
}

// Cells of two boundaries far apart: eight boundary rows, the thicknesses and
// layers of the cells.
TEST(SectionOnMesh, CellsOfThreeLayers) {
  Section s;
  s.grid({0, 10, 20}, rows_every(10.0, 13));
  // Surface at elevation 5, node rows at depths -5, 5, 15, ...; boundaries at
  // elevations -20.2 (node row 4 moves up from depth 25) and -75 (node row 9):
  // cell rows 2..5 and 7..10.
  for (double& d : s.mesh.NodeDepth) d -= 5.0;
  s.models(2, 3, {0}, {5}, {{25.2, 54.8}}, rho);
  update(s);
  const MIP2D::TCR2MOD& m = MIP2D::Cr2Mod;
  ASSERT_EQ(m.NCells, 9);
  EXPECT_NEAR(s.y(1, 4), 20.2, 1e-12);
  const std::vector<double> elev = {-15, -20.2, -35, -45, -65, -75, -85, -95};
  for (int b = 1; b <= 8; ++b) {
    const double above = b == 1 ? 5.0 : elev[static_cast<std::size_t>(b - 2)];
    EXPECT_NEAR(m.elevation[static_cast<std::size_t>(b - 1)], elev[static_cast<std::size_t>(b - 1)], 1e-12)
        << b;
    EXPECT_NEAR(m.thick(1, b), above - elev[static_cast<std::size_t>(b - 1)], 1e-12) << b;
  }
  EXPECT_EQ(m.LayIndex, (std::vector<int>{1, 1, 2, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(m.LowIndex, (std::vector<int>{1, 3, 7}));
  EXPECT_EQ(m.UpIndex, (std::vector<int>{2, 6, 9}));
}

TEST(SectionOnMesh, ModelWithoutAColumnIsRefused) {
  Section s;
  s.grid({0, 10, 20}, rows_every(10.0, 11));
  s.models(2, 2, {0, 20}, {0, 0}, {{15}, {15}}, rho);  // the last model on the last column
  EXPECT_EQ(test_support::fatal_message([&] { update(s); }),
            "Model   2 owns no column of the mesh. Error in mIPmeshUpload.");
}

// Two neighbouring models nearest to one node column, though each owns an
// element column.
TEST(SectionOnMesh, TwoModelsOnOneColumnAreRefused) {
  Section s;
  s.grid({0, 10, 20, 30}, rows_every(10.0, 11));
  s.models(2, 2, {0, 9, 11}, {0, 0, 0}, {{15}, {15}, {15}}, rho);
  EXPECT_EQ(test_support::fatal_message([&] { update(s); }),
            "Models   2 and   3 stand on one column of the mesh (column    2). Error in mIPmeshUpload.");
}

TEST(SectionOnMesh, NonPositiveCellThicknessIsRefused) {
  // Node row 8 lies above row 7: the cell between them has a negative thickness.
  Section s;
  s.grid({0, 10, 20}, {0, 10, 20, 30, 40, 50, 60, 55, 80, 90, 100});
  s.models(2, 2, {0}, {0}, {{60}}, rho);
  EXPECT_EQ(test_support::fatal_message([&] { update(s); }),
            "Cr2Mod%Thick(I,J).le.0.d0) for model I =   1 and layer J =   3. Error in mIPmeshUpload.");
}

// Random three-layer sections with topography between models: the layer
// ranges chain up, every cell is thick, and every element of the mesh takes the
// conductivity of the model layer its centre lies in.
TEST(SectionOnMesh, RandomSectionsChainTheirCellsAndConductivities) {
  std::mt19937 gen(12345);
  // Boundaries more than a row spacing apart: no two reach one node.
  std::uniform_real_distribution<double> thick(6.0, 40.0), lift(-3.0, 3.0);
  std::uniform_int_distribution<int> nmod_pick(1, 4);
  for (int trial = 0; trial < 200; ++trial) {
    const int nmod = nmod_pick(gen), per = 3;
    std::vector<double> x, at, z, top;
    std::vector<std::vector<double>> t;
    for (int m = 0; m < nmod; ++m) {
      const double zm = lift(gen);
      at.push_back(per * 10.0 * m);
      z.push_back(zm);
      t.push_back({thick(gen), thick(gen)});
      for (int k = 0; k < per; ++k) {
        x.push_back(at.back() + 10.0 * k);
        top.push_back(zm);
      }
    }
    x.push_back(x.back() + 10.0);
    top.push_back(z.back());
    Section s;
    s.grid(x, rows_every(5.0, 30), top);
    s.models(2, 3, at, z, t, rho);
    update(s);
    const MIP2D::TCR2MOD& m = MIP2D::Cr2Mod;
    const int nc = m.NCells;
    for (int i = 1; i <= nmod; ++i) {
      const int* low = &m.LowIndex[static_cast<std::size_t>((i - 1) * 3)];
      const int* up = &m.UpIndex[static_cast<std::size_t>((i - 1) * 3)];
      EXPECT_EQ(low[0], (i - 1) * nc + 1);
      EXPECT_EQ(low[1], up[0] + 1);
      EXPECT_EQ(low[2], up[1] + 1);
      EXPECT_EQ(up[2], i * nc);
      for (int b = 1; b < nc; ++b) EXPECT_GT(m.thick(i, b), 0.0) << trial;
    }

    // Element conductivities through the thread's record.
    CR2::TCR2INPUT in;
    in.Nx = s.mesh.Nx;
    in.Ny = s.mesh.Ny;
    in.NElem = (in.Nx - 1) * (in.Ny - 1);
    in.NodeZ = s.mesh.y;
    in.NCell = nmod * nc;
    in.CellWork.assign(static_cast<std::size_t>(in.NCell), 0.0);
    in.ElemLogSigma.assign(static_cast<std::size_t>(in.NElem), 0.0);
    MIP2D::MIPJACOBINIT(in);
    MIP2D::MIPMOD2MESH(0.0, in);
    const std::vector<int> owner = MIP2D::column_owners(s.mesh);
    for (int c = 1; c < in.Nx; ++c) {
      const int mm = owner[static_cast<std::size_t>(c - 1)];
      const double zm = z[static_cast<std::size_t>(mm - 1)];
      const double b1 = -zm + t[static_cast<std::size_t>(mm - 1)][0],
                   b2 = b1 + t[static_cast<std::size_t>(mm - 1)][1];
      for (int r = 1; r < in.Ny; ++r) {
        const double centre = 0.5 * (s.y(c, r) + s.y(c, r + 1));
        const int layer = centre < b1 ? 1 : (centre < b2 ? 2 : 3);
        const std::size_t e = static_cast<std::size_t>((c - 1) * (in.Ny - 1) + r - 1);
        const int cell = in.ElemCell[e];
        EXPECT_EQ((cell - 1) / nc + 1, mm);
        EXPECT_EQ(m.LayIndex[static_cast<std::size_t>(cell - 1)], layer) << trial << " " << c << " " << r;
        EXPECT_NEAR(std::exp(in.ElemLogSigma[e].real()), 1.0 / rho(mm, layer, 1), 1e-15);
      }
    }
    EXPECT_EQ(in.ElemCell.back(), in.NCell);
  }
}

// The cell walk of a column: elevation 0, first cell 10 m, NodeZ 0, 5, 10, 20:
// rows 1 and 2 in cell 1, row 3 (top node on the cell bottom) in cell 2; in
// row 1 only a top node strictly below the bottom moves the element down.
TEST(SectionOnMesh, CellWalkOfAColumn) {
  Section s;
  s.grid({0, 10}, {0, 5, 10, 20});
  s.models(2, 1, {0}, {0}, {{}}, rho);
  MIP2D::Cr2Mod = {};
  MIP2D::Cr2Mod.NCells = 2;
  MIP2D::Cr2Mod.NModels = 1;
  MIP2D::Cr2Mod.Thick = {10.0};
  CR2::TCR2INPUT in;
  in.Nx = 2;
  in.Ny = 4;
  in.NElem = 3;
  in.NodeZ = {0, 5, 10, 20, 0, 5, 10, 20};
  EXPECT_EQ(MIP2D::element_cells(in, {1}), (std::vector<int>{1, 1, 2}));
  MIP2D::Cr2Mod.Thick = {0.0};  // the bottom of cell 1 at the surface: row 1 stays
  EXPECT_EQ(MIP2D::element_cells(in, {1}), (std::vector<int>{1, 2, 2}));
  MIP2D::Cr2Mod.Thick = {-0.5};  // above the surface: row 1 moves down
  EXPECT_EQ(MIP2D::element_cells(in, {1}), (std::vector<int>{2, 2, 2}));
  MIP2D::Cr2Mod = {};
}

// With mIPNCloseModels -1 the update lists the layer ranges, the cells and
// the moved depths on the log, without waiting for input.
TEST(SectionOnMesh, DebugListingGoesToTheLog) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("ts_mip2d_" + std::to_string(::getpid()) + ".log");
  units::open(MERROR::kLogFileUnit, file.string());
  const int saved = MERROR::LogUnit;
  MERROR::LogUnit = MERROR::kLogFileUnit;
  Section s;
  s.grid({0, 10, 20}, rows_every(10.0, 11));
  s.models(2, 2, {0}, {0}, {{15}}, rho);
  MIP2DJACOBIAN::mIPNCloseModels = -1;
  update(s);
  MIP2DJACOBIAN::mIPNCloseModels = 0;
  const std::vector<std::string> log = test_support::lines(
      test_support::unit_text(MERROR::kLogFileUnit, file));
  units::close(MERROR::kLogFileUnit);
  MERROR::LogUnit = saved;
  std::filesystem::remove(file);
  // Heading, 2 layers x 2 lines, 5 cells x 2 lines + 4 x 2 lines, 3 columns x (1 + 11) lines.
  ASSERT_EQ(log.size(), 1u + 4 + 10 + 8 + 36);
  EXPECT_EQ(log[0], " Debug mode with mIPNCloseModels.eq.-1");
  EXPECT_EQ(log[1], " Model Layer Cr2Mod%LowIndex    CR2Mod%UpIndex");
  EXPECT_EQ(log[2], ffmt::list_item(1) + ffmt::list_item(1) + ffmt::list_item(1) + ffmt::list_item(1));
  EXPECT_EQ(log[4], ffmt::list_item(1) + ffmt::list_item(2) + ffmt::list_item(2) + ffmt::list_item(5));
  EXPECT_EQ(log[23], " model layer Mesh%y");
  EXPECT_EQ(log[25], ffmt::list_item(1) + ffmt::list_item(2) + ffmt::list_item(15.0));
}

}  // namespace
