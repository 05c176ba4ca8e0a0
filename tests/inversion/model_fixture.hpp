// A model set of given model types and layer counts for the inversion tests:
// descriptors filled from the catalogue, parameter offsets one model after the
// other, the settings at their defaults and the throwing fatal handler.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_flags.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "support/fatal_message.hpp"

using test_support::fatal_message;

class ModelSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    saved_mod_ = MMODEL::Mod;
    MMODEL::Mod = &mod_;
  }
  void TearDown() override {
    MMODEL::Mod = saved_mod_;
    SheetModelling = false;
    VoxelMode = false;
  }

  // Models of the given (model type, NLay) pairs; returns the total parameter count.
  int make_models(std::vector<std::pair<int, int>> models) {
    mod_ = MMODEL::TMOD{};
    int next = 1;
    for (auto [type, nlay] : models) {
      MTMODID::TMODIDEXTENDED id;
      EXPECT_TRUE(MTMODID::MTMODIDINIT(id, type));
      id.NLay = nlay;
      id.NPar = id.NExtra + (id.NParSec + 1) * nlay - 1;
      id.ParOffset = next;
      next += id.NPar;
      mod_.ID.push_back(id);
      mod_.XYZ.emplace_back();
    }
    mod_.NModels = static_cast<int>(models.size());
    mod_.NParT = next - 1;
    return mod_.NParT;
  }

  MMODEL::TMOD mod_;

 private:
  MMODEL::TMOD* saved_mod_ = nullptr;
};
