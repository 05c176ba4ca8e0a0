// The two DOI routines on model sets with a depth-sensitive toy forward: the
// result-file blocks, the restored model set, the Jacobian they leave and the
// choice between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/mparveloinc.hpp"
#include "inversion/doi/pendepth.hpp"
#include "inversion/doi/pendepth_internal.hpp"
#include "inversion/doi_fixture.hpp"

namespace {

using DoiRoutines = Doi;

// Columns of G (1-based) holding entries.
std::vector<int> stored_columns(MSMAT::TSPARSEMATCONTAINER& G) {
  MSMAT::SMATFINALIZE(G);
  std::vector<bool> has(static_cast<std::size_t>(G.nCols), false);
  for (std::int64_t k = 0; k < G.nnz; ++k)
    has[static_cast<std::size_t>(G.ColIdx[static_cast<std::size_t>(k)])] = true;
  std::vector<int> cols;
  for (int c = 0; c < G.nCols; ++c)
    if (has[static_cast<std::size_t>(c)]) cols.push_back(c + 1);
  return cols;
}

std::vector<int> range(int first, int n) {
  std::vector<int> r;
  for (int k = 0; k < n; ++k) r.push_back(first + k);
  return r;
}

// The pairs of the DOI block read back as two numbers at any depth: F9.3 where
// a blank leads the field (the lines as before), one blank and the value where
// it would touch its neighbour (from 10 km) or not fit (from 100 km).
TEST(DoiPairLine, EveryDepthReadsBackAsANumber) {
  const struct {
    double a, b;
    const char* line;
  } rows[] = {{2.5, 220.0, "      2.500  220.000"},
              {1.0, 20001.309, "      1.000 20001.309"},
              {20001.309, 200013.09, "   20001.309 200013.090"},
              {-0.5, 9999.999, "     -0.500 9999.999"}};
  for (const auto& r : rows) EXPECT_EQ(doi_detail::pair_line(r.a, r.b), r.line) << r.b;
}

TEST_F(DoiRoutines, ResistivityBlockAndRestoredModelSet) {
  const std::vector<double> x = doi_set({{1, 3, 8}, {5, 2, 8}});
  const TSNAPSHOT before = snapshot();
  PENETRATIONDEPTH(x, static_cast<int>(x.size()), kResultUnit, toy::layered);
  EXPECT_EQ(snapshot(), before);
  EXPECT_NE(log_text().find("-> Calculating DOI with 19 points from  2.50 m to 220.00 m\n"),
            std::string::npos);

  // G: the Jacobian of the re-gridded set, untransposed, with derivatives only
  // for the 19 grid resistivities of each model (model 2 has its altitude first).
  const int npd = before.npar + 2 * (19 - 3) + 2 * (19 - 2);
  EXPECT_EQ(MMAKEG::G.Name, "GD");
  EXPECT_FALSE(MMAKEG::G.Transposed);
  EXPECT_EQ(MMAKEG::G.nRows, 16);
  EXPECT_EQ(MMAKEG::G.nCols, npd);
  std::vector<int> want = range(1, 19), second = range(37 + 2, 19);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(stored_columns(MMAKEG::G), want);

  const std::vector<std::string> lines = result_lines();
  ASSERT_EQ(lines.size(), 9u + 2u * 26u);
  const std::vector<std::string> header = {"Depth Of Investigation (DOI)",
                                           "  DOI # of Depths",
                                           "   19",
                                           "  Depth1, DepthN",
                                           "      2.500  220.000",
                                           "  Abs_High  Abs_Low",
                                           "      1.500    0.750",
                                           "  Rel_High  Rel_Low",
                                           "      0.050    0.020"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), header);
  for (int m = 0; m < 2; ++m) {
    const std::size_t b = 9 + 26 * static_cast<std::size_t>(m);
    EXPECT_EQ(lines[b], "Model #");
    EXPECT_EQ(lines[b + 1], ffmt::I(m + 1, 8));
    EXPECT_EQ(lines[b + 2], "       Depths  Sensitivity   Cummulated   Normalized");
    EXPECT_EQ(lines[b + 3].substr(0, 13), "    2.500E+00");
    EXPECT_EQ(lines[b + 3].size(), 52u);
    EXPECT_EQ(lines[b + 3].substr(39), "    1.000E+00");  // normalised at the top
    EXPECT_EQ(lines[b + 21].substr(0, 13), "    2.200E+02");
    EXPECT_EQ(lines[b + 22], "  DOI absolute [Abs_High Abs_Low]");
    EXPECT_EQ(lines[b + 24], "  DOI relative [Rel_High Rel_Low]");
    // Two F9.3 values, and the lower-bound mark where one is the grid's last depth.
    const std::string rest = lines[b + 25].substr(std::min<std::size_t>(20, lines[b + 25].size()));
    EXPECT_TRUE(rest.empty() || rest == "  ! lower bound: the grid's last depth") << lines[b + 25];
  }
}

