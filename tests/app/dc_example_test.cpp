// The DC examples run end to end: the vertical electrical sounding
// (examples/dc-ves) and the DC/IP sounding (examples/dcip-1d), each earth
// recovered from a uniform start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

TEST(DcSoundingExample, RecoversTheThreeLayers) {
  const fs::path dir = make_scratch_dir("dc_ves_example");
  fs::remove_all(dir);
  copy_example(dir, "dc-ves");
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "job.err");
  expect_falls_to_the_noise(slurp(dir / "job.log"), slurp(dir / "job.ite"));
  // The true model (truemodel.mod): 100, 20 and 500 Ohm m, 8 and 25 m.
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  expect_within_analysis(models[0], {100.0, 20.0, 500.0, 8.0, 25.0});
  fs::remove_all(dir);
}

TEST(DcipSoundingExample, RecoversTheResistivitiesAndChargeabilities) {
  const fs::path dir = make_scratch_dir("dcip_1d_example");
  fs::remove_all(dir);
  copy_example(dir, "dcip-1d");
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "job.err");
  expect_falls_to_the_noise(slurp(dir / "job.log"), slurp(dir / "job.ite"));
  // The true model (truemodel.mod): rho0 100, 20 and 500 Ohm m, M0 20, 200 and
  // 30 mV/V (tau and c held at their true values).
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  expect_within_analysis(models[0], {100.0, 20.0, 500.0, 20.0, 200.0, 30.0});
  fs::remove_all(dir);
}
