// Dispersion data sets through the input driver (read, converted from
// wavenumbers, a zero wavenumber stopped by the input's zero check) and through
// the forward response of the model set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "support/job_folder.hpp"
#include "swd/calcfieldsswd.hpp"

namespace {

// Job texts go through put() into a job folder, input() reads them, and the checks then look at
// the global data table and at mod_. So the files must be written before input(), and input() must
// run before a table is read or forward() is called. The model-set test computes 50 models at one
// and at four threads, then recomputes each model alone with dispersion_curve and asks for
// identical values.
class SwdInputTest : public test_support::JobFolderTest {};

// A model of type 4, two layers: Vs, fixed densities, fixed Poisson's ratios,
// thickness, depth prior.
const std::string kLayers = "2 0 0 0\n 200 0.5\n 400 0.5\n1800\n2000\n0.3\n0.3\n 10 -1\n 10 -1\n";
const std::string kModel = "SWD\n1 0\n1 4 a.swd\n10\n" + kLayers;

TEST_F(SwdInputTest, WavenumbersArePhaseVelocitiesAfterTheInput) {
  put("a.swd", "Curve\n0 1 1 !Inp, Out, Inv (0->wavenumber,1->phase vel.)\n5 0.05 0.02 1\n20 0.6 0.02 1\n");
  put("b.swd", "Curve\n1 1 1\n5 350 0.02 1\n");  // phase velocities are kept
  // Both soundings name model 1, so the single layer block in kLayers serves the two files.
  put("job.mod", "SWD\n2 0\n1 4 a.swd\n1 4 b.swd\n10\n" + kLayers);
  input();
  const MDATA::TDAT& dat = MDATA::Dat;
  ASSERT_EQ(dat.NDataT, 3);
  EXPECT_EQ(dat.DataSet[0].DType, MDATA::kDTypeSWD);
  // The first number of a.swd's header line is 0, so its second column is a wavenumber k and
  // becomes 2 pi f / k: 2 pi * 5 / 0.05 = 628.32. Rows count on across the sets, which makes row 3
  // the only datum of b.swd.
  EXPECT_EQ(MEMINV::DataTable(1, 2), 628.3185307179585);
  EXPECT_EQ(MEMINV::DataTable(2, 2), (6.283185307179586 * 20) / 0.6);
  EXPECT_EQ(mod_.SWDLayers[0].Density[1], 2000.0);
  EXPECT_EQ(mod_.SWDLayers[0].Poisson[0], 0.3);
  EXPECT_EQ(MEMINV::DataTable(3, 2), 350.0);
}

TEST_F(SwdInputTest, ZeroWavenumberIsRefusedByTheZeroCheck) {
  put("a.swd", "Curve\n0 1 1\n5 0.05 0.02 1\n8 0 0.02 1\n");
  put("job.mod", kModel);
  // With k = 0 the quotient 2 pi f / k has no finite value, so the run must stop and name the set
  // and the datum within it.
  EXPECT_EQ(fails(),
            "Zero value found in data set       1, data number     2 (% excluded). Zero values are not "
            "allowed!" +
                suffix());
}

class SwdModelSetTest : public test_support::JobFolderTest, public testing::WithParamInterface<int> {};

// 50 three-layer models of one type, each with the same six frequencies: the
// forward response of the set equals the search on each model's own values,
// and is the same at 1 and 4 threads.
TEST_P(SwdModelSetTest, ResponsesAtOneAndFourThreads) {
  const int type = GetParam();
  std::string data = "Curve\n1 1 1\n";
  // The frequencies are deliberately unsorted: the comparison by index below also requires the
  // responses to stay in the order of the file.
  const std::vector<double> freq = {40, 5, 12, 23, 3.5, 60};
  for (double f : freq) data += std::to_string(f) + " 300 0.02 1\n";
  put("a.swd", data);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  constexpr int kModels = 50;
  std::string list, models;
  std::vector<MCALCFIELDSSWD::TSWDMODEL> truth;
  for (int m = 1; m <= kModels; ++m) {
    list += std::to_string(m) + " " + std::to_string(type) + " a.swd\n";
    MCALCFIELDSSWD::TSWDMODEL t;
    for (int i = 0; i < 3; ++i) {
      // Rounding keeps the values exact in the six decimals that std::to_string writes. Vs falls
      // in 150-250, 300-400 and 450-550, so it rises with depth in every model.
      t.Vs.push_back(std::round(150 + 150 * i + 100 * u(rng)));
      t.Rho.push_back(std::round(1700 + 200 * i + 100 * u(rng)));
      t.Poisson.push_back(0.25 + 0.01 * std::round(10 * u(rng)));
    }
    t.H = {std::round(2 + 8 * u(rng)), std::round(5 + 20 * u(rng))};
    models += "3 " + std::to_string(10 * m) + " 0 0\n";
    for (double v : t.Vs) models += " " + std::to_string(v) + " -1 99\n";
    // Type 3 takes densities and Poisson's ratios as parameters, with extra fields on the line;
    // type 4 takes them as bare fixed numbers.
    for (int i = 0; i < 3; ++i)
      models += type == 3 ? " " + std::to_string(t.Rho[i]) + " -1 99\n" : std::to_string(t.Rho[i]) + "\n";
    for (int i = 0; i < 3; ++i)
      models += type == 3 ? " " + std::to_string(t.Poisson[i]) + " -1 99\n"
                          : std::to_string(t.Poisson[i]) + "\n";
    models += " " + std::to_string(t.H[0]) + " -1 99\n " + std::to_string(t.H[1]) + " -1\n -1 -1\n -1 -1\n";
    truth.push_back(t);
  }
  put("job.mod", "SWD\n" + std::to_string(kModels) + " 0\n" + list + "10\n" + models);
  input();
  ASSERT_EQ(MDATA::Dat.NDataT, kModels * 6);

  std::vector<double> x(mod_.ParPrior.begin(), mod_.ParPrior.begin() + mod_.NParT);
  test_support::set_threads(1);
  const std::vector<double> one = forward(x);
  test_support::set_threads(4);
  const std::vector<double> four = forward(x);
  ASSERT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);