TEST_F(DoiRoutines, ResistivityCurvesOnAHandMadeJacobian) {
  // Rows 2..5 are the four grid resistivities of the model; data 1 and 2 have
  // relative deviations 0 and 1 (100 %): full and half weight.
  MSMAT::TSPARSEMATCONTAINER G;
  hand_matrix(G, 7, 2, {{2, 0, 2.0}, {2, 1, -2.0}, {3, 1, 1.0}, {5, 0, 0.5}, {6, 0, 9.0}});
  const std::vector<double> depth = {1, 2, 3, 4}, relstd = {0.0, 1.0};
  TDOICURVES c = doi_resistivity_curves(G, 2, 4, depth, relstd);
  EXPECT_EQ(c.Sens, (std::vector<double>{3.0, 0.5, 0.0, 0.5}));
  EXPECT_EQ(c.Cum, (std::vector<double>{4.0, 1.0, 0.5, 0.5}));
  EXPECT_EQ(c.Norm, (std::vector<double>{1.0, 0.25, 0.125, 0.125}));
  EXPECT_DOUBLE_EQ(c.AbsHigh, 1.0 + (4.0 - 1.5) / 3.0);  // between the first two points
  EXPECT_EQ(c.AbsLow, 2.5);
  EXPECT_DOUBLE_EQ(c.RelHigh, 4.0);  // 0.05 below the whole curve: the half-space point
  // That depth is a lower bound: its pair line says so behind the two values
  // (a comment to list-directed readers), the absolute pair is left as it is.
  const std::vector<TDOICURVES> one = {c};
  const std::vector<std::string> block = doi_resistivity_block(4, depth, one);
  ASSERT_EQ(block.size(), 9u + 11u);
  EXPECT_EQ(block[9 + 8], doi_detail::pair_line(c.AbsHigh, c.AbsLow));
  EXPECT_EQ(block[9 + 10],
            doi_detail::pair_line(c.RelHigh, c.RelLow) + "  ! lower bound: the grid's last depth");
  EXPECT_EQ(doi_at_last_depth(4, depth, c), c.RelLow == 4.0 ? 2 : 1);
  // A model without any sensitivity: zero curves, relative depths 0, absolute at the top.
  c = doi_resistivity_curves(G, 0, 2, std::vector<double>{1, 2}, relstd);
  EXPECT_EQ(c.Norm, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(c.RelHigh, 0.0);
  EXPECT_EQ(c.RelLow, 0.0);
  EXPECT_EQ(c.AbsHigh, 1.0);
  EXPECT_EQ(c.AbsLow, 1.0);
}

TEST_F(DoiRoutines, ResistivityDepthsFollowTheDataThatSeeDeep) {
  // The same soundings without their late (deep-seeing) data: shallower depths.
  // Each call appends a block of 9 + 26 lines; its absolute depths are line 33 of it.
  const auto depths = [this](int ndata, std::size_t block) {
    const std::vector<double> x = doi_set({{1, 3, ndata}});
    PENETRATIONDEPTH(x, static_cast<int>(x.size()), kResultUnit, toy::layered);
    const std::string pair = result_lines().at(35 * block + 32);
    return std::pair(std::stod(pair.substr(2, 9)), std::stod(pair.substr(11, 9)));
  };
  const auto [high8, low8] = depths(8, 0);
  const auto [high4, low4] = depths(4, 1);
  EXPECT_LT(high4, high8);
  EXPECT_LT(low4, low8);
  EXPECT_LT(high8, low8);
}

TEST_F(DoiRoutines, TooFewDoiLayersEndTheRun) {
  const std::vector<double> x = doi_set({{1, 3, 4}});
  OrgConValues::DOINLayers = 2;
  EXPECT_EQ(fatal_message([&] { PENETRATIONDEPTH(x, 0, kResultUnit, toy::layered); }),
            "Number of layers for penetration depth calculations must be 3 or more Error in subroutine "
            "PenDepthNewThick");
  EXPECT_NE(log_text().find("-> Calculating DOI with  2 points"), std::string::npos);
}

TEST_F(DoiRoutines, MultiParameterBlockLinesUpPerModel) {
  // An IP model of three 10 m layers (K = 20: its 10 m boundary absorbs one DOI
  // boundary, its 20 m one none), a half-space IP model and a resistivity model.
  const std::vector<double> x = doi_set({{111, 3, 6}, {111, 1, 6}, {1, 2, 6}});
  const TSNAPSHOT before = snapshot();
  toy::SeenNParT = 0;
  PENETRATIONDEPTH_MULTIPARAMETERMODELS(x, static_cast<int>(x.size()), kResultUnit, toy::layered);
  EXPECT_EQ(snapshot(), before);
  const int K = 20;
  const int npd = before.npar + 5 * (K - 3) + 5 * (K - 1) + 2 * (K - 2);
  EXPECT_EQ(toy::SeenNParT, npd);  // the DOI set's count while the Jacobian runs
  EXPECT_EQ(MMAKEG::G.Name, "GD");
  EXPECT_TRUE(MMAKEG::G.Transposed);
  EXPECT_EQ(MMAKEG::G.nRows, npd);
  EXPECT_EQ(MMAKEG::G.nCols, 18);
  EXPECT_NE(log_text().find("   -full DOI         - computation time: "), std::string::npos);

  const std::vector<std::string> lines = result_lines();
  ASSERT_EQ(lines.size(), 9u + 3u * (K + 7u));
  EXPECT_EQ(lines[2], "   20");
  EXPECT_EQ(lines[5], "  CAA_High  CAA_Low");
  EXPECT_EQ(lines[6], "      2.000    5.000");
  const int nps[] = {4, 4, 1};
  for (int m = 0; m < 3; ++m) {
    const int np = nps[m];
    const std::size_t b = 9 + static_cast<std::size_t>(m) * (K + 7);
    EXPECT_EQ(lines[b + 1], ffmt::I(m + 1, 8));
    const std::string& head = lines[b + 2];
    EXPECT_EQ(head.substr(0, 15 + 34), np == 4 ? "       Depths  Rho0_#     Relative          CAA  "
                                               : "       Depths   Res_#     Relative          CAA  ");
    EXPECT_EQ(head.substr(15 + 34 * np, 14), "      CumGTG: ");
    EXPECT_EQ(head.size(), 15u + 34u * np + 14u + 15u * np * (np + 1) / 2);
    for (int l = 1; l <= K; ++l)
      EXPECT_EQ(lines[b + 2 + l].size(), 21u + 34u * np + 7u + 15u * np * (np + 1) / 2) << "model " << m + 1;
    EXPECT_EQ(lines[b + 3].substr(0, 13), "    2.500E+00");   // centre of the 5 m top layer
    EXPECT_EQ(lines[b + 3].substr(21, 13), "    1.000E+00");  // relative sensitivity at the top
    EXPECT_EQ(lines[b + K + 3].substr(0, 15 + 6),
              np == 4 ? "  DOI CAA      Rho0_#" : "  DOI CAA       Res_#");
    EXPECT_EQ(lines[b + K + 3].size(), 15u + 29u * np);
    // The pairs end without blanks; a lower-bound mark may follow them.
    const std::size_t pairs = 21u + 29u * np - 9u;
    for (const std::size_t k : {b + K + 4, b + K + 6}) {
      ASSERT_GE(lines[k].size(), pairs);
      EXPECT_NE(lines[k][pairs - 1], ' ');
      const std::string rest = lines[k].substr(pairs);
      EXPECT_TRUE(rest.empty() || rest.starts_with("  ! lower bound: the grid's last depth")) << lines[k];
    }
    EXPECT_EQ(lines[b + K + 5].substr(0, 15), "  DOI relative ");
  }
  // Every model with a marked depth line is counted in one log line.
  std::size_t marked = 0;
  for (int m = 0; m < 3; ++m) {
    const std::size_t b = 9 + static_cast<std::size_t>(m) * (K + 7);
    marked += contains(lines[b + K + 4] + lines[b + K + 6], "! lower bound") ? 1 : 0;
  }
  ASSERT_GT(marked, 0u);
  EXPECT_TRUE(contains(log_text(), "-> DOI of " + std::to_string(marked) +
                                       (marked == 1 ? " model" : " models") + " at the grid's last depth "))
      << log_text();

  // The half-space model lies on K layers too: K increasing centres from 2.5 m.
  double previous = 0.0;
  for (int l = 1; l <= K; ++l) {
    const double centre = std::stod(lines[9 + (K + 7) + 2 + static_cast<std::size_t>(l)].substr(0, 13));
    EXPECT_GT(centre, previous) << "layer " << l;
    previous = centre;
  }
}

// A model whose data set is empty has zero curves: its depth lines say that
// they are not computed, in both routines; the models with data keep theirs.
TEST_F(DoiRoutines, ModelWithoutDataIsMarkedNotComputed) {
  const std::string mark = "  ! no data: not computed";
  for (const bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "multi-parameter" : "resistivity");
    const int type = multi ? 111 : 1;
    const std::vector<double> x = doi_set({{type, 3, 6}, {type, 3, 0}});
    const std::size_t first = result_lines().size();
    if (multi) PENETRATIONDEPTH_MULTIPARAMETERMODELS(x, 0, kResultUnit, toy::layered);
    else PENETRATIONDEPTH(x, 0, kResultUnit, toy::layered);
    const std::vector<std::string> all = result_lines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    // Per model: "Model #", its number, the table, then two pairs of lines.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == "Model #") starts.push_back(i);
    ASSERT_EQ(starts.size(), 2u);
    const std::size_t end[] = {starts[1], lines.size()};
    for (std::size_t m = 0; m < 2; ++m)
      for (const std::size_t k : {end[m] - 3, end[m] - 1})
        EXPECT_EQ(lines[k].ends_with(mark), m == 1) << lines[k];
  }
}

