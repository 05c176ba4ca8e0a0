// The pattern of the spectral IP Jacobian of a section and the one parameter
// layout that every section Jacobian requires.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "electrical/dc_sets.hpp"
#include "electrical/mip2djacobian.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"
#include "support/fatal_message.hpp"

namespace {

namespace J2 = MIP2DJACOBIAN;

// `n` models of type 121 with two layers (four parameters each and one
// thickness: 9 per model), no prior deviations; spectral IP sets of `rows`
// data on the models `on`.
class SipPattern : public ::testing::Test {
 protected:
  void SetUp() override {
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    saved_ = MMODEL::Mod;
    MMODEL::Mod = &mod_;
  }
  void TearDown() override {
    MMODEL::Mod = saved_;
    MDATA::Dat = MDATA::TDAT{};
    J2::mIPNCloseModels = 0;
    MSMAT::SMATDESTROY(G_);
  }
  void section(int n, const std::vector<int>& on, int rows) {
    mod_ = MMODEL::TMOD{};
    for (int m = 1; m <= n; ++m) {
      MTMODID::TMODIDEXTENDED id;
      ASSERT_TRUE(MTMODID::MTMODIDINIT(id, 121));
      id.NLay = 2;
      id.NPar = 9;
      id.ParOffset = 9 * (m - 1) + 1;
      mod_.ID.push_back(id);
    }
    mod_.NModels = n;
    mod_.StdPar.assign(static_cast<std::size_t>(9 * n), -1.0);
    dc_sets::reset();
    for (int u : on) {
      const int s = dc_sets::add(22, 0,
                                 std::vector<dc_sets::TROW>(static_cast<std::size_t>(rows), dc_sets::TROW{}));
      MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)].DType = MDATA::kDTypeSIP;
      MDATA::Dat.SetModel(1, s) = u;
    }
  }
  // The pattern; the 0-based columns of every row.
  std::vector<std::vector<int>> pattern() {
    MSMAT::SMATCREATE(G_, std::max(MDATA::Dat.NDataT, 1), 9 * mod_.NModels, "G");
    J2::INIT2DSIPJACOB(G_);
    EXPECT_TRUE(G_.IsFinalized);
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(G_.nRows));
    for (int r = 0; r < G_.nRows; ++r)
      for (int p = G_.RowIdx[static_cast<std::size_t>(r)]; p < G_.RowIdx[static_cast<std::size_t>(r) + 1];
           ++p) {
        rows[static_cast<std::size_t>(r)].push_back(G_.ColIdx[static_cast<std::size_t>(p)]);
        EXPECT_EQ(G_.Values[static_cast<std::size_t>(p)], 0.0);
      }
    return rows;
  }
  static std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int c = first; c <= last; ++c) v.push_back(c);
    return v;
  }

  MMODEL::TMOD mod_;
  MMODEL::TMOD* saved_ = nullptr;
  MSMAT::TSPARSEMATCONTAINER G_;
};

TEST_F(SipPattern, ModelsWithinTheNeighbourCount) {
  struct Case {
    int n, N;
    std::vector<int> on;
    std::vector<std::vector<int>> cols;  // per set
  } cases[] = {
      {3, 0, {2}, {range(9, 17)}},
      {5, 2, {1, 5}, {range(0, 26), range(18, 44)}},
      {5, 1, {3}, {range(9, 35)}},
  };
  for (const Case& c : cases) {
    section(c.n, c.on, 2);
    J2::mIPNCloseModels = c.N;
    const std::vector<std::vector<int>> rows = pattern();
    std::int64_t nnz = 0;
    for (std::size_t s = 0; s < c.on.size(); ++s)
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[2 * s + static_cast<std::size_t>(i)], c.cols[s]) << c.n << " " << c.N << " " << s;
        nnz += static_cast<std::int64_t>(c.cols[s].size());
      }
    EXPECT_EQ(G_.nnz, nnz);
    MSMAT::SMATDESTROY(G_);
  }
}

// Held parameters (prior deviation strictly between 0 and 0.00101) lose their
// column; the last layer has no thickness column.
TEST_F(SipPattern, HeldParametersAndTheLastLayer) {
  section(1, {1}, 3);
  // Offsets: type p of layer l at (p - 1) 2 + l, the thickness of layer 1 at 9.
  mod_.StdPar = {0.001, 0.0, -1.0, 0.00101, 0.0005, 1.0, 1.0, 1.0, 0.001};
  J2::mIPNCloseModels = 0;
  const std::vector<std::vector<int>> rows = pattern();
  for (const auto& r : rows) EXPECT_EQ(r, (std::vector<int>{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(G_.nnz, 18);
  MSMAT::SMATDESTROY(G_);
  mod_.StdPar.assign(9, -1.0);
  const std::vector<std::vector<int>> all = pattern();
  // Layer 1: four parameters and its thickness; layer 2: four parameters.
  EXPECT_EQ(all[0], range(0, 8));
}

TEST_F(SipPattern, NoDataSetsAndMixedLayouts) {
  section(2, {}, 0);
  const std::vector<std::vector<int>> rows = pattern();
  // An empty fill is finalised with the zero diagonal of the container.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], std::vector<int>{0});
  MSMAT::SMATDESTROY(G_);

  section(2, {1}, 1);
  mod_.ID[1].NLay = 3;
  MSMAT::SMATCREATE(G_, 1, 18, "G");
  EXPECT_EQ(
      test_support::fatal_message([&] { J2::INIT2DSIPJACOB(G_); }),
      "Model 2 differs from model 1 in its layers or parameters per layer; a 2D section needs one layout. "
      "Error in subroutine Init2DSIPJacob");
  mod_.ID[1].NLay = 2;
  mod_.ID[0].NExtra = 1;
  EXPECT_EQ(
      test_support::fatal_message([&] { J2::section_layout("Init2DSIPJacob"); }),
      "Model 1 has extra parameters, which a 2D section cannot have. Error in subroutine Init2DSIPJacob");
}

}  // namespace
