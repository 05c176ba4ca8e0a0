// Transient forward-data files: the driver, the transform conversion, the noise
// and files that read back through the transient data reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/fortran_format.hpp"
#include "driver/string_helpers.hpp"
#include "forward/tem/late_time_rhoa.hpp"
#include "numerics/physical_constants.hpp"
#include "support/log_file.hpp"
#include "theo_data_fixture.hpp"

namespace theo_test {
namespace {

using MDATA::Dat;
using MOUTPUTTHEODATA::INV2OUTTEMDATA;
using MOUTPUTTHEODATA::WRITETHEODATA;
using test_support::fatal_message;

constexpr double kMu0 = phys::kMu0;

// A polygon loop at UTM coordinates with the front gate and finite gates.
const std::string kPolygonFile =
    "Polygon sounding\n72 3\n512300.25 7123400.50 -0.5 512310.75 7123410.25 0\n4 1e4\n"
    "512250 7123350\n512350 7123350\n512350 7123450\n512250 7123450\n3 3 3\n"
    "3 1\n1 -1e-5 0 1 0\n1 1 1.0\n1 1 3e5\n0\n1e-6\n1 1 1e5\n0\n"
    "1e-5 3.2e-4 0.05 1 1 9e-6 1.1e-5\n% removed\n4e-5 -2.2e-5 0.05 1 1 3e-5 5e-5\n";

// A central loop with two ramp waveforms and low-pass cut-offs of all three kinds.
const std::string kCentralFile =
    "Central loop\n12 3\n0 0 0 0 0 0\n40\n3 3 3\n3 1\n"
    "2 -2e-5 -1e-5 0 0.5 -1e-5 0 0.5 0\n1 0\n3 1 3e5 0.5 1e6 -1 2e5\n1 1 3e3\n"
    "1e-5 3.2e-4 0.05 1 1\n2e-5 1.5e-4 0.1 1 1\n";

// The expected values all come from one dB/dt value v: dividing by mu0 gives dH/dt, and
// LATETIMERHOA gives the resistivity rho. Record 24 holds the transform converted from, record 23
// the one converted to, so a row {1, 4, v / kMu0, rho} means dH/dt in, apparent resistivity out.
TEST_F(TheoDataTest, ConversionOfEveryTransformPair) {
  const int n = hand_set(MDATA::kDTypeTEM, "t", {{1, 12}, {2, 50}}, {});
  // The area must match the set made above: record 2 is the loop radius 50, so the circle has pi *
  // 50^2 = pi * 2500.
  const double t = 1e-4, v = 2.5e-9, area = phys::kPi * 2500.0;
  const double rho = MCALCFIELDSTEM::LATETIMERHOA(t, v, area);
  struct Case {
    int inv, out;
    double value, expected;
  };
  const std::vector<Case> cases = {
      {0, 0, v, v},          {0, 2, v, kMu0 * v}, {1, 1, v, v},     {1, 3, v, kMu0 * v},
      {1, 4, v / kMu0, rho}, {2, 0, v, v / kMu0}, {2, 2, v, v},     {3, 1, v, v / kMu0},
      {3, 3, v, v},          {3, 4, v, rho},      {3, 4, -v, rho},  // the sign of a dB/dt value is dropped
      {4, 1, rho, v / kMu0}, {4, 3, rho, v},      {4, 4, rho, rho},
  };
  for (const Case& c : cases) {
    Dat.SetPar(24, n) = c.inv;
    Dat.SetPar(23, n) = c.out;
    // The tolerance is relative because the values are near 1e-9 or smaller; a fixed 1e-12 would
    // hide errors in the mu0 factor.
    EXPECT_NEAR(INV2OUTTEMDATA(n, t, c.value), c.expected, 1e-12 * std::fabs(c.expected)) << c.inv << c.out;
  }
  const std::string negative = "Can not convert negative db/dt or dh/dt values to Rhoa.";
  const std::string refused = "The combination of inversion and output data transform is not supported";
  // The codes are doubles here so that NaN can be tried as a transform; it equals no code and must
  // end in the refusal. A negative value is refused for the pairs 1 to 4, 4 to 1 and 4 to 3,
  // whereas the table above accepts it for 3 to 4.
  const std::vector<std::pair<std::array<double, 3>, std::string>> fails = {
      {{1, 4, -v}, negative}, {{4, 1, -rho}, negative}, {{4, 3, -rho}, negative}, {{0, 3, v}, refused},
      {{0, 1, v}, refused},   {{2, 4, v}, refused},     {{5, 5, v}, refused},     {{NAN, 3, v}, refused},
  };
  for (const auto& [c, msg] : fails) {
    Dat.SetPar(24, n) = c[0];
    Dat.SetPar(23, n) = c[1];
    // A plain local is needed because a structured binding such as c cannot be captured by a
    // lambda before C++20.
    const double value = c[2];
    EXPECT_EQ(fatal_message([&] { INV2OUTTEMDATA(n, t, value); }), msg) << c[0] << c[1];
  }
}

TEST_F(TheoDataTest, LoopAreaBySourceType) {
  // The tolerance is half a unit in the last digit of the reference value.
  EXPECT_NEAR(MCALCFIELDSTEM::LATETIMERHOA_1(1e-3, 100, 1), 5.026548e-13, 5e-20);
  const int n = hand_set(MDATA::kDTypeTEM, "t", {{2, 30}, {3, 20}, {23, 4}, {24, 3}}, {});
  // 777 differs from 30 * 20 = 600 and from pi * 30^2, so an area taken from the wrong place
  // changes the result. Set numbers start at 1 while this vector starts at 0.
  Dat.WireLoop[n - 1].LoopArea = 777.0;
  const double t = 1e-4, v = 1e-9;
  // Type 7 takes the product of records 2 and 3, type 72 the stored polygon area, types 12 and 13
  // a circle with record 2 as radius. Types 123 and 8 are expected to use a unit area.
  const std::vector<std::pair<int, double>> areas = {
      {7, 600.0}, {72, 777.0}, {12, phys::kPi * 900.0}, {13, phys::kPi * 900.0}, {123, 1.0}, {8, 1.0}};
  for (const auto& [stype, area] : areas) {
    Dat.SetPar(1, n) = stype;
    EXPECT_NEAR(INV2OUTTEMDATA(n, t, v), MCALCFIELDSTEM::LATETIMERHOA(t, v, area), 1e-9) << stype;
  }
}

TEST_F(TheoDataTest, OneFilePerSetNamedAfterTheModel) {
  read_tem(kCentralFile, "one.tem");
  read_tem(kCentralFile, "two.tem");
  hand_set(MDATA::kDTypeMT, "MT sounding", {{20, 1}}, {{{10.0, 100.0, 0.05, 0}}});
  hand_set(5, "no writer", {}, {{{1.0, 1.0, 0.1}}});
  std::ofstream(fwr(4)) << "old contents\n";
  WRITETHEODATA();
  // Reading the two files has already logged something. That part is kept as a prefix, so the
  // comparison below covers exactly what the writer adds and in which order.
  std::string expected_log = log().substr(0, log().find("Scratch"));
  for (int s = 1; s <= 4; ++s) {
    // This includes set 4, whose type has no writer: its file is still created and logged, only
    // left empty.
    EXPECT_TRUE(fs::exists(fwr(s)));
    expected_log += "Scratch output file written  : " + fwr(s) + "\n";
  }
  expected_log += "Gaussian dist. noise not added to fwr file(s)\n";
  EXPECT_EQ(log(), expected_log);
  EXPECT_EQ(slurp(fwr(3)),
            "MT sounding\n   1                          !Field polarization, 1->Ex/Hy, 2->Ey/Hx\n"
            " 1.000E+01  1.000E+02 5.00E-02  0\n");
  EXPECT_EQ(slurp(fwr(4)), "");  // a type without a writer leaves no stale file
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos);