// What the adjoint Jacobian was given, and a stand-in that re-creates G as
// "G" with derivatives of every model's data by its layer parameters.
struct TADJOINTCALL {
  int NRows = 0, NPar = 0, Ite = 0, NParT = 0;
};
TADJOINTCALL g_adjoint;
void toy_adjoint(MMAKEG::TDENSEJACOBIAN, std::span<const double>, std::span<const double>, int, int,
                 int NRows, int NPar, int Ite) {
  g_adjoint = {NRows, NPar, Ite, MMODEL::Mod->NParT};
  MSMAT::SMATDESTROY(MMAKEG::G);
  MSMAT::SMATCREATE(MMAKEG::G, NRows, NPar, "G");
  for (int m = 1; m <= MMODEL::Mod->NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)];
    const MDATA::TDATASET& set = MDATA::Dat.DataSet[static_cast<std::size_t>(id.FirstSet - 1)];
    for (int p = 1; p <= id.NParSec; ++p)
      for (int l = 1; l <= id.NLay; ++l)
        for (int i = set.IDataFirst; i <= set.IDataLast; ++i) {
          int st = 0;
          const double g = 0.3 * std::exp(-3.0 * l / m) * (1.0 + 0.5 * ((p + i) % 3));
          MSMAT::SMATADD_REAL(MMAKEG::G, g, i - 1, id.ParOffset + (p - 1) * id.NLay + l - 2, st);
        }
  }
}