  // The values as read (the file's decimal forms).
  for (int m = 0; m < kModels; ++m) {
    // Parameters per model: 3 Vs + 3 densities + 3 ratios + 2 thicknesses = 11 for type 3, 3 + 2 =
    // 5 for type 4. The models lie one after another in x, so model m starts at n * m.
    const int n = type == 3 ? 11 : 5;
    const double* p = x.data() + n * m;
    MCALCFIELDSSWD::TSWDMODEL t{{p[0], p[1], p[2]}, {}, {}, {p[n - 2], p[n - 1]}};
    if (type == 3) {
      t.Rho = {p[3], p[4], p[5]};
      t.Poisson = {p[6], p[7], p[8]};
    } else {
      t.Rho = mod_.SWDLayers[m].Density;
      t.Poisson = mod_.SWDLayers[m].Poisson;
    }
    // These two values differ between random models, so they show that the stride and the offsets
    // picked the right one.
    EXPECT_NEAR(t.Vs[1], truth[m].Vs[1], 1e-9);
    EXPECT_NEAR(t.Poisson[2], truth[m].Poisson[2], 1e-9);
    std::vector<double> resp(freq.size());
    MCALCFIELDSSWD::dispersion_curve(MCALCFIELDSSWD::swd_earth(t, 0, OrgConValues::SWDSearchStep), freq,
                                     std::vector<double>(freq.size(), 1.0), resp);
    for (std::size_t i = 0; i < freq.size(); ++i)
      EXPECT_EQ(one[m * freq.size() + i], resp[i]) << m << " " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(ModelTypes, SwdModelSetTest, testing::Values(3, 4));

}  // namespace
