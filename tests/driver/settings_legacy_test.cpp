// Configuration file formats: detection, the legacy positional reader and the
// check of the settings.
#include <cmath>

#include "driver/orgconvalues.hpp"
#include "driver/readconfile.hpp"
#include "settings_fixture.hpp"

namespace {

namespace O = OrgConValues;

struct ConfigurationFile : SettingsTest {
  std::vector<std::string> legacy = lines_of(std::filesystem::path(TEST_DATA_DIR) / "legacy15.con");

  // Writes `lines` as a configuration file and makes it the one in use.
  void use(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text;
    for (const auto& l : lines) text += l + eol;
    ConFile = write_file("run.con", text).string();
  }
  void use_text(const std::string& text) { ConFile = write_file("run.con", text).string(); }
  std::string suffix() const { return " Configuration file: " + ConFile; }
  void TearDown() override {
    ConFile.clear();
    SettingsTest::TearDown();
  }
};

TEST_F(ConfigurationFile, FormatDetection) {
  struct Case {
    std::string text;
    int ncpus;  // NCPUs after reading: 5 when the key = value reader saw the line
  } cases[] = {
      {"[TerrasondSettings]\nNCPUs = 5\n", 5},
      {"[TerrasondSettings] any text\nNCPUs = 5\n", 5},
      {"[TerrasondSettings]AndMore\nNCPUs = 5\n", 5},
      {"\n\n   [TerrasondSettings]\r\nNCPUs = 5\r\n", 5},
      {"Some title\n20\nNCPUs = 5\n", 5},
      {"Title, with comma\n  20  version\n% comment\nNCPUs=5\n", 5},
  };
  for (const auto& c : cases) {
    use_text(c.text);
    READCONFILE();
    EXPECT_EQ(O::NCPUs, c.ncpus) << c.text;
    EXPECT_EQ(int_at(1), c.ncpus) << c.text;
  }
}

TEST_F(ConfigurationFile, Failures) {
  const std::string version_message =
      "If the first confile line is not equal to [TerrasondSettings], the second line must contain the "
      "confile "
      "version. In this case, only versions 15 and 20 are allowed (for backward compatibility)";
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "Error reading line #    1"},
      {"\n  \n", "Error reading line #    1"},
      {"[terrasondsettings]\n20\nNCPUs = 2\n", ""},  // case-sensitive header: a title
      {"Title\n21\n", version_message},
      {"Title\n15.0\n", version_message},
      {"Title\n", version_message},
      {"[TerrasondSettings]\nNCPU = 1\n", "Error reading parameter ncpu in confile. No such parameter"},
  };
  for (const auto& c : cases) {
    use_text(c.text);
    const std::string expect = c.message.empty()                                    ? "<no error>"
                               : c.message.rfind("Error reading parameter", 0) == 0 ? c.message
                                                                                    : c.message + suffix();
    EXPECT_EQ(fatal_message([] { READCONFILE(); }), expect) << c.text;
  }
  ConFile = (dir / "missing.con").string();
  EXPECT_EQ(fatal_message([] { READCONFILE(); }), "Unable to open .con file" + suffix());

  // A long file name is cut with the message at 256 characters.
  ConFile = (dir / (std::string(240, 'n') + ".con")).string();
  std::ofstream(ConFile) << "Title\n99\n";
  const std::string msg = fatal_message([] { READCONFILE(); });
  EXPECT_EQ(msg, (version_message + suffix()).substr(0, 256));
}

TEST_F(ConfigurationFile, LegacyVersion15) {
  use(legacy, "\r\n");  // written on another system
  READCONFILE();
  // Plain variables.
  EXPECT_EQ(O::Version, 15);
  EXPECT_EQ(O::OutputGen, 1);
  EXPECT_EQ(O::OutputLog, 1);
  EXPECT_EQ(O::MinApriori, 1e40);
  EXPECT_DOUBLE_EQ(O::MaxStep, std::log(2.0));
  EXPECT_DOUBLE_EQ(O::MinStep, std::log(1.2));
  EXPECT_DOUBLE_EQ(O::StepUp, std::log(1.25));
  EXPECT_DOUBLE_EQ(O::StepDown, std::log(3.0));
  EXPECT_EQ(O::NStepUp, 3);
  EXPECT_EQ(O::ReUseG, 0);
  EXPECT_EQ(O::DampInit, 4000.0);
  EXPECT_EQ(O::NMaxDamp, 15);
  EXPECT_EQ(O::FDenseCSLow, 11);
  EXPECT_EQ(O::FDenseCSHigh, 15);
  EXPECT_EQ(O::FDenseJLow, 7);
  EXPECT_EQ(O::FDenseJHigh, 11);
  EXPECT_EQ(O::LogData, 1);
  EXPECT_EQ(O::AltRef, 1);
  EXPECT_EQ(O::MaxThick, 400.0);
  EXPECT_EQ(O::NIteAng, 6);
  EXPECT_EQ(O::SWDSearchStep, 3e-5);
  EXPECT_EQ(O::EndFull, 1);
  EXPECT_EQ(O::DOIAbsHigh, 1.6);
  EXPECT_EQ(O::DOIAbsLow, 0.8);
  EXPECT_EQ(O::DOIRelHigh, 0.06);
  EXPECT_EQ(O::DOIRelLow, 0.03);
  // Set whatever the file says, and settings outside the table at their defaults.
  EXPECT_EQ(O::EndMinStep, 0);
  EXPECT_EQ(O::RelSubsetNormChange, 100.0);
  EXPECT_EQ(O::NCPUs, 1);
  EXPECT_EQ(O::CalcAnalysis, 1);
  EXPECT_EQ(O::SigRefFAI.size(), 8u);

  // The echo shows the values in use: the factors as read, the version read.
  const auto lines = echo();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("Version                  =           15  %Con file version"));
  EXPECT_TRUE(has(
      "MaxStep                  =   2.0000E+00  %Maximum allowed parameter change factor at 1st iteration"));
  EXPECT_TRUE(
      has("EndMinStep               =            0  %1 -> Always end with Minimum step size, 0 -> don't"));
  EXPECT_TRUE(
      has("DOIRelLow                =   3.0000E-02  %Low relative threshold for DOI calculations (Deep)"));
}

