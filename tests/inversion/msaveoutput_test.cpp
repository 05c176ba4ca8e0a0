// Per-iteration result stores and the analysis and matrix stores.
#include "inversion/msaveoutput.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "driver/run_flags.hpp"
#include "driver/voxel_hooks.hpp"
#include "support/fatal_message.hpp"

namespace {

using test_support::fatal_message;
namespace S = MSAVEOUTPUT;

// The stores are namespace-level state that outlives a test, so they are emptied after each one.
// Without that, a check that needs an empty history, such as the refusal of index 1 in
// BadIndicesAndCounts, would depend on which tests ran before.
struct Stores : ::testing::Test {
  void TearDown() override {
    S::Norms.clear();
    S::MPar = S::FData = S::TDENSESTORE{false, 0, 0, 0, {}};
    S::MCon.reset();
    S::AnaC.reset();
    S::AnaUC.reset();
    S::MCovC = S::MCovUC = S::MRes = S::GLast = S::TDENSESTORE{};
    // A pending request would otherwise fail the first matrix save of a later test.
    S::FailNextMatrixAllocation = false;
    MVOXELVARIABLES::VoxelMode = false;
  }
  // Iteration k: norm Data = k + 1, parameters k, k + 0.5, data 10 k.
  void save(int k) {
    MNORM::TNORM n;
    n.Data = k + 1.0;
    n.NData = 1;
    n.DataSetNorm = {k + 1.0};
    const std::vector<double> par = {double(k), k + 0.5}, fwd = {10.0 * k};
    // The counts 2 and 1 match the lengths of par and fwd; k is the iteration index, starting at
    // 0.
    S::SAVEITERATION(n, par, fwd, 2, 1, k);
  }
};

TEST_F(Stores, IterationHistoryGrowsReplacesAndCuts) {
  save(0);
  save(1);
  save(2);
  ASSERT_EQ(S::Norms.size(), 3u);
  EXPECT_EQ(S::MPar.last(), 2);
  // Rows count from 1 and iterations from 0, so this is the second parameter of iteration 2: 2 +
  // 0.5.
  EXPECT_EQ(S::MPar(2, 2), 2.5);
  save(2);  // the same index again replaces the last entry
  EXPECT_EQ(S::Norms.size(), 3u);
  save(1);  // a smaller index drops the later entries
  ASSERT_EQ(S::Norms.size(), 2u);
  EXPECT_EQ(S::MPar.last(), 1);
  EXPECT_EQ(S::FData.last(), 1);
  EXPECT_EQ(S::MPar(1, 0), 0.0);
  EXPECT_EQ(S::MPar(2, 1), 1.5);
  EXPECT_EQ(S::FData(1, 1), 10.0);
  // save() leaves Total unset; with Data 2 and NData 1 it becomes sqrt(1 * 4 / 1) = 2.
  EXPECT_EQ(S::Norms[1]->Total, 2.0);  // totals recomputed before the copy
  EXPECT_EQ(S::Norms[0]->DataSetNorm, std::vector<double>{1.0});
  save(0);  // index 0 discards the history
  EXPECT_EQ(S::Norms.size(), 1u);
  EXPECT_EQ(S::MPar.last(), 0);
}

TEST_F(Stores, StoredRecordsAreIndependentCopiesOfTheirKind) {
  MNORM::TNORMDCIP n;
  n.DataDC = 2.0;
  n.NDataDC = 1;
  n.NData = 1;
  n.MaxDeviation = 5.0;
  n.DataSetNorm = {1.0};
  S::SAVENORM(n, 0);
  EXPECT_EQ(n.Total, 2.0);  // the caller's record has its totals too
  // Changing the caller's vector after the save shows that the store holds its own elements.
  n.DataSetNorm[0] = 9.0;
  // Norms is read through a pointer to the plain record; the cast gives null if only the base part
  // had been kept.
  const auto* stored = dynamic_cast<const MNORM::TNORMDCIP*>(S::Norms[0].get());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->DataDC, 2.0);
  EXPECT_EQ(stored->TotalDC, 2.0);
  EXPECT_EQ(stored->MaxDeviation, 0.0);  // not kept
  EXPECT_EQ(stored->DataSetNorm, std::vector<double>{1.0});
}