  // Without data sets no file line may appear, but the noise summary is still logged once.
  MDATA::Dat.NDS = 0;
  const std::size_t before = log().size();
  WRITETHEODATA();
  EXPECT_EQ(log().substr(before), "Gaussian dist. noise not added to fwr file(s)\n");
}

TEST_F(TheoDataTest, CentralLoopFileLines) {
  read_tem(kCentralFile, "c.tem");
  WRITETHEODATA();
  const std::string filter_comment =
      "     !LP/HP: NCutOff (0->no filter), FOrder(1,NCutOff), FCutOff(1,NCutOff) (Hz) ";
  // The whole text is compared because column positions matter: other tests cut the data value out
  // with substr(11, 13). The front-gate scale 1.000E+00 appears although the input line "1 0"
  // gives none, and only the first filter order is printed as an integer.
  EXPECT_EQ(
      slurp(fwr(1)),
      "Central loop\n"
      "  12   3                      !SourceType, Field Polar (Hx=1....Ez=6)\n"
      "         0.00         0.00         0.00         0.00         0.00         0.00 !Tx X, Y, Z, Rx X, Y, "
      "Z\n"
      "    40.00                     !Tx LoopR\n"
      "   3   3   3                  !Inp/out: Inp, Out, Inv (0->H,1->dH/dt,2->B,3->dB/dt,4->rhoa\n"
      "   3   1                      !WaveFormType: 0->step,1->imp.,3->user def. d/dt, NWaveForms\n"
      "   2 -2.000E-05 -1.000E-05  0.00  0.50 -1.000E-05  0.000E+00  0.50  0.00 "
      "!NSubWaves, T0_1,T1_1,A0_1,A1_1, .. ,T0_n,T1_n,A0_n,A1_n \n"
      "   1   0 1.000E+00            !NFilters (0->no filters at all, else 1,2...) UseFrontG(0->no gate, "
      "1->gate),  FrontGScale scale factor\n"
      "   3   1 3.000E+05 5.000E-01 1.000E+06 -1.000E+00 2.000E+05" +
          filter_comment +
          "\n"
          "   1   1 3.000E+03" +
          filter_comment +
          "\n"
          " 1.000E-05  3.200000E-04 5.00E-02  1  1\n"
          " 2.000E-05  1.500000E-04 1.00E-01  1  1\n");
}

// Every record the reader keeps comes back from the written file.
TEST_F(TheoDataTest, FilesReadBackThroughTheReader) {
  for (const std::string& text : {kPolygonFile, kCentralFile}) {
    SCOPED_TRACE(text.substr(0, text.find('\n')));
    // Starting from an empty Dat makes the original set 1 again in the second pass, so fwr(1) is
    // the file just written from it.
    Dat = MDATA::TDAT{};
    const int a = read_tem(text, "orig.tem");
    WRITETHEODATA();
    // Overwriting is required since the first pass of the loop leaves its back.tem behind.
    fs::copy_file(fwr(1), path("back.tem"), fs::copy_options::overwrite_existing);
    const int b = read_tem(slurp(path("back.tem")), "back.tem");
    for (int r : {1, 2, 3, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24})
      EXPECT_EQ(Dat.SetPar(r, a), Dat.SetPar(r, b)) << r;
    EXPECT_EQ(trimmed(Dat.DataSet[a - 1].Label), trimmed(Dat.DataSet[b - 1].Label));
    const auto &ga = Dat.WireLoop[a - 1], &gb = Dat.WireLoop[b - 1];
    // Exact equality holds only because the input texts have few digits. A cut-off of 3.0001e5
    // would be printed as 3.000E+05 and come back changed.
    EXPECT_EQ(ga.LoopArea, gb.LoopArea);
    // This must be an ASSERT: with unequal sizes the loop below would index past the end of the
    // shorter array.
    ASSERT_EQ(ga.Wires.size(), gb.Wires.size());
    for (std::size_t k = 0; k < ga.Wires.size(); ++k) EXPECT_EQ(ga.Wires.data()[k], gb.Wires.data()[k]);
    const auto &wa = Dat.WaveSet[a - 1], &wb = Dat.WaveSet[b - 1];
    ASSERT_EQ(wa.Waveforms.size(), wb.Waveforms.size());
    for (std::size_t k = 0; k < wa.Waveforms.size(); ++k) {
      EXPECT_EQ(wa.Waveforms[k].T0, wb.Waveforms[k].T0);
      EXPECT_EQ(wa.Waveforms[k].T1, wb.Waveforms[k].T1);
      EXPECT_EQ(wa.Waveforms[k].A0, wb.Waveforms[k].A0);
      EXPECT_EQ(wa.Waveforms[k].A1, wb.Waveforms[k].A1);
    }
    const auto &fa = Dat.FilterSet[a - 1], &fb = Dat.FilterSet[b - 1];
    EXPECT_EQ(fa.NFilters, fb.NFilters);
    EXPECT_EQ(fa.UseFrontG, fb.UseFrontG);
    EXPECT_EQ(fa.FrontGTime, fb.FrontGTime);
    for (std::size_t k = 0; k < fa.Filters.size(); ++k) {
      EXPECT_EQ(fa.Filters[k].LowPassType, fb.Filters[k].LowPassType);
      EXPECT_EQ(fa.Filters[k].LowPassParam, fb.Filters[k].LowPassParam);
      EXPECT_EQ(fa.Filters[k].LowPassFreq, fb.Filters[k].LowPassFreq);
      EXPECT_EQ(fa.Filters[k].HighPassOrder, fb.Filters[k].HighPassOrder);
      EXPECT_EQ(fa.Filters[k].HighPassFreq, fb.Filters[k].HighPassFreq);
    }
    for (std::size_t k = 0; k < fa.LPFiltersFG.size(); ++k)
      EXPECT_EQ(fa.LPFiltersFG[k].FCutOff, fb.LPFiltersFG[k].FCutOff);
    EXPECT_EQ(Dat.GateSet[a - 1].GateOpen, Dat.GateSet[b - 1].GateOpen);
    EXPECT_EQ(Dat.GateSet[a - 1].GateClose, Dat.GateSet[b - 1].GateClose);
    const auto &sa = Dat.DataSet[a - 1], &sb = Dat.DataSet[b - 1];
    ASSERT_EQ(sa.NData, sb.NData);
    // Both sets share one data table, each starting at its own IDataFirst. The comparison allows a
    // few units in the last place.
    for (int k = 0; k < sa.NData; ++k)
      for (int c = 1; c <= 5; ++c)
        EXPECT_DOUBLE_EQ(MEMINV::DataTable(sa.IDataFirst + k, c), MEMINV::DataTable(sb.IDataFirst + k, c))
            << k << c;
  }
}

// Apparent-resistivity output of dB/dt data: the data column holds the
// converted values, the transform line the three codes of the data file.
TEST_F(TheoDataTest, OutputTransformOfTheDataColumn) {
  std::string text = kCentralFile;
  // Only the input and output codes become 4; the inversion stays in dB/dt. The file's numbers are
  // thus read as resistivities, converted for the inversion and converted back on output.
  text.replace(text.find("3 3 3"), 5, "4 4 3");
  const int n = read_tem(text, "r.tem");
  WRITETHEODATA();
  const auto lines = test_support::lines(slurp(fwr(1)));
  EXPECT_EQ(lines[4].substr(0, 12), "   4   4   3");
  const double rho = INV2OUTTEMDATA(n, 1e-5, MEMINV::FwrData[0]);
  // The file ends with its two data rows, so the second last line is the datum at 1e-5. Its time
  // fills columns 0 to 9, and the 13 characters from column 11 hold the value.
  EXPECT_EQ(lines[lines.size() - 2].substr(11, 13), ffmt::ES(rho, 13, 6));
  EXPECT_NEAR(rho, 3.2e-4, 1e-9);  // the file's values, converted in and out again
}

// A stop inside a set keeps that set's old file and the earlier sets, and
// leaves no temporary.
TEST_F(TheoDataTest, StopInsideASetKeepsOldFiles) {
  read_tem(kCentralFile, "one.tem");
  const int b = read_tem(kCentralFile, "two.tem");
  std::ofstream(fwr(2)) << "old\n";
  Dat.SetPar(24, b) = 0;  // H to dB/dt: no conversion
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }),
            "The combination of inversion and output data transform is not supported");
  EXPECT_TRUE(fs::exists(fwr(1)));
  EXPECT_EQ(slurp(fwr(2)), "old\n");
  EXPECT_FALSE(fs::exists(units::staged_name(fwr(2))));
  // The stop must also release the output unit, not just remove the staged file.
  EXPECT_FALSE(units::is_open(11));

  // A file that cannot take the place of its target (here a folder).
  Dat.SetPar(24, b) = 3;
  fs::remove(fwr(2));
  // The folder is given a child so that it is not empty; a plain file cannot replace it, nor can a
  // simple remove clear it.
  fs::create_directories(fs::path(fwr(2)) / "inside");
  EXPECT_EQ(fatal_message([] { WRITETHEODATA(); }), "Error writing forward-data file: " + fwr(2));
  EXPECT_FALSE(fs::exists(units::staged_name(fwr(2))));
}

