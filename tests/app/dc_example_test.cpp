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

namespace {

// Runs example `name` in a scratch folder: exit 0, the misfit falls to the
// noise, and the first parameters of the result lie within three coupled
// analysis values of `truth`.
void expect_recovered(const std::string& name, const std::vector<double>& truth) {
  const fs::path dir = make_scratch_dir(name + "_example");
  fs::remove_all(dir);
  copy_example(dir, name);
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "job.err");
  expect_falls_to_the_noise(slurp(dir / "job.log"), slurp(dir / "job.ite"));
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  expect_within_analysis(models[0], truth);
  fs::remove_all(dir);
}

}  // namespace

// The true model (truemodel.mod): 100, 20 and 500 Ohm m, 8 and 25 m.
TEST(DcSoundingExample, RecoversTheThreeLayers) {
  expect_recovered("dc-ves", {100.0, 20.0, 500.0, 8.0, 25.0});
}

// The true model (truemodel.mod): rho0 100, 20 and 500 Ohm m, M0 20, 200 and 30
// mV/V (tau and c held at their true values).
TEST(DcipSoundingExample, RecoversTheResistivitiesAndChargeabilities) {
  expect_recovered("dcip-1d", {100.0, 20.0, 500.0, 20.0, 200.0, 30.0});
}
