// The device copies of the model set and of the data sets, and when the range
// split makes them.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "offload/mdataoffload.hpp"
#include "offload/mmodeloffload.hpp"
#include "offload/moffload.hpp"
#include "support/fatal_message.hpp"

namespace {

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A model set of `ndata.size()` one-set models (a model with 0 data has no
// set) and a container of their sets; model m has npar[m] parameters, of
// which `fixed[m]` are held by a small prior STD.
struct OffloadSet : testing::Test {
  MMODEL::TMOD mod;

  void build(const std::vector<int>& ndata, const std::vector<int>& npar, const std::vector<int>& fixed) {
    MOFFLOAD::RESETDEVICECOPIES();
    MMODEL::Mod = &mod;
    mod = MMODEL::TMOD{};
    MDATA::Dat = MDATA::TDAT{};
    mod.NModels = static_cast<int>(ndata.size());
    mod.ID.resize(ndata.size());
    int par = 1, set = 0;
    for (std::size_t m = 0; m < ndata.size(); ++m) {
      MTMODID::TMODIDEXTENDED& id = mod.ID[m];
      id.NPar = npar[m];
      id.ParOffset = par;
      for (int p = 0; p < npar[m]; ++p) {
        mod.ParPrior.push_back(10.0 * (p + 1));
        mod.StdPar.push_back(p < fixed[m] ? 0.001 : -1.0);
      }
      par += npar[m];
      if (ndata[m] == 0) continue;
      MDATA::ALLOCATETDAT(MDATA::Dat);
      ++set;
      MDATA::Dat.DataSet[static_cast<std::size_t>(set - 1)].NData = ndata[m];
      MDATA::Dat.SetPar(1, set) = 12.0;
      id.FirstSet = id.LastSet = set;
    }
    mod.NParT = par - 1;
    MDATA::Dat.NDS = set;
  }

  void TearDown() override {
    OrgConValues::NXeonPhis = 0;
    MOFFLOAD::RESETDEVICECOPIES();
    MMODEL::Mod = nullptr;
    MDATA::Dat = MDATA::TDAT{};
  }
};

struct Range {
  int first = 0, last = 0, maxn = 0, thread = 0;
  std::int64_t g0 = 0, g1 = 0;
};

// One call per thread of a device team of `team` threads, as the callers make it.
std::vector<Range> ranges_of_team(int team) {
  std::vector<Range> out(static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team)
  {
    Range r;
    MOFFLOAD::COPYTODEVICEANDGETMODELRANGE(r.first, r.last, r.g0, r.g1, r.maxn, r.thread);
    out[static_cast<std::size_t>(r.thread)] = r;
  }
  MOFFLOAD::WRITETRANSFERLINES(MERROR::LogUnit);
  return out;
}

TEST_F(OffloadSet, DevicesGetTheirBlocksAndCopyOnce) {
  build({20, 0, 20}, {5, 5, 4}, {0, 0, 1});

  // No devices: the whole set, no line, no copy.
  testing::internal::CaptureStdout();
  std::vector<Range> r = ranges_of_team(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r[0].first, 1);
  EXPECT_EQ(r[0].last, 3);
  EXPECT_EQ(r[0].g1, 160);
  EXPECT_EQ(MMODELOFFLOAD::DEVICEMODEL(0), nullptr);

  // One device: one line for device 0 and one copy, then nothing more.
  OrgConValues::NXeonPhis = 1;
  testing::internal::CaptureStdout();
  ranges_of_team(1);
  ranges_of_team(1);
  const std::string one = testing::internal::GetCapturedStdout();
  EXPECT_EQ(one,
            " Transfering data to Xeon Phi #           0 FirstMod,LastMod,NumG           1           3       "
            "  160\n");
  ASSERT_NE(MMODELOFFLOAD::DEVICEMODEL(0), nullptr);
  EXPECT_EQ(MMODELOFFLOAD::DEVICEMODEL(0)->Mod.ID.size(), 3u);
  ASSERT_NE(MDATAOFFLOAD::DEVICEDATA(0), nullptr);
  EXPECT_EQ(MDATAOFFLOAD::DEVICEDATA(0)->Dat.DataSet.size(), 2u);

  // Two devices: entry counts 100, 0 and 60 split as 1..1 and 2..3.
  MOFFLOAD::RESETDEVICECOPIES();
  OrgConValues::NXeonPhis = 2;
  testing::internal::CaptureStdout();
  r = ranges_of_team(2);
  const std::string two = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(two, "Transfering data to Xeon Phi #"), 2);
  EXPECT_EQ(r[0].first, 1);
  EXPECT_EQ(r[0].last, 1);
  EXPECT_EQ(r[0].g0, 1);
  EXPECT_EQ(r[0].g1, 100);
  EXPECT_EQ(r[0].maxn, 20);
  EXPECT_EQ(r[1].first, 2);
  EXPECT_EQ(r[1].last, 3);
  EXPECT_EQ(r[1].g0, 101);
  EXPECT_EQ(r[1].g1, 160);
  EXPECT_EQ(r[1].maxn, 20);
  // Device 1's models 2..3 hold only set 2 (model 2 has none).
  const MDATAOFFLOAD::TDEVICEDAT* d1 = MDATAOFFLOAD::DEVICEDATA(1);
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(d1->FirstSet, 2);
  EXPECT_EQ(d1->Dat.DataSet.size(), 1u);
  EXPECT_EQ(d1->Dat.DataSet[0].NData, 20);
  EXPECT_EQ(MMODELOFFLOAD::DEVICEMODEL(1)->FirstMod, 2);
}

TEST_F(OffloadSet, MoreDevicesThanModelsAreLoweredOnce) {
  for (int team : {2, 4, 6}) {
    build({3, 4, 5, 6}, {2, 2, 2, 2}, {0, 0, 0, 0});
    OrgConValues::NXeonPhis = 6;
    testing::internal::CaptureStdout();
    const std::vector<Range> r = ranges_of_team(std::min(team, 4));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(OrgConValues::NXeonPhis, 4) << team;
    // A team narrower than the device count leaves models to nobody: the
    // callers open the team with min(NXeonPhis, NModels) threads.
    if (team < 4) continue;
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(r[static_cast<std::size_t>(t)].first, t + 1);
      EXPECT_EQ(r[static_cast<std::size_t>(t)].last, t + 1);
      EXPECT_EQ(r[static_cast<std::size_t>(t)].maxn, t + 3);
    }
    EXPECT_EQ(count_of(log, "Transfering data to Xeon Phi #"), 4) << team;
  }
}

