// Tests of voxel projects, each in a scratch folder of its own: the settings
// at their defaults and the data-set container empty at the start, the voxel
// module data and the container emptied and the working folder restored at
// the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "driver/mconio.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_state.hpp"
#include "driver/test_files.hpp"
#include "model/mdata.hpp"
#include "voxel/mvoxelvariables.hpp"

struct VoxelProjectTest : testing::Test {
  std::filesystem::path dir;
  std::filesystem::path cwd = std::filesystem::current_path();
  void SetUp() override {
    dir = make_scratch_dir("voxel_project");  // one folder per test process
    MPARVELOINC::INITCON();
    MCONIO::INITORGCONVALUES();
    ModelDir = "/work/job/";
    MDATA::Dat = MDATA::TDAT{};
  }
  void TearDown() override {
    namespace MV = MVOXELVARIABLES;
    std::filesystem::current_path(cwd);
    std::filesystem::remove_all(dir);
    MV::VoxelModels.clear();
    MV::MVMesh.clear();
    MV::CVMesh.clear();
    MV::FVMesh.clear();
    MV::VoxelNorms.clear();
    MV::VoxelInterpolations.clear();
    MDATA::Dat = MDATA::TDAT{};
  }
};