TEST_F(ConfigurationFile, LegacyLineErrors) {
  auto with = [&](int line, const std::string& text) {
    auto l = legacy;
    l[static_cast<std::size_t>(line - 1)] = text;
    return l;
  };
  const std::string log_stop = "Error reading line #    5";
  struct Case {
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {std::vector<std::string>(legacy.begin(), legacy.end() - 1), "Error reading line #   67"},
      {std::vector<std::string>(legacy.begin(), legacy.begin() + 2), "Error reading line #    3"},
      {with(4, "2"), log_stop},
      {with(5, "-1"), log_stop},
      {with(7, "big"), "Error reading line #    7"},
      {with(12, "3.5"), "Error reading line #   12"},
      {with(53, "abc"), "Error reading line #   53"},
  };
  for (const auto& c : cases) {
    use(c.lines);
    EXPECT_EQ(fatal_message([] { READCONFILE(); }), c.message + suffix()) << c.message;
  }
}

TEST_F(ConfigurationFile, LegacyValuesContinueOnTheNextLine) {
  // Line 25 with one value takes the second from line 26; every later read is
  // one line late, so the file needs a 68th line.
  auto l = legacy;
  l[24] = "11";
  l[25] = "15";
  l.insert(l.begin() + 26, "7 11");
  use(l);
  READCONFILE();
  EXPECT_EQ(O::FDenseCSLow, 11);
  EXPECT_EQ(O::FDenseCSHigh, 15);
  EXPECT_EQ(O::FDenseJLow, 7);
  EXPECT_EQ(O::DOIRelLow, 0.03);
}

// A null item or one after "/" keeps the value in force (defaults 10 and 14);
// a repeat fills both items and the next line is still line 26.
TEST_F(ConfigurationFile, LegacyNullsKeepTheValueInForce) {
  struct Case {
    std::string line25;
    int low, high;
  } cases[] = {
      {"11 /", 11, 14},
      {"/", 10, 14},
      {",12", 10, 12},
      {"11,,", 11, 14},
      {"2*", 10, 14},
      {"2*11", 11, 11},
      {"2*11  FDenseCSLow FDenseCSHigh", 11, 11},
      {"2*11 /", 11, 11},
  };
  for (const auto& c : cases) {
    auto l = legacy;
    l[24] = c.line25;
    use(l);
    READCONFILE();
    EXPECT_EQ(O::FDenseCSLow, c.low) << c.line25;
    EXPECT_EQ(O::FDenseCSHigh, c.high) << c.line25;
    EXPECT_EQ(int_at(33), c.low) << c.line25;
    EXPECT_EQ(int_at(34), c.high) << c.line25;
    EXPECT_EQ(O::FDenseJLow, 7) << c.line25;
  }
}

// A directory is no configuration file: it cannot be opened as one.
TEST_F(ConfigurationFile, DirectoryIsNotOpened) {
  ConFile = dir.string();
  EXPECT_EQ(fatal_message([] { READCONFILE(); }), "Unable to open .con file" + suffix());
}

// A legacy value outside a setting's limits is ignored in the plain variable as
// in the registry (ReUseG and Broyden are 0 or 1).
TEST_F(ConfigurationFile, LegacyValueOutsideLimits) {
  auto l = legacy;
  l[14] = "2       ReUseG";
  l[54] = "5       Broyden";
  use(l);
  READCONFILE();
  EXPECT_EQ(O::ReUseG, 1);
  EXPECT_EQ(int_at(18), 1);
  EXPECT_EQ(O::Broyden, 0);
  EXPECT_EQ(int_at(184), 0);
}

TEST_F(ConfigurationFile, CheckLogModel) {
  for (const char* value : {"1", "-3"}) {
    use_text(std::string("[TerrasondSettings]\nLogModel = ") + value + "\n");
    READCONFILE();
    EXPECT_EQ(fatal_message([] { CHECKCONFILE(); }),
              "Logarithmic parameters are required. Check LogM setting." + suffix());
  }
  auto l = legacy;
  l[27] = "1";
  use(l);
  READCONFILE();
  EXPECT_EQ(fatal_message([] { CHECKCONFILE(); }),
            "Logarithmic parameters are required. Check LogM setting." + suffix());
  use_text("[TerrasondSettings]\n");
  READCONFILE();
  EXPECT_EQ(fatal_message([] { CHECKCONFILE(); }), "<no error>");
}

}  // namespace