TEST_F(OffloadSet, ModelCopyCarriesSinglePrecisionValuesAndTheRangesDescriptors) {
  build({2, 2, 2}, {3, 2, 2}, {0, 0, 0});
  mod.ParPrior = {0.1, -1.0, 100.0, 5.0, 6.0, 7.0, 8.0};
  mod.StdPar = {0.00101, 0.001, -1.0, 0.2, 0.2, 0.2, 0.2};
  mod.ID[1].NExtra = 2;
  mod.ID[1].ExtraPar.resize(2);
  mod.ID[1].ExtraPar[0].Perturbation = 0.02;
  mod.ID[1].ExtraPar[1].SkipAlt = true;
  mod.ID[1].ExtraPar[1].SkipAng = true;
  mod.ID[1].SheetInfo[2] = 7;
  mod.ID[1].ModType = 51;
  mod.ID[1].Description = "not carried";
  MMODELOFFLOAD::MMODELOFFLOADCOPYGLOBALS(2, 3, 5);
  const MMODELOFFLOAD::TDEVICEMOD* c = MMODELOFFLOAD::DEVICEMODEL(5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->FirstMod, 2);
  EXPECT_EQ(c->Mod.NModels, 3);
  EXPECT_EQ(c->Mod.NParT, 7);
  EXPECT_EQ(c->Mod.ParPrior[0], 0.10000000149011612);
  EXPECT_EQ(c->Mod.ParPrior[1], -1.0);
  EXPECT_EQ(c->Mod.ParPrior[2], 100.0);
  EXPECT_EQ(c->Mod.StdPar[0], 0.0010100000072270632);  // still free: at least 0.00101
  EXPECT_GE(c->Mod.StdPar[0], 0.00101);
  ASSERT_EQ(c->Mod.ID.size(), 2u);  // models 2 and 3 only
  const MTMODID::TMODIDEXTENDED& m2 = c->Mod.ID[0];
  EXPECT_EQ(m2.ParOffset, 4);
  EXPECT_EQ(m2.SheetInfo[2], 7);
  EXPECT_EQ(m2.ModType, 51);
  EXPECT_EQ(m2.FirstSet, 2);
  ASSERT_EQ(m2.ExtraPar.size(), 2u);
  EXPECT_EQ(m2.ExtraPar[0].Perturbation, 0.019999999552965164);
  EXPECT_TRUE(m2.ExtraPar[1].SkipAlt && m2.ExtraPar[1].SkipAng);
  EXPECT_EQ(m2.Description, std::string(100, ' '));
  EXPECT_TRUE(c->Mod.ID[1].ExtraPar.empty());  // another NExtra in the same range
}