// The noise: seed from the clock once, continued from set to set, logged by
// every writer that applies it.
TEST_F(TheoDataTest, NoiseSeedAndSummary) {
  read_tem(kCentralFile, "one.tem");
  read_tem(kCentralFile, "two.tem");
  const std::string seed_line =
      "Random generator initialized with IDum :     -1235\n";  // 100 x 12.345 rounded
  struct Case {
    int noise;
    bool seeded;
    const char* summary;
  };
  // Noise is added for the value 1 alone; the case 2 shows that not every nonzero setting switches
  // it on.
  for (const Case& c : {Case{0, false, "Gaussian dist. noise not added to fwr file(s)"},
                        Case{1, true, "Gaussian dist. noise added to fwr file(s)"},
                        Case{2, false, "Gaussian dist. noise not added to fwr file(s)"}}) {
    OrgConValues::AddNoise2Scr = c.noise;
    // Each case starts from a cleared generator, so draws made in an earlier case cannot shift its
    // sequence.
    RESETGASDEV();
    const std::size_t before = log().size();
    WRITETHEODATA();
    const std::string l = log().substr(before);
    EXPECT_EQ(l.find(seed_line) != std::string::npos, c.seeded) << c.noise;
    EXPECT_NE(l.find(std::string(c.summary) + "\n"), std::string::npos) << c.noise;
    const auto one = test_support::lines(slurp(fwr(1))), two = test_support::lines(slurp(fwr(2)));
    if (c.noise == 1) {
      // The first set's values by hand; the second set continues the sequence.
      int idum = -1235;
      RESETGASDEV();
      // GASDEV advances idum, and the two draws run in the order declared, matching the two data
      // rows of the first set. A draw of 1 with uncertainty 0.05 would turn 3.2e-4 into 3.36e-4.
      const double g1 = GASDEV(idum), g2 = GASDEV(idum);
      EXPECT_EQ(one[one.size() - 2].substr(11, 13), ffmt::ES(3.2e-4 * (1.0 + g1 * 0.05), 13, 6));
      EXPECT_EQ(one.back().substr(11, 13), ffmt::ES(1.5e-4 * (1.0 + g2 * 0.1), 13, 6));
      EXPECT_NE(one.back(), two.back());  // two sets in one clock tick differ
      // The second writer logs the state it continues from, in all its digits.
      const std::string state = std::to_string(idum);
      // The seed is right-aligned in ten characters. The size test is needed because 10 -
      // state.size() is unsigned and would wrap for a longer number.
      const std::string second = "Random generator initialized with IDum :" +
                                 std::string(state.size() < 10 ? 10 - state.size() : 0, ' ') + state + "\n";
      EXPECT_NE(l.find(second), std::string::npos);
    } else {
      EXPECT_EQ(one.back(), " 2.000E-05  1.500000E-04 1.00E-01  1  1");
    }
  }
  // A seed of 11 characters widens its field instead of printing asterisks.
  g_clock_seconds = 12345678.9;
  OrgConValues::AddNoise2Scr = 1;
  const std::size_t before = log().size();
  WRITETHEODATA();
  EXPECT_NE(log().substr(before).find("Random generator initialized with IDum :-1234567890\n"),
            std::string::npos)
      << log().substr(before);
}