TEST_F(DoiRoutines, AdjointPathOfTwoDimensionalSections) {
  for (int dtype : {MDATA::kDTypeDC, MDATA::kDTypeDCIP, MDATA::kDTypeSIP}) {
    const std::vector<double> x = doi_set({{121, 2, 3, dtype}, {121, 2, 3, dtype}, {121, 2, 3, dtype}});
    // Four DOI layers from the mesh: boundaries 9, 24 and 45 m; the 10 m
    // boundaries absorb none, so K = 5.
    OrgConValues::DOINLayers = 4;
    MMESH2D::LowResMesh.NodeElev.assign({2, 7});
    for (int r = 1; r <= 7; ++r) MMESH2D::LowResMesh.NodeElev(1, r) = 100.0 - 3.0 * r * r;
    OrgConValues::LowResNCM = OrgConValues::HighResNCM = 7;
    const TSNAPSHOT before = snapshot();
    const std::size_t first_line = result_lines().size();
    PENETRATIONDEPTH_MULTIPARAMETERMODELS(x, 0, kResultUnit, toy::layered, toy::full_forward, toy_adjoint);
    const int K = 5, npd = before.npar + 3 * 5 * (K - 2);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ((std::array{g_adjoint.NRows, g_adjoint.NPar, g_adjoint.Ite, g_adjoint.NParT}),
              (std::array{9, npd, 50, npd}));
    EXPECT_EQ(MMAKEG::G.Name, "G");
    EXPECT_TRUE(MMAKEG::G.Transposed);
    EXPECT_EQ(MMAKEG::G.nRows, npd);
    EXPECT_EQ(OrgConValues::LowResNCM, 100);  // the DOI's count of nearby models, in both resolutions
    EXPECT_EQ(OrgConValues::HighResNCM, 100);
    EXPECT_EQ(MEMINV::FwrData[8], 2.0);  // the response of the DOI model set
    const std::string log = log_text();
    const std::size_t at = log.rfind("-> Calculating DOI");
    EXPECT_EQ(log.find("   -Jacobi Transform - computation time: ", at) != std::string::npos,
              dtype != MDATA::kDTypeDC);

    // The CAA depths of the edge models are their neighbours' for DC and DC/IP sections.
    const std::vector<std::string> lines = result_lines();
    ASSERT_EQ(lines.size(), first_line + 9 + 3 * (K + 7));
    const auto caa = [&](int m) { return lines[first_line + 9 + (m - 1) * (K + 7) + K + 4]; };
    const auto rel = [&](int m) { return lines[first_line + 9 + (m - 1) * (K + 7) + K + 6]; };
    const bool copied = dtype != MDATA::kDTypeSIP;
    EXPECT_EQ(caa(1) == caa(2), copied) << dtype;
    EXPECT_EQ(caa(3) == caa(2), copied) << dtype;
    EXPECT_NE(rel(1), rel(2));
  }
}