// Eight sets with the records the device copy carries.
void fill_sets() {
  for (int s = 1; s <= 8; ++s) {
    const std::size_t i = static_cast<std::size_t>(s - 1);
    MDATA::Dat.SetPar(2, s) = 0.1 * s;
    MDATA::Dat.SetModel(1, s) = s;
    MDATA::TWAVESET& w = MDATA::Dat.WaveSet[i];
    w.Wtype = 3;
    w.SRID = s;
    w.NWaves = 1;
    w.Waveforms.resize(1);
    w.Waveforms[0].NSubWaves = 2;
    w.Waveforms[0].T0 = {-1e-3, 0.0};
    w.Waveforms[0].T1 = {0.0, 1e-5};
    w.Waveforms[0].A0 = {0.0, 1.0};
    w.Waveforms[0].A1 = {1.0, 0.0};
    w.Waveforms[0].SplineWork.resize(2);
    w.Waveforms[0].SplineWork[0].RampIdx = {1, 2};
    MDATA::TFILTERSET& f = MDATA::Dat.FilterSet[i];
    f.NFilters = 1;
    f.UseFrontG = s % 2 == 0;
    f.FrontGScale = 0.3;
    f.FrontGTime = {2e-6};
    f.Filters.resize(1);
    f.Filters[0].LowPassFreq = {3e5, 1e6, 2e6};
    f.Filters[0].LowPassParam = {1.0, 0.7, 2.0};
    f.Filters[0].LowPassType = {0, 1, 2};
    f.LPFiltersFG.resize(1);
    f.LPFiltersFG[0].NCutOff = 1;
    f.LPFiltersFG[0].FCutOff = {0.1};
    f.LPFiltersFG[0].FOrder = {1.0};
    f.LPFiltersFG[0].FilterType = {2};
  }
  MDATA::Dat.SetPar(1, 4) = 72.0;  // a polygon loop of three wires
  MDATA::TWIRELOOP& loop = MDATA::Dat.WireLoop[3];
  loop.Wires.assign({4, 3});
  for (int w = 1; w <= 3; ++w)
    for (int c = 1; c <= 4; ++c) loop.Wires(c, w) = 0.1 * (4 * w + c);
  loop.LoopArea = 0.1;
  loop.Geometry[3] = 0.1;
  MDATA::Dat.WireLoop[4] = loop;  // wires of a source type without them stay behind
  MDATA::Dat.GateSet[4].FiniteGates = true;
  MDATA::Dat.GateSet[4].GateOpen.assign(5, 0.1);
  MDATA::Dat.GateSet[4].GateClose.assign(5, 0.2);
  MDATA::Dat.GateSet[4].GateOpenIdx.assign(5, 3);
  MDATA::Dat.GateSet[4].GateCloseIdx.assign(5, 4);
}

