// Model sets and data-set containers built by hand for the dispatcher tests, and
// a stand-in for the forward methods that writes values known in advance.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"
#include "driver/voxel_hooks.hpp"
#include "job/mcalcfields.hpp"
#include "job/mcalcfields_passes.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "support/fatal_message.hpp"
#include "support/threads.hpp"

namespace job_test {

using test_support::fatal_message;

struct SetSpec {
  int DType = MDATA::kDTypeFEM;
  int NData = 1;
  int SType = 1;
};

struct ModelSpec {
  std::vector<SetSpec> Sets;
  int NPar = 3;
  int ModType = 11;  // not a legacy type: the model is uploaded
  bool Is2D = false;
};

// Builds Mod and Dat: the models' sets in model order, data following each other
// from position 1 + lead (the first `lead` positions belong to no set); sets of
// model m refer to model m. Model ranges that are given with `orphan` extra sets
// after the last model leave those sets to no model. Parameters of model m are
// 10·m + k (k = 1..NPar) and StdPar alternates 0.5, 0.0001, -1.
struct Records {
  MMODEL::TMOD mod;
  std::vector<double> model;  // parameter vector of all models
  int ndata_total = 0;

  void build(const std::vector<ModelSpec>& models, int lead = 0, int orphan = 0) {
    mod = MMODEL::TMOD{};
    MMODEL::Mod = &mod;
    MDATA::DEALLOCATETDAT(MDATA::Dat);
    MDATA::Dat = MDATA::TDAT{};
    MDATA::TDAT& dat = MDATA::Dat;
    model.clear();
    int pos = 1 + lead;
    int set = 0;
    auto add_set = [&](const SetSpec& s, int m, int mtype) {
      MDATA::ALLOCATETDAT(dat);
      ++set;
      MDATA::TDATASET& d = dat.DataSet[static_cast<std::size_t>(set - 1)];
      d.DType = s.DType;
      d.NData = s.NData;
      d.IDataFirst = pos;
      d.IDataLast = pos + s.NData - 1;
      pos += s.NData;
      dat.SetPar(1, set) = s.SType;
      dat.SetModel(1, set) = m;
      dat.SetModel(2, set) = mtype;
      if (s.DType == MDATA::kDTypeMRS) dat.HasMRS = true;
    };
    for (std::size_t j = 0; j < models.size(); ++j) {
      const int m = static_cast<int>(j) + 1;
      MTMODID::TMODIDEXTENDED id;
      id.ModType = models[j].ModType;
      id.Is2D = models[j].Is2D;
      id.NPar = models[j].NPar;
      id.ParOffset = static_cast<int>(model.size()) + 1;
      id.FirstSet = set + 1;
      for (const SetSpec& s : models[j].Sets) add_set(s, m, id.ModType);
      id.LastSet = set;
      for (int k = 1; k <= id.NPar; ++k) {
        model.push_back(10.0 * m + k);
        const double stds[3] = {0.5, 0.0001, -1.0};
        mod.StdPar.push_back(stds[(model.size() - 1) % 3]);
      }
      mod.ID.push_back(id);
    }
    for (int k = 0; k < orphan; ++k) add_set(SetSpec{}, 1, 11);
    mod.NModels = static_cast<int>(models.size());
    mod.NParT = static_cast<int>(model.size());
    dat.NDS = set;
    dat.NDataT = pos - 1;
    ndata_total = pos - 1;
  }
};

// The value the stand-in method writes for datum k (0-based) of data set i
// under the parameters p: depends on every input so that a misplaced or stale
// value shows.
inline double fake_value(MCALCFIELDS::TMETHOD method, int i, int k, std::span<const double> p) {
  double v = 1000.0 * i + k + 0.25 * static_cast<int>(method);
  for (std::size_t j = 0; j < p.size(); ++j) v += p[j] * (1.0 + 0.001 * static_cast<double>(j));
  return v;
}

// The stand-in method call: one-dimensional sets get fake_value, a section
// writes fake_value of set 1 at every global position.
inline void fake_method(const MCALCFIELDS::detail::TMETHODCALL& c) {
  if (MCALCFIELDS::is_section_method(c.Method)) {
    for (int k = 0; k < c.NData; ++k)
      c.Fwr[static_cast<std::size_t>(k)] = fake_value(c.Method, 0, k, c.Model);
    return;
  }
  for (int k = 0; k < c.NData; ++k)
    c.Fwr[static_cast<std::size_t>(k)] = fake_value(c.Method, c.iSet, k, c.Model);
}

// CALCFIELDS with the stand-in methods.
inline void fake_calcfields(std::span<double> Fwr, std::span<const double> Model, int& NDataFwr, int NPar,
                            int MSet, int FirstSet, int LastSet, int PerturbedPar, int& InitFlag,
                            bool HighAccuracy, bool Approximate, bool FreeTEMWork) {
  MCALCFIELDS::detail::calcfields(Fwr, Model, NDataFwr, NPar, MSet, FirstSet, LastSet, PerturbedPar, InitFlag,
                                  HighAccuracy, Approximate, FreeTEMWork, fake_method);
}

// Resets the flags and settings the dispatcher reads, with the throwing handler
// of the fatal exit and a log file in place of the console.
class DispatcherTest : public ::testing::Test {
 protected:
  static constexpr int kLogUnit = 73;
  std::filesystem::path log_path;

  void SetUp() override {
    MERROR::install_throwing_handler();
    SheetModelling = false;
    MVOXELVARIABLES::VoxelMode = false;
    MCALCFIELDS::SheetPrePass = false;
    OrgConValues::NXeonPhis = 0;
    OrgConValues::MCMCType = 0;
    OrgConValues::FDenseCSLow = 10;
    OrgConValues::FDenseCSHigh = 20;
    log_path = std::filesystem::temp_directory_path() /
               ("job_log_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    units::open(kLogUnit, log_path.string());
    MERROR::LogUnit = kLogUnit;
    test_support::set_threads(1, false, 1);
  }
  void TearDown() override {
    MERROR::LogUnit = units::kConsole;
    units::close(kLogUnit);
    std::filesystem::remove(log_path);
    MERROR::set_test_handler(nullptr);
    test_support::set_threads(1, false, 1);
    OrgConValues::NXeonPhis = 0;
    OrgConValues::MCMCType = 0;
    SheetModelling = false;
    MVOXELVARIABLES::VoxelMode = false;
    VoxelHooks.MVOXELFORWARDRESP = nullptr;
  }
  // The log written so far.
  std::string log_text() {
    units::flush(kLogUnit);
    std::ifstream in(log_path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

}  // namespace job_test