// Over many data the relative disturbance read from the file is standard normal.
TEST_F(TheoDataTest, NoiseIsStandardNormal) {
  // With 200000 draws the standard error is about 0.0022 for the mean and 0.0032 for the variance,
  // so the limits of 0.01 below leave room for chance; fewer rows would need wider ones.
  constexpr int kN = 200000;
  std::vector<Row> rows(kN, Row{{1e-3, 2.0, 0.1, 1, 1}});
  // Equal output and inversion codes leave the value 2.0 unconverted, so the noise is its only
  // change.
  hand_set(MDATA::kDTypeTEM, "many", {{1, 12}, {2, 40}, {22, 3}, {23, 3}, {24, 3}}, rows);
  OrgConValues::AddNoise2Scr = 1;
  WRITETHEODATA();
  const auto lines = test_support::lines(slurp(fwr(1)));
  // Without this check lines.size() - kN could wrap around in the loop start.
  ASSERT_GT(lines.size(), static_cast<std::size_t>(kN));
  double sum = 0.0, sum2 = 0.0;
  for (std::size_t k = lines.size() - kN; k < lines.size(); ++k) {
    // This undoes value * (1 + g * 0.1): a printed 2.2 gives (1.1 - 1) / 0.1 = 1. Rounding to six
    // decimals shifts x by at most about 2.5e-6.
    const double x = (std::stod(lines[k].substr(10, 14)) / 2.0 - 1.0) / 0.1;
    sum += x;
    sum2 += x * x;
  }
  const double mean = sum / kN;
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(sum2 / kN - mean * mean, 1.0, 0.01);
}

}  // namespace
}  // namespace theo_test