TEST_F(OffloadSet, DataCopyHoldsTheRangeInSinglePrecision) {
  build({5, 5, 5, 5, 5, 5, 5, 5}, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0});
  fill_sets();
  MDATA::Dat.NDataT = 40;
  MDATA::Dat.HasTEM = 1;
  testing::internal::CaptureStdout();
  MDATAOFFLOAD::MDATAOFFLOADCOPYGLOBALS(3, 5, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " GateIntegration         500           5\n");
  const MDATAOFFLOAD::TDEVICEDAT* c = MDATAOFFLOAD::DEVICEDATA(2);
  ASSERT_NE(c, nullptr);
  const MDATA::TDAT& d = c->Dat;
  EXPECT_EQ(c->FirstSet, 3);
  EXPECT_EQ(d.NDS, 8);
  EXPECT_EQ(d.NDSAlloc, 8);
  EXPECT_EQ(d.NDataT, 40);
  EXPECT_EQ(d.HasTEM, 1);
  ASSERT_EQ(d.DataSet.size(), 3u);
  ASSERT_EQ(d.SetPar.extent(1), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(d.SetPar(2, k + 1), static_cast<double>(static_cast<float>(0.1 * (k + 3))));
    EXPECT_EQ(d.SetModel(1, k + 1), k + 3);
    EXPECT_EQ(d.WaveSet[static_cast<std::size_t>(k)].SRID, k + 3);
  }
  // Waveform 1 with its ramps, the plans new, the waveform count not carried.
  const MDATA::TWAVESET& w = d.WaveSet[0];
  EXPECT_EQ(w.NWaves, 0);
  ASSERT_EQ(w.Waveforms.size(), 1u);
  EXPECT_EQ(w.Waveforms[0].NSubWaves, 2);
  EXPECT_EQ(w.Waveforms[0].T1[1], static_cast<double>(1e-5f));
  ASSERT_EQ(w.Waveforms[0].SplineWork.size(), 2u);
  EXPECT_TRUE(w.Waveforms[0].SplineWork[0].RampIdx.empty());
  // The polygon loop (set 4) keeps its wires; set 5's stay behind.
  const MDATA::TWIRELOOP& loop = d.WireLoop[1];
  ASSERT_EQ(loop.Wires.extent(1), 3);
  EXPECT_EQ(loop.Wires(4, 3), static_cast<double>(static_cast<float>(0.1 * 16)));
  EXPECT_EQ(loop.LoopArea, 0.10000000149011612);
  EXPECT_EQ(loop.Geometry[3], 0.10000000149011612);
  EXPECT_EQ(d.WireLoop[2].Wires.extent(1), 0);
  EXPECT_EQ(d.WireLoop[2].LoopArea, 0.0);
  // Gates: every set gets NData entries; only set 5's are filled.
  EXPECT_FALSE(d.GateSet[0].FiniteGates);
  EXPECT_EQ(d.GateSet[0].GateOpen, std::vector<double>(5, 0.0));
  EXPECT_TRUE(d.GateSet[2].FiniteGates);
  EXPECT_EQ(d.GateSet[2].GateClose[4], static_cast<double>(0.2f));
  EXPECT_EQ(d.GateSet[2].GateCloseIdx[4], 4);
  // Filter kinds and the front-gate switch unchanged, the scale only with it.
  for (int k = 0; k < 3; ++k) {
    const MDATA::TFILTERSET& f = d.FilterSet[static_cast<std::size_t>(k)];
    EXPECT_EQ(f.Filters[0].LowPassType, (std::vector<std::int16_t>{0, 1, 2}));
    EXPECT_EQ(f.Filters[0].LowPassParam[1], static_cast<double>(0.7f));
    EXPECT_EQ(f.LPFiltersFG[0].FilterType, std::vector<std::int16_t>{2});
    EXPECT_EQ(f.UseFrontG, (k + 3) % 2 == 0);
    EXPECT_EQ(f.FrontGScale, f.UseFrontG ? static_cast<double>(0.3f) : 0.0);
    EXPECT_EQ(f.FrontGTime[0], static_cast<double>(2e-6f));
  }

  // The whole range equals the host after rounding; the host is unchanged.
  MDATAOFFLOAD::MDATAOFFLOADCOPYGLOBALS(1, 8, 0);
  const MDATA::TDAT& all = MDATAOFFLOAD::DEVICEDATA(0)->Dat;
  for (int s = 1; s <= 8; ++s)
    for (int r = 1; r <= MDATA::kNSetPar; ++r)
      ASSERT_EQ(all.SetPar(r, s), static_cast<double>(static_cast<float>(MDATA::Dat.SetPar(r, s))));
  EXPECT_EQ(MDATA::Dat.SetPar(2, 1), 0.1);

  // An empty range: no per-set records, the notice still written.
  testing::internal::CaptureStdout();
  MDATAOFFLOAD::MDATAOFFLOADCOPYGLOBALS(1, 0, 3);
  EXPECT_EQ(count_of(testing::internal::GetCapturedStdout(), "GateIntegration"), 1);
  EXPECT_TRUE(MDATAOFFLOAD::DEVICEDATA(3)->Dat.DataSet.empty());
  EXPECT_EQ(MDATAOFFLOAD::DEVICEDATA(3)->Dat.NDS, 8);
}

TEST_F(OffloadSet, OffloadLimitsEndTheRunNamingTheSet) {
  build({100, 101, 5}, {1, 1, 1}, {0, 0, 0});
  for (int s = 1; s <= 3; ++s) MDATA::Dat.WaveSet[static_cast<std::size_t>(s - 1)].NWaves = 1;
  MDATA::Dat.WaveSet[2].Waveforms.resize(1);
  MDATA::Dat.WaveSet[2].Waveforms[0].NSubWaves = 101;
  for (std::vector<double>* v :
       {&MDATA::Dat.WaveSet[2].Waveforms[0].T0, &MDATA::Dat.WaveSet[2].Waveforms[0].T1,
        &MDATA::Dat.WaveSet[2].Waveforms[0].A0, &MDATA::Dat.WaveSet[2].Waveforms[0].A1})
    v->assign(101, 0.0);
  struct Row {
    int first, last;
    const char* message;
  };
  const Row rows[] = {
      {1, 1, ""},  // 100 data pass
      {1, 2, "FID%NData         101 i=           2"},
      {3, 3, "no subwaves FWaveWNSubWaves(i)         101 i=           3"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(test_support::fatal_message([&] { MDATAOFFLOAD::MDATAOFFLOADCOPYGLOBALS(r.first, r.last, 0); }),
              r.message)
        << r.first << ".." << r.last;

  // A set outside the range with two waveforms stops every copy.
  MDATA::Dat.WaveSet[2].NWaves = 2;
  EXPECT_EQ(test_support::fatal_message([] { MDATAOFFLOAD::MDATAOFFLOADCOPYGLOBALS(1, 1, 0); }),
            "Support for multiple waveforms not implemented in offload mode");
}

}  // namespace
