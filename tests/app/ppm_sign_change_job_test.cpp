// Coil-pair ppm data inverted in the linear data space (LogData = 1), through
// the executable: a datum's deviation there is its relative STD times its
// value, so a series that changes sign has data near zero whose weight can
// reject every step. Such a series is said once, on the console and in the log,
// at reading; series of one sign (also negative ones) are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

// Ground pair (".fem"): horizontal coplanar coils 40 m apart, data lines of
// frequency, datum, STD, data type, filter, TxID, RxType.
std::string fem_file(const std::string& data) { return "HCP pair\n0 0 -1 40 0 -1\n0 0\n0 0\n0\n" + data; }
// Airborne pair (".hem"): 7.9 m apart, 30 m up; data lines of frequency,
// datum, STD, separation, data type, source type, receiver type.
std::string hem_file(const std::string& data) { return "Bird\n0 0 -30 7.9 0 -30\n" + data; }

// Both parts change sign; the quadrature's datum at 8 kHz is the one nearest
// zero against its series.
const std::string kFemBothChange =
    "7000 1.6894E+05 0.03 5 0 3 3\n7000 2.2388E+04 0.03 6 0 3 3\n"
    "8000 1.7103E+05 0.03 5 0 3 3\n8000 1.2180E+03 0.03 6 0 3 3\n"
    "8500 -2.1125E+05 0.03 5 0 3 3\n8500 -1.0851E+04 0.03 6 0 3 3\n"
    "20000 -7.4463E+05 0.03 5 0 3 3\n20000 -5.5053E+05 0.03 6 0 3 3\n";
const std::string kFemPositive =
    "700 5.7927E+02 0.03 5 0 3 3\n700 5.8893E+03 0.03 6 0 3 3\n"
    "7000 1.6894E+05 0.03 5 0 3 3\n7000 2.2388E+04 0.03 6 0 3 3\n";
// Coplanar data positive, coaxial data negative: two series of one sign each.
const std::string kHemTwoSigns =
    "400 11.8 0.03 7.9 5 3 3\n1800 107 0.03 7.9 5 3 3\n8200 691 0.03 7.9 5 3 3\n"
    "400 -2.87 0.03 7.9 5 1 1\n1800 -29.7 0.03 7.9 5 1 1\n8200 -168 0.03 7.9 5 1 1\n";
// The in-phase of one coil pair: listed out of frequency order.
const std::string kHemInPhaseChange =
    "8200 691 0.03 7.9 5 3 3\n400 -0.4 0.03 7.9 5 3 3\n1800 107 0.03 7.9 5 3 3\n"
    "8200 723 0.03 7.9 6 3 3\n400 91.9 0.03 7.9 6 3 3\n1800 327 0.03 7.9 6 3 3\n";

constexpr char kTag[] = "WARNING: LogData = 1 (linear data space)";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PpmSignChangeJob, LinearDataSpaceSaysASignChangeOnce) {
  const std::string remedy =
      "). A datum's deviation is its STD times its value, so the data near the change (";
  const std::string tail =
      " Hz) outweigh the others and can reject every step of the inversion: remove them (% before the "
      "line) or raise their STD; data of one sign fit in the log data space (LogData = 0).";
  struct Case {
    const char* name;
    const char* ext;
    std::string file;
    int log_data;
    int output_gen;    // 0: the log is the console, where the line stands once too
    std::string said;  // the series, the change and its datum nearer zero; empty: nothing said
  };
  const Case cases[] = {
      {"fem_both", "fem", fem_file(kFemBothChange), 1, 1,
       "quadrature ppm data (data type 6) of data set 1 change sign between 8000 and 8500 Hz (data file: |"
       "1218 ppm at 8000"},
      {"fem_positive", "fem", fem_file(kFemPositive), 1, 1, ""},
      {"hem_two_signs", "hem", hem_file(kHemTwoSigns), 1, 1, ""},
      {"hem_inphase", "hem", hem_file(kHemInPhaseChange), 1, 0,
       "in-phase ppm data (data type 5) of data set 1 change sign between 400 and 1800 Hz (data file: |"
       "-0.4 ppm at 400"},
      // The log data space takes positive data only and says nothing of them.
      {"fem_positive_log", "fem", fem_file(kFemPositive), 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = make_scratch_dir(std::string("ppm_sign_") + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string data = std::string("d.") + c.ext;
    std::ofstream(dir / data) << c.file;
    std::ofstream(dir / "job.mod") << "Coil pair\n1 0\n1 1 " << data
                                   << "\n1\n2 0 0 0\n 50 -1\n 50 -1\n 5 -1\n -1 -1\n";
    std::ofstream(dir / "job.con") << "[TerrasondSettings]\nLogData = " << c.log_data
                                   << "\nOutputGen = " << c.output_gen << "\n";
    ASSERT_EQ(run_job(dir, "job.mod job.con"), 0) << slurp(dir / "stdout.txt");
    const std::string console = slurp(dir / "stdout.txt");
    const std::string log = c.output_gen == 1 ? slurp(dir / "job.log") : console;
    if (c.said.empty()) {
      EXPECT_EQ(count(console, kTag), 0u) << console;
      EXPECT_EQ(count(log, kTag), 0u);
    } else {
      const std::size_t bar = c.said.find('|');
      const std::string line = std::string(kTag) + ", and the " + c.said.substr(0, bar) +
                               (dir / data).string() + remedy + c.said.substr(bar + 1) + tail + "\n";
      EXPECT_EQ(count(console, line), 1u) << console;
      EXPECT_EQ(count(console, kTag), 1u);
      if (c.output_gen == 1) {
        EXPECT_EQ(count(log, line), 1u);
        EXPECT_EQ(count(log, kTag), 1u);
      }
    }
    fs::remove_all(dir);
  }
}

}  // namespace
