// Dispersion data sets through the input driver: read, converted from
// wavenumbers, and a zero wavenumber stopped by the input's zero check.
#include <gtest/gtest.h>

#include <string>

#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "support/job_folder.hpp"

namespace {

class SwdInputTest : public test_support::JobFolderTest {};

// A model of type 4, two layers: Vs, fixed densities, fixed Poisson's ratios,
// thickness, depth prior.
const std::string kLayers = "2 0 0 0\n 200 0.5\n 400 0.5\n1800\n2000\n0.3\n0.3\n 10 -1\n 10 -1\n";
const std::string kModel = "SWD\n1 0\n1 4 a.swd\n10\n" + kLayers;

TEST_F(SwdInputTest, WavenumbersArePhaseVelocitiesAfterTheInput) {
  put("a.swd", "Curve\n0 1 1 !Inp, Out, Inv (0->wavenumber,1->phase vel.)\n5 0.05 0.02 1\n20 0.6 0.02 1\n");
  put("b.swd", "Curve\n1 1 1\n5 350 0.02 1\n");  // phase velocities are kept
  put("job.mod", "SWD\n2 0\n1 4 a.swd\n1 4 b.swd\n10\n" + kLayers);
  input();
  const MDATA::TDAT& dat = MDATA::Dat;
  ASSERT_EQ(dat.NDataT, 3);
  EXPECT_EQ(dat.DataSet[0].DType, MDATA::kDTypeSWD);
  EXPECT_EQ(MEMINV::DataTable(1, 2), 628.3185307179585);
  EXPECT_EQ(MEMINV::DataTable(2, 2), (6.283185307179586 * 20) / 0.6);
  EXPECT_EQ(mod_.SWDLayers[0].Density[1], 2000.0);
  EXPECT_EQ(mod_.SWDLayers[0].Poisson[0], 0.3);
  EXPECT_EQ(MEMINV::DataTable(3, 2), 350.0);
}

TEST_F(SwdInputTest, ZeroWavenumberIsRefusedByTheZeroCheck) {
  put("a.swd", "Curve\n0 1 1\n5 0.05 0.02 1\n8 0 0.02 1\n");
  put("job.mod", kModel);
  EXPECT_EQ(fails(), "Zero value found in data set       1, data number     2 (% excluded). Zero values are not "
                     "allowed!" + suffix());
}

}  // namespace
