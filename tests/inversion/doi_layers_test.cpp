// The DOI models of multi-parameter models: parameters per layer, the merge of
// a model's boundaries with the DOI boundaries, the layer parameters and the
// common layer count.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "inversion/doi/pendepth.hpp"
#include "inversion/doi_fixture.hpp"

namespace {

using DoiLayers = Doi;

TEST_F(DoiLayers, ParametersPerLayerByModelType) {
  const std::pair<int, int> cases[] = {{1, 1},   {2, 1},  {4, 1},  {5, 1},  {6, 1}, {8, 1},
                                       {10, 1},  {51, 1}, {52, 1}, {3, 3},  {7, 2}, {111, 4},
                                       {113, 3}, {13, 4}, {71, 2}, {501, 1}};
  std::vector<std::pair<int, int>> types;
  for (auto [t, np] : cases) types.emplace_back(t, 2);
  make_models(types);
  for (std::size_t m = 0; m < std::size(cases); ++m)
    EXPECT_EQ(MODELNPAR(static_cast<int>(m) + 1), cases[m].second) << "type " << cases[m].first;
  // Type 9 (two blocks of layer values) has no catalogue entry but two parameters per layer.
  mod_.ID[0].ModType = 9;
  mod_.ID[0].NParSec = 0;
  EXPECT_EQ(MODELNPAR(1), 2);
}

// Depths of N DOI layers whose boundaries are z (the last entry one more
// thickness below, as the grid routine gives it).
std::vector<double> depths(std::vector<double> z) {
  z.push_back(z.back() + (z.back() - z[z.size() - 2]));
  return z;
}

TEST_F(DoiLayers, MergedModelsAndTheirLayerCount) {
  const struct {
    const char* what;
    std::vector<double> thk;  // source thicknesses
    std::vector<double> z;    // DOI boundaries
    int K;
    int absorbed;
    std::vector<double> newthk, centres;
  } cases[] = {
      {"insertion", {10, 20}, {5, 11, 25, 60}, 6, 1, {5, 5, 15, 5, 30}, {2.5, 7.5, 17.5, 27.5, 45, 75}},
      {"extension to K = 8",
       {10, 20},
       {5, 11, 25, 60},
       8,
       1,
       {5, 5, 15, 5, 10, 10, 10},
       {2.5, 7.5, 17.5, 27.5, 35, 45, 55, 65}},
      {"nearest boundary",
       {10},
       {9.2, 9.8, 10.6, 30},
       5,
       1,
       {9.2, 0.8, 0.6, 19.4},
       {4.6, 9.6, 10.3, 20.3, 39.7}},
      {"one DOI boundary per source boundary",
       {10.5, 0.1},
       {10, 10.5, 40, 80},
       5,
       2,
       {10.5, 0.1, 29.4, 40},
       {5.25, 10.55, 25.3, 60, 100}},
      {"10 m source absorbs 11 m (1/11)",
       {10},
       {11, 30, 60, 100},
       5,
       1,
       {10, 20, 30, 40},
       {5, 20, 45, 80, 120}},
      {"11 m source absorbs 10 m (exactly 0.1)",
       {11},
       {10, 30, 60, 100},
       5,
       1,
       {11, 19, 30, 40},
       {5.5, 20.5, 45, 80, 120}},
      {"10 m source keeps 9 m (1/9)",
       {10},
       {9, 30, 60, 100},
       6,
       0,
       {9, 1, 20, 30, 40},
       {4.5, 9.5, 20, 45, 80, 120}},
      {"above the single-precision limit",
       {11.000001},
       {10, 30, 60, 100},
       6,
       0,
       {10, 1.000001, 18.999999, 30, 40},
       {5, 10.5000005, 20.5000005, 45, 80, 120}},
      {"source boundaries below the grid, split",
       {100, 200},
       {5, 11, 25, 60},
       8,
       0,
       {5, 6, 14, 35, 40, 100, 100},
       {2.5, 8, 18, 42.5, 80, 150, 250, 350}},
      {"half-space: the grid extended",
       {},
       {5, 11, 25, 60},
       6,
       0,
       {5, 6, 14, 17.5, 17.5},
       {2.5, 8, 18, 33.75, 51.25, 68.75}},
  };
  for (const auto& c : cases) {
    const int M = static_cast<int>(c.thk.size()) + 1, N = static_cast<int>(c.z.size()) + 1;
    const std::vector<double> D = depths(c.z);
    std::vector<double> newthk(static_cast<std::size_t>(c.K - 1)), centres(static_cast<std::size_t>(c.K));
    PENDEPTHMERGETHK(c.thk, M, D, N, newthk, centres, c.K);
    for (int i = 0; i < c.K - 1; ++i)
      EXPECT_NEAR(newthk[i], c.newthk[i], 1e-12) << c.what << ", layer " << i + 1;
    for (int i = 0; i < c.K; ++i)
      EXPECT_NEAR(centres[i], c.centres[i], 1e-12) << c.what << ", centre " << i + 1;
    // The merged list holds every source boundary and every free DOI boundary.
    std::vector<double> bnd(c.thk.size());
    std::partial_sum(c.thk.begin(), c.thk.end(), bnd.begin());
    std::vector<bool> absorbed;
    EXPECT_EQ(doi_absorb(bnd, std::span<const double>(D).first(c.z.size()), absorbed), c.absorbed) << c.what;
  }
}

TEST_F(DoiLayers, LayerParametersComeFromTheSourceLayerHoldingTheBottom) {
  // Two kinds over three source layers (10, 20 m thick): kind 1 = 10, 20, 30; kind 2 = 11, 21, 31.
  const std::vector<double> source = {10, 20, 30, 11, 21, 31, 10, 20};
  const struct {
    std::vector<double> newthk;
    std::vector<int> layers;  // source layer of each DOI layer
  } cases[] = {
      {{5, 5, 15, 5, 30}, {1, 1, 2, 2, 3, 3}},  // bottoms on 10 and 30 m take the layer above
      {{5, 5, 15, 5, 10, 10, 10}, {1, 1, 2, 2, 3, 3, 3, 3}},
      {{40, 1}, {3, 3, 3}},  // every bottom below the source: the half-space
  };
  for (const auto& c : cases) {
    const int K = static_cast<int>(c.newthk.size()) + 1;
    std::vector<double> newpar(static_cast<std::size_t>(2 * K), -1.0);
    PENDEPTHNEWPAR(source, 8, 3, c.newthk, K, newpar, 2);
    for (int i = 1; i <= K; ++i) {
      const int L = c.layers[static_cast<std::size_t>(i - 1)];
      EXPECT_EQ(newpar[static_cast<std::size_t>(i - 1)], 10.0 * L) << "K " << K << ", layer " << i;
      EXPECT_EQ(newpar[static_cast<std::size_t>(K + i - 1)], 10.0 * L + 1) << "K " << K << ", layer " << i;
    }
  }
}

TEST_F(DoiLayers, CommonLayerCountAndLargestParameterCount) {
  // Single-layer models only: K = N; the largest np counts them too.
  std::vector<double> x = doi_set({{1, 1, 4}, {111, 1, 4}});
  std::vector<double> D(19);
  int K = 0, P = 0;
  COMPUTENEWDOINLAYERSMAXNPAR(D, 19, x, static_cast<int>(x.size()), K, P);
  EXPECT_EQ(K, 19);
  EXPECT_EQ(P, 4);
  std::vector<double> thk(18), depth(19);
  PENDEPTHNEWTHK(thk, depth, 19);
  EXPECT_DOUBLE_EQ(D[0], 5.0);
  EXPECT_DOUBLE_EQ(D[17], std::accumulate(thk.begin(), thk.end(), 0.0));
  EXPECT_DOUBLE_EQ(D[18], D[17] + thk[17]);

  // A model behind one whose block is longer than its one-sheet length (five
  // more values behind its thicknesses): its boundaries are found through its
  // own first position. Its boundaries (250 and 400 m) lie below the DOI grid
  // and absorb nothing, so K = N + 2; read five places too early they would be
  // 10 and 20 m and absorb.
  x = doi_set({{111, 3, 4}, {1, 3, 4}});
  const int extra = 5;
  x.insert(x.begin() + mod_.ID[0].NPar, extra, 10.0);
  mod_.ID[0].NPar += extra;
  mod_.ID[1].ParOffset += extra;
  x[static_cast<std::size_t>(mod_.ID[1].ParOffset + 3 - 1)] = 250.0;
  x[static_cast<std::size_t>(mod_.ID[1].ParOffset + 4 - 1)] = 150.0;
  COMPUTENEWDOINLAYERSMAXNPAR(D, 19, x, static_cast<int>(x.size()), K, P);
  std::vector<bool> absorbed;
  EXPECT_EQ(doi_absorb(std::vector<double>{250, 400}, std::span<const double>(D).first(18), absorbed), 0);
  EXPECT_GT(doi_absorb(std::vector<double>{10, 20}, std::span<const double>(D).first(18), absorbed), 0);
  EXPECT_EQ(K, 21);
}

TEST_F(DoiLayers, TwoDimensionalGridFollowsTheMesh) {
  doi_set({{2, 1, 4, MDATA::kDTypeDC}, {2, 1, 4, MDATA::kDTypeDC}});
  std::vector<double> x(static_cast<std::size_t>(mod_.NParT), 10.0);
  MMESH2D::LowResMesh.NodeElev.assign({3, 6});
  const double e[] = {100, 98, 95, 90, 82, 70};
  for (int r = 1; r <= 6; ++r) MMESH2D::LowResMesh.NodeElev(1, r) = e[r - 1];
  std::vector<double> D(4);
  int K = 0, P = 0;
  COMPUTENEWDOINLAYERSMAXNPAR(D, 4, x, 0, K, P);
  EXPECT_EQ(D, (std::vector<double>{2, 5, 10, 15}));
  EXPECT_EQ(K, 4);
  EXPECT_EQ(fatal_message([&] { COMPUTENEWDOINLAYERSMAXNPAR(D, 2, x, 0, K, P); }),
            "Number of layers for penetration depth calculations must be 3 or more Error in subroutine "
            "PenDepthNewThick");
  std::vector<double> D6(6);
  EXPECT_EQ(fatal_message([&] { COMPUTENEWDOINLAYERSMAXNPAR(D6, 6, x, 0, K, P); }),
            "The low-resolution mesh has fewer node rows than the DOI layers need Error in subroutine "
            "PenDepthNewThick");
}

}  // namespace
