// A model set of given model types and layer counts for the model and inversion tests:
// descriptors filled from the catalogue, parameter offsets one model after the
// other, the settings at their defaults, and the run log captured in a scratch
// file of the test.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_flags.hpp"
#include "driver/test_files.hpp"
#include "driver/units.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"

using test_support::fatal_message;

// The GNU OpenMP run time is not built with ThreadSanitizer, which then cannot
// see its locks and barriers and reports false races: under ThreadSanitizer the
// OpenMP regions of these tests run on one thread.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kOpenMPOneThreadUnderTSan = true;
#else
inline constexpr bool kOpenMPOneThreadUnderTSan = false;
#endif

// Parameter count of a model of a legacy (fixed-layout) type with N layers.
inline int fixed_npar(int type, int N) {
  switch (type) {
    case 3: return 4 * N - 1;
    case 5: return 2 * N;
    case 6:
    case 51:
    case 52: return 2 * N + 1;
    case 7: return 3 * N;
    case 8: return 2 * N + 4;
    case 10: return 2 * N + 7;
    default: return 2 * N - 1;
  }
}

class ModelSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    saved_threads_ = omp_get_max_threads();
    if (kOpenMPOneThreadUnderTSan) omp_set_num_threads(1);
    saved_mod_ = MMODEL::Mod;
    MMODEL::Mod = &mod_;
    dir_ = make_scratch_dir("inversion");
    units::open(MERROR::kLogFileUnit, (dir_ / "run.log").string());
    MERROR::LogUnit = MERROR::kLogFileUnit;
  }
  void TearDown() override {
    units::close(MERROR::kLogFileUnit);
    MERROR::LogUnit = units::kConsole;
    std::filesystem::remove_all(dir_);
    MMODEL::Mod = saved_mod_;
    omp_set_num_threads(saved_threads_);
    SheetModelling = false;
    MVOXELVARIABLES::VoxelMode = false;
  }

  // Models of the given (model type, NLay) pairs, laid out one after the other
  // (legacy types by their fixed layouts); returns the total parameter count.
  int make_models(std::vector<std::pair<int, int>> models) {
    mod_ = MMODEL::TMOD{};
    int next = 1;
    for (auto [type, nlay] : models) {
      MTMODID::TMODIDEXTENDED id;
      EXPECT_TRUE(MTMODID::MTMODIDINIT(id, type));
      id.NLay = nlay;
      id.NPar = MTMODID::MTMODIDOLDTYPE(type) ? fixed_npar(type, nlay)
                                              : id.NExtra + (id.NParSec + 1) * nlay - 1;
      id.ParOffset = next;
      next += id.NPar;
      mod_.ID.push_back(id);
      mod_.XYZ.emplace_back();
    }
    mod_.NModels = static_cast<int>(models.size());
    mod_.NParT = next - 1;
    return mod_.NParT;
  }

  // The run log written so far (the fatal exit adds its own lines to it).
  std::string log_text() {
    units::flush(MERROR::kLogFileUnit);
    return slurp(dir_ / "run.log");
  }

  MMODEL::TMOD mod_;

 private:
  std::filesystem::path dir_;
  int saved_threads_ = 1;
  MMODEL::TMOD* saved_mod_ = nullptr;
};