TEST_F(DoiRoutines, KindsWithoutLabelsAreNumbered) {
  // Type 3 has three parameters per layer but no layer labels in its descriptor.
  const std::vector<double> x = doi_set({{3, 2, 4}});
  PENETRATIONDEPTH_MULTIPARAMETERMODELS(x, 0, kResultUnit, toy::layered);
  const std::vector<std::string> lines = result_lines();
  ASSERT_GT(lines.size(), 11u);
  EXPECT_EQ(lines[11].substr(0, 15 + 3 * 34),
            "       Depths  Par1_#     Relative          CAA  Par2_#     Relative          CAA  Par3_#     "
            "Relative          CAA  ");
}

void empty_adjoint(MMAKEG::TDENSEJACOBIAN, std::span<const double>, std::span<const double>, int, int,
                   int NRows, int NPar, int) {
  MSMAT::SMATDESTROY(MMAKEG::G);
  MSMAT::SMATCREATE(MMAKEG::G, NRows, NPar, "G");
}

TEST_F(DoiRoutines, TwoDimensionalHemWithoutDerivatives) {
  // The two-dimensional HEM Jacobian leaves G empty: every kind of every model
  // has the factor e^10 in every layer and relative depths 0.
  const std::vector<double> x = doi_set({{2, 2, 4, MDATA::kDTypeHEM}, {2, 2, 4, MDATA::kDTypeHEM}});
  PENETRATIONDEPTH_MULTIPARAMETERMODELS(x, 0, kResultUnit, toy::layered, toy::full_forward, empty_adjoint);
  EXPECT_EQ(MMAKEG::G.Name, "G");
  // (finalising an empty matrix stores the zero diagonal of its square part)
  EXPECT_TRUE(std::all_of(MMAKEG::G.Values.begin(), MMAKEG::G.Values.begin() + MMAKEG::G.nnz,
                          [](double v) { return v == 0.0; }));
  const std::vector<std::string> lines = result_lines();
  const int K = 19;  // the 10 m boundary absorbs the 10.46 m DOI boundary
  ASSERT_EQ(lines.size(), 9u + 2u * (K + 7u));
  for (int m = 0; m < 2; ++m) {
    const std::size_t b = 9 + static_cast<std::size_t>(m) * (K + 7);
    for (int l = 1; l <= K; ++l)
      EXPECT_EQ(lines[b + 2 + l].substr(21, 26), "    0.000E+00    2.203E+04") << l;
    EXPECT_EQ(lines[b + K + 6], std::string(21, ' ') + "      0.000    0.000");
  }
}

TEST_F(DoiRoutines, MultiParameterVariantIsChosenForEveryModelWithSeveralParametersPerLayer) {
  const struct {
    std::vector<TDOIMODEL> models;
    bool multi;
  } cases[] = {
      {{{1, 3}, {1, 2}}, false}, {{{5, 3}}, false},         {{{8, 3}}, false},  {{{10, 3}}, false},
      {{{3, 3}}, true},          {{{1, 3}, {7, 3}}, true},  {{{111, 3}}, true}, {{{2, 3}}, true},
      {{{501, 3}}, true},        {{{1, 3}, {13, 2}}, true},
  };
  for (const auto& c : cases) {
    doi_set(c.models);
    EXPECT_EQ(doi_multiparameter_set(), c.multi) << "type " << c.models.back().Type;
  }
  // HEM data of a two-dimensional model 1.
  doi_set({{1, 3, 4, MDATA::kDTypeHEM}});
  EXPECT_FALSE(doi_multiparameter_set());
  mod_.ID[0].Is2D = true;
  EXPECT_TRUE(doi_multiparameter_set());
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeTEM;
  EXPECT_FALSE(doi_multiparameter_set());
  mod_ = MMODEL::TMOD{};
  EXPECT_FALSE(doi_multiparameter_set());
}

}  // namespace