TEST_F(Stores, BadIndicesAndCounts) {
  MNORM::TNORM n;
  const std::vector<double> v = {1, 2};
  EXPECT_EQ(fatal_message([&] { S::SAVENORM(n, 1); }),
            "Fatal Error: Index out of range in subroutine SaveNorm.");
  save(0);
  save(1);
  // Iterations 0 and 1 are held, so 2 would append, while 3 would leave a gap.
  EXPECT_EQ(fatal_message([&] { S::SAVENORM(n, 3); }),
            "Fatal Error: Index out of range in subroutine SaveNorm.");
  EXPECT_EQ(fatal_message([&] { S::SAVENORM(n, -1); }),
            "Fatal Error: Index out of range in subroutine SaveNorm.");
  EXPECT_EQ(fatal_message([&] { S::SAVEMODPAR(v, 2, 3); }),
            "Fatal Error: Index out of range in subroutine SaveModPar.");
  EXPECT_EQ(fatal_message([&] { S::SAVEFDATA(v, 1, 5); }),
            "Fatal Error: Index out of range in subroutine SaveFData.");
  EXPECT_EQ(S::Norms.size(), 2u);  // nothing changed by the refused saves
  // Index 2 is a valid append here, so only the count is wrong: 1 against the 2 parameters per
  // iteration already stored.
  EXPECT_EQ(fatal_message([&] { S::SAVEMODPAR(v, 1, 2); }),
            "Fatal Error: Array dimensions wrong in subroutine SaveModPar.");
  EXPECT_EQ(fatal_message([&] { S::SAVEFDATA(v, 2, 2); }),
            "Fatal Error: Array dimensions wrong in subroutine SaveFData.");
  // Index 0 starts a new history with no earlier count to match, yet a negative count is still
  // refused.
  EXPECT_EQ(fatal_message([&] { S::SAVEMODPAR(v, -1, 0); }),
            "Fatal Error: Array dimensions wrong in subroutine SaveModPar.");
}

TEST_F(Stores, VectorAndMatrixStores) {
  const std::vector<double> v = {1, 2, 3, 4};
  // A count of 0 stores an empty vector, which differs from a store never filled.
  S::SAVEMCON(v, 0);
  ASSERT_TRUE(S::MCon.has_value());
  EXPECT_TRUE(S::MCon->empty());
  // Only the first 3 of the 4 values are taken.
  S::SAVEVARIANCESC(v, 3);
  EXPECT_EQ(*S::AnaC, (std::vector<double>{1, 2, 3}));

  int status = -1;
  S::SAVEG(v, 2, 2, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(S::GLast(2, 1), 2.0);  // column-major
  EXPECT_EQ(S::GLast(1, 2), 3.0);
  // This save succeeds first, so the failed one below must also drop the old matrix and not leave
  // it looking current.
  S::SAVEMCOVC(v, 2, status);
  ASSERT_TRUE(S::MCovC.Allocated);
  S::FailNextMatrixAllocation = true;  // a failed allocation: status, no store
  S::SAVEMCOVC(v, 2, status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(S::MCovC.Allocated);
  S::SAVEMRES(v, 2, status);  // the hook fails one allocation only
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(S::MRes.Allocated);
}

TEST_F(Stores, VoxelModeUpdatesTheModelMeshes) {
  MVOXELVARIABLES::VoxelMode = true;
  EXPECT_EQ(fatal_message([&] { save(0); }),
            "Voxel routine MVOXELUPDATEMODELMESHES is not available in this run.");
  // Static storage lets the hook lambda write to these without a capture.
  static std::vector<double> seen;
  static int flag = -1;
  // TearDown does not restore the hooks, so the test puts them back itself, before its checks.
  const TVOXELHOOKS saved = VoxelHooks;
  VoxelHooks.MVOXELUPDATEMODELMESHES = [](std::span<const double> p, int f) {
    seen.assign(p.begin(), p.end());
    flag = f;
  };
  save(0);
  VoxelHooks = saved;
  EXPECT_EQ(seen, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(S::Norms.size(), 1u);
}

}  // namespace
