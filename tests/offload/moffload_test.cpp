/*
 * Checks how models are divided among device threads and which block of Jacobian entries each
 * thread's models fill. The first test passes counts and thread directly; the second goes through
 * the global model set, data sets and device count, with the thread taken from the OpenMP team.
 * Those globals outlive a test, so the second one resets them.
 */
#include "offload/moffload.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace {

TEST(ModelRange, SplitOverDeviceThreads) {
  struct Row {
    int nmod, ndev, thread, first, last;
  };
  // Ten models over three devices give 1..3, 4..6 and 7..10: the last thread takes the remainder.
  // A thread past the devices gets the empty range 11..10.
  const Row rows[] = {
      {10, 0, 0, 1, 10}, {10, 1, 0, 1, 10}, {10, 2, 0, 1, 5},   {10, 2, 1, 6, 10}, {10, 3, 0, 1, 3},
      {10, 3, 1, 4, 6},  {10, 3, 2, 7, 10}, {10, 3, 3, 11, 10}, {2, 5, 1, 2, 2},   {1, 3, 0, 1, 1},
      {0, 0, 0, 1, 0},   {0, 3, 0, 1, 0},   {3, 3, 2, 3, 3},
  };
  for (const Row& r : rows) {
    const MOFFLOAD::TMODELRANGE g = MOFFLOAD::model_range(r.nmod, r.ndev, r.thread);
    EXPECT_EQ(g.FirstMod, r.first) << r.nmod << " " << r.ndev << " " << r.thread;
    EXPECT_EQ(g.LastMod, r.last) << r.nmod << " " << r.ndev << " " << r.thread;
  }
}

TEST(ModelRange, JacobianBlocksAndLargestModel) {
  // Three models: data counts 2, 0 and 5; a parameter is held fixed only with
  // a StdPar strictly between 0 and 0.00101 (0 is free).
  MOFFLOAD::RESETDEVICECOPIES();
  MMODEL::TMOD mod;
  MMODEL::Mod = &mod;
  MDATA::Dat = MDATA::TDAT{};
  const int ndata[] = {2, 5};
  for (int s = 1; s <= 2; ++s) {
    MDATA::ALLOCATETDAT(MDATA::Dat);
    MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)].NData = ndata[s - 1];
  }
  // The first value lies on the exclusive bound and stays free, so only 0.001 is fixed.
  mod.StdPar = {0.00101, 0.001, -1.0, 0.0, 0.2, 5.0, 0.0};
  mod.ID.resize(3);
  mod.ID[0].NPar = 3;  // 2 free
  mod.ID[0].ParOffset = 1;
  mod.ID[0].FirstSet = mod.ID[0].LastSet = 1;
  mod.ID[1].NPar = 2;  // 2 free, no sets
  mod.ID[1].ParOffset = 4;
  mod.ID[2].NPar = 2;  // 2 free
  mod.ID[2].ParOffset = 6;
  mod.ID[2].FirstSet = mod.ID[2].LastSet = 2;
  mod.NModels = 3;
  int first, last, maxn, thread;
  std::int64_t g0, g1;
  OrgConValues::NXeonPhis = 0;
  MOFFLOAD::COPYTODEVICEANDGETMODELRANGE(first, last, g0, g1, maxn, thread);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(g0, 1);
  EXPECT_EQ(g1, 2 * 2 + 0 + 5 * 2);
  EXPECT_EQ(maxn, 5);
  EXPECT_EQ(thread, 0);
  OrgConValues::NXeonPhis = 2;  // thread 0 of two: model 1 only
  MOFFLOAD::COPYTODEVICEANDGETMODELRANGE(first, last, g0, g1, maxn, thread);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(g1, 4);
  EXPECT_EQ(maxn, 2);
#pragma omp parallel num_threads(2)
  {
    int f, l, mx, t;
    std::int64_t a, b;
    MOFFLOAD::COPYTODEVICEANDGETMODELRANGE(f, l, a, b, mx, t);
    if (t == 1) {
      EXPECT_EQ(f, 2);
      EXPECT_EQ(l, 3);
      // Model 1 fills entries 1..4; model 2 has no data and adds none, so model 3's ten entries
      // end at 14.
      EXPECT_EQ(a, 5);
      EXPECT_EQ(b, 14);
      EXPECT_EQ(mx, 5);
    }
  }
  OrgConValues::NXeonPhis = 0;
  MOFFLOAD::RESETDEVICECOPIES();
  // The global points at the local mod, which dies with this test.
  MMODEL::Mod = nullptr;
}

}  // namespace
