// Log/linear transforms, parameter bounds and elevation-referenced altitudes.
#include "inversion/eminv_transforms.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/voxel_hooks.hpp"
#include "model/mdata.hpp"
#include "model/model_fixture.hpp"

namespace {

using Transforms = ModelSetTest;

// End of the sign-change line, shared by the expected texts below. Each test puts the percentage
// in front of it, so only that field varies between cases.
const char* const kSignTail = "%)! Data changed of sign before log conversion.\n";

// LogNeg 0 takes the log of the absolute value, so -1 gives ln 1 = 0 and -3 gives ln 3. Two of the
// four values are negative, hence 50.00 in a single line for the whole vector.
TEST_F(Transforms, LogWithSignChangeWarnsOncePerCall) {
  std::vector<double> v = {-1, 2, -3, 4};
  int loglin = 0, logneg = 0;
  LOGEXP(v, loglin, 0, logneg);
  EXPECT_EQ(v, (std::vector<double>{0.0, std::log(2.0), std::log(3.0), std::log(4.0)}));
  EXPECT_EQ(log_text(), std::string("-> WARNING: negative forward data (50.00") + kSignTail);

  // The share printed: capped at 99.99, always five positions wide.
  struct Case {
    int n, negatives;
    const char* field;
  };
  // 3 of 3 would be 100.00, which needs six positions, so the cap prints 99.99. 1 of 200 is 0.50
  // and gets a leading blank to fill five.
  for (const Case c : {Case{3, 3, "99.99"}, Case{8, 1, "12.50"}, Case{200, 1, " 0.50"}}) {
    std::vector<double> w(c.n, 1.0);
    for (int i = 0; i < c.negatives; ++i) w[i] = -1.0;
    // The log grows through the whole test, so its length is taken before the call and only the
    // text added after it is compared.
    const std::size_t before = log_text().size();
    LOGEXP(w, loglin, 0, logneg);
    EXPECT_EQ(log_text().substr(before),
              std::string("-> WARNING: negative forward data (") + c.field + kSignTail);
  }
}

TEST_F(Transforms, ZerosNegativesAndTheOtherPolicies) {
  for (int logneg : {0, 1, 2}) {  // 0 becomes ln(1e-20f) under every policy, never counted
    std::vector<double> v = {0.0, 1.0};
    int loglin = 0;
    LOGEXP(v, loglin, 0, logneg);
    EXPECT_NEAR(v[0], -46.05170189, 1e-8);
    // The floor is a single-precision constant widened to double. The log of the double 1e-20 may
    // differ in its last bits, so the exact comparison needs the same float literal.
    EXPECT_EQ(v[0], std::log(double(1.0e-20f)));
    EXPECT_EQ(loglin, 0);
  }
  EXPECT_EQ(log_text(), "");

  // LogNeg 2 with a negative value: the vector stays linear and the run is asked
  // to switch to linear data space; a second call then does nothing.
  std::vector<double> v = {5.0, -1.0, 2.0, 3.0};
  // A copy, because LOGEXP works in place and the test must show that not even the positive values
  // were converted before the switch.
  const std::vector<double> orig = v;
  int loglin = 0, logneg = 2;
  LOGEXP(v, loglin, 0, logneg);
  EXPECT_EQ(v, orig);
  EXPECT_EQ(logneg, -1);
  EXPECT_EQ(loglin, 1);
  EXPECT_EQ(log_text(), "-> WARNING: negative forward data (25.00%)! LogLin automatically switched to 1.\n");
  // The first call left loglin at 1 and logneg at -1, and LOGEXP takes both by reference. These
  // changed flags make the repeat leave the vector alone, although it still holds -1.0.
  LOGEXP(v, loglin, 0, logneg);
  EXPECT_EQ(v, orig);

  // LogNeg 2 without negatives is LogNeg 1.
  std::vector<double> a = {0.5, 7.0, 0.0}, b = a;
  // Separate flags for the two calls, since LOGEXP can rewrite them. The zero in the vector is
  // floored and not counted as negative, so n2 must still be 2 afterwards.
  int l1 = 0, l2 = 0, n1 = 1, n2 = 2;
  LOGEXP(a, l1, 0, n1);
  LOGEXP(b, l2, 0, n2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(n2, 2);

  // Another LogNeg, a linear flag, or an empty vector: nothing changes.
  for (auto [ll, ln] : {std::pair{0, 3}, std::pair{0, -1}, std::pair{1, 0}}) {
    // A negative value is included on purpose: under LogNeg 0, 1 or 2 with a log flag it would be
    // converted, trigger the switch or stop the run, so an unchanged vector shows that the call
    // did nothing.
    std::vector<double> w = {-2.0, 3.0};
    LOGEXP(w, ll, 0, ln);
    EXPECT_EQ(w, (std::vector<double>{-2.0, 3.0}));
  }
  std::vector<double> empty;
  int l0 = 0, g0 = 0;
  LOGEXP(empty, l0, 0, g0);
  EXPECT_EQ(log_text().find("WARNING", 100), std::string::npos);
}

TEST_F(Transforms, ExponentialAndFailures) {
  // Mode 1 goes back from log to linear. Exponents are limited to the range -300 to 300, so 400
  // gives exp(300) and -400 gives exp(-300), while ln 3 comes back as 3 within rounding.
  std::vector<double> v = {400.0, std::log(3.0), -400.0};
  int loglin = 0, logneg = 1;
  LOGEXP(v, loglin, 1, logneg);
  EXPECT_EQ(v[0], std::exp(300.0));
  EXPECT_NEAR(v[1], 3.0, 1e-15);
  EXPECT_EQ(v[2], std::exp(-300.0));

  // LogNeg 1 does not accept negative data. The -1.0 has already become ln 1 = 0 when the run
  // stops, so a caller that catches the error can't go on using the vector as linear data.
  std::vector<double> w = {2.0, -1.0, 0.5};
  EXPECT_EQ(fatal_message([&] { LOGEXP(w, loglin, 0, logneg); }),
            "Can not take log to negative data. Change log/lin settings on Terrasond.con. Fatal ERROR in "
            "subroutine LogExp.");
  EXPECT_EQ(w[1], 0.0);  // transformed in full before the stop
  // The linear flag would make a valid call return without work. Mode 2 is still rejected, so the
  // mode is checked whatever the flag says.
  int lin = 1;
  EXPECT_EQ(fatal_message([&] { LOGEXP(w, lin, 2, logneg); }),
            "Wrong setting of Mode. Fatal ERROR in subroutine LogExp.");
}

TEST_F(Transforms, SameBitsAtOneAndEightThreads) {
  if (kOpenMPOneThreadUnderTSan)
    GTEST_SKIP() << "OpenMP regions with threads are not checked under ThreadSanitizer";
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 10.0);
  // The length is not a multiple of eight (8 * 12500 + 3), so the threads can't all get equal
  // shares. About one value in eleven is negative, and the zero set below brings in the floor as
  // well.
  std::vector<double> base(100003);
  for (double& x : base) x = u(rng);
  base[17] = 0.0;
  std::vector<std::vector<double>> out;
  std::vector<std::string> logs;
  for (int threads : {1, 8}) {
    omp_set_num_threads(threads);
    std::vector<double> v = base;
    int loglin = 0, logneg = 0;
    const std::size_t before = log_text().size();
    LOGEXP(v, loglin, 0, logneg);
    // The way back runs on the result of the first call, so both directions contribute to the bits
    // compared.
    LOGEXP(v, loglin, 1, logneg);
    out.push_back(v);
    logs.push_back(log_text().substr(before));
  }
  // Compared as bytes, which is stricter than ==: it would also tell 0.0 from -0.0. The log texts
  // must agree too, as they carry the share of negatives counted over the threads.
  EXPECT_EQ(std::memcmp(out[0].data(), out[1].data(), out[0].size() * sizeof(double)), 0);
  EXPECT_EQ(logs[0], logs[1]);
  // Two empty logs would also be equal, so this makes sure that a percentage was really printed.
  EXPECT_NE(logs[0].find("("), std::string::npos);
}

TEST_F(Transforms, VoxelModeGoesToTheVoxelEngine) {
  MVOXELVARIABLES::VoxelMode = true;
  std::vector<double> v = {1.0, 2.0};
  int loglin = 1, logneg = 0;
  // No voxel engine is installed at this point, so both entry points end in the fatal message of
  // the routine they would have called.
  EXPECT_EQ(fatal_message([&] { LOGEXP(v, loglin, 0, logneg); }),
            "Voxel routine MVOXELLOGEXP is not available in this run.");
  EXPECT_EQ(fatal_message([&] { CHECKPARBOUNDS(v); }),
            "Voxel routine MVOXELCHECKPARBOUNDS is not available in this run.");
  const TVOXELHOOKS saved = VoxelHooks;
  VoxelHooks.MVOXELLOGEXP = [](std::span<double> x, int mode, int& neg) {
    x[0] = mode;
    neg = 7;
  };
  LOGEXP(v, loglin, 1, logneg);  // the LogLin flag is not consulted
  EXPECT_EQ(v[0], 1.0);
  // The 7 can only come from the hook, so it shows both that the hook ran and that its third
  // argument is the caller's own logneg.
  EXPECT_EQ(logneg, 7);
  VoxelHooks = saved;
}

// Models whose data sets carry their model types (the bounds take the type of
// a model's data sets).
struct Bounds : ModelSetTest {
  // Gives model i+1 one data set of its own: entry 1 of SetModel is the model number, entry 2 its
  // type. The table is emptied first, so a second call replaces the earlier sets instead of adding
  // to them.
  void set_data_types(const std::vector<int>& types) {
    MDATA::Dat = MDATA::TDAT{};
    for (std::size_t i = 0; i < types.size(); ++i) {
      MDATA::ALLOCATETDAT(MDATA::Dat);
      MDATA::Dat.SetModel(1, static_cast<int>(i) + 1) = static_cast<int>(i) + 1;
      MDATA::Dat.SetModel(2, static_cast<int>(i) + 1) = types[i];
    }
    MDATA::Dat.NDS = static_cast<int>(types.size());
  }
  void TearDown() override {
    MDATA::Dat = MDATA::TDAT{};
    ModelSetTest::TearDown();
  }
};

TEST_F(Bounds, LegacyTypesAndTheirLines) {
  namespace O = OrgConValues;
  O::MinRes = 0.1;
  O::MaxRes = 1e5;
  O::MinThick = 0.5;
  O::MaxThick = 1000.0;
  make_models({{1, 2}, {7, 2}});
  set_data_types({1, 7});
  // model 1: rho 0.05, 10; thk 2000 | model 2: alt, rho 1, 1e6, eps 1e9, 0.001, thk 0.1
  std::vector<double> m = {0.05, 10, 2000, 1e6, 1, 1e6, 1e9, 0.001, 0.1};
  // The altitude 1e6 and the permittivities 1e9 and 0.001 lie far outside the limits set above and
  // still pass unchanged: for these types only resistivities and thicknesses are bounded. 1e5
  // needs nine characters in a field of eight, hence the asterisks in its line.
  CHECKPARBOUNDS(m);
  EXPECT_EQ(m, (std::vector<double>{0.1, 10, 1000, 1e6, 1, 1e5, 1e9, 0.001, 0.5}));
  EXPECT_EQ(log_text(),
            "   Res. forced to     0.10  MSet#        1 L#    1\n"
            "   Thk. forced to  1000.00  MSet#        1 L#    1\n"
            "   Res. forced to ********  MSet#        2 L#    2\n"
            "   Thk. forced to     0.50  MSet#        2 L#    1\n");

  // Lower bound above the upper bound: two lines; NaN passes silently.
  O::MinRes = 5.0;
  O::MaxRes = 2.0;
  make_models({{1, 1}});
  set_data_types({1});
  std::vector<double> one = {1.0};
  const std::size_t before = log_text().size();
  // The lower bound is applied first: 1.0 is raised to 5, then 5 exceeds the maximum and becomes
  // 2. The upper bound therefore wins, and each step writes its line.
  CHECKPARBOUNDS(one);
  EXPECT_EQ(one[0], 2.0);
  EXPECT_EQ(log_text().substr(before),
            "   Res. forced to     5.00  MSet#        1 L#    1\n"
            "   Res. forced to     2.00  MSet#        1 L#    1\n");
  // Any ordered comparison with NaN is false, so neither bound takes effect.
  std::vector<double> nan = {std::nan("")};
  CHECKPARBOUNDS(nan);
  EXPECT_TRUE(std::isnan(nan[0]));
}

TEST_F(Bounds, SurfaceWaveAndDescriptorTypes) {
  namespace O = OrgConValues;
  O::MinVel = 100;
  O::MaxVel = 5000;
  O::MinDens = 1;
  O::MaxDens = 3;
  O::MinPois = 0.1;
  O::MaxPois = 0.45;
  O::MinThick = 1;
  O::MaxThick = 100;
  make_models({{3, 2}, {501, 2}});
  set_data_types({3, 501});
  const MTMODID::TMODIDEXTENDED& d = mod_.ID[1];
  // The vector below reads ExtraPar[0], so the test must stop here if the descriptor has no extra
  // parameter.
  ASSERT_EQ(d.NExtra, 1);
  // type 3: vel 50, 6000; dens 0.5, 2; pois 0.5, 0.2; thk 200 | 501: alt, rho, rho, thk
  std::vector<double> m = {
      50, 6000, 0.5, 2, 0.5, 0.2, 200, d.ExtraPar[0].MaxValue * 2, d.LayPar[0].MinValue / 2, 1.0, 0.0};
  // Model 1 fills positions 0 to 6 (two velocities, two densities, two Poisson's ratios, one
  // thickness) and model 2 positions 7 to 10. Altitude and resistivity of type 501 take their
  // limits from its descriptor, but its thickness 0.0 is raised to the global MinThick.
  CHECKPARBOUNDS(m);
  EXPECT_EQ(m[0], 100);
  EXPECT_EQ(m[1], 5000);
  EXPECT_EQ(m[2], 1);
  EXPECT_EQ(m[4], 0.45);
  EXPECT_EQ(m[6], 100);
  EXPECT_EQ(m[7], d.ExtraPar[0].MaxValue);
  EXPECT_EQ(m[8], d.LayPar[0].MinValue);
  EXPECT_EQ(m[10], 1);
  const std::string log = log_text();
  EXPECT_NE(log.find("   Vel. forced to   100.00  MSet#        1 L#    1\n"), std::string::npos);
  EXPECT_NE(log.find("   Dens. forced to     1.00  MSet#        1 L#    1\n"), std::string::npos);
  EXPECT_NE(log.find("   Poi. forced to     0.45  MSet#        1 L#    1\n"), std::string::npos);
  // An extra parameter belongs to no layer, so its line ends after the model number. Its name is
  // set to six characters, while the layer parameter's name below is used as it is.
  const std::string extra = "   " + ffmt::A(MTMODID::MTMODIDEXTRAPARSHORTNAME(d, 1), 6) + " forced to " +
                            ffmt::F(d.ExtraPar[0].MaxValue, 8, 2) + "  MSet#        2\n";
  EXPECT_NE(log.find(extra), std::string::npos);
  const std::string layer = "   " + MTMODID::MTMODIDPARSHORTNAME(d, 1) + " forced to " +
                            ffmt::F(d.LayPar[0].MinValue, 8, 2) + "  MSet#        2 L#    1\n";
  EXPECT_NE(log.find(layer), std::string::npos);
  EXPECT_NE(log.find("   Thk. forced to     1.00  MSet#        2 L#    1\n"), std::string::npos);

  // The new table holds a set for model 1 only. The type that selects the bounds is read from the
  // data sets, so model 2 can't be checked and the run stops.
  set_data_types({3});  // model 2 without a data set
  EXPECT_NE(fatal_message([&] { CHECKPARBOUNDS(m); }).find("No data set associated with model #    2"),
            std::string::npos);
}

TEST_F(Bounds, AltitudesReferencedToTheLowestModel) {
  make_models({{5, 2}, {1, 2}, {51, 1}});
  mod_.XYZ[0].ZAboveBottom = 12.5;
  mod_.XYZ[1].ZAboveBottom = 3.0;
  mod_.XYZ[2].ZAboveBottom = 0.0;
  std::vector<double> m = {30, 10, 20, 5, 100, 200, 7, 40, 1.0, 50};
  const std::vector<double> orig = m;
  // Mode 1 adds ZAboveBottom to the altitude, 30 + 12.5 = 42.5. Model 2 has an offset of 3 but no
  // altitude, so its first parameter must stay at 100. Mode 0 subtracts the offset again, and
  // another mode changes nothing.
  ALTCONSTRAINTS(m, 1);
  EXPECT_EQ(m[0], 42.5);  // altitude of type 5
  EXPECT_EQ(m[4], 100);   // the resistivity of a ground model does not move
  EXPECT_EQ(m[7], 40);    // lowest model: offset 0
  ALTCONSTRAINTS(m, 0);
  EXPECT_EQ(m, orig);
  ALTCONSTRAINTS(m, 2);
  EXPECT_EQ(m, orig);
}

}  // namespace
