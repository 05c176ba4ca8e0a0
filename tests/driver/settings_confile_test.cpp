// Key = value configuration files, the settings echo and the name look-ups.
#include <algorithm>

#include "settings_fixture.hpp"

namespace {

using ConFile20 = SettingsTest;

// The whole file is compared with a stored copy first; the checks after it state the layout rules
// one by one, so they still hold the writer to them if the stored copy is renewed.
TEST_F(ConFile20, DefaultFileLayout) {
  const auto lines = echo(MCONIO::kDefaultConFile);
  EXPECT_EQ(lines, lines_of(std::filesystem::path(TEST_DATA_DIR) / "defaultconfile.con"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], " [TerrasondSettings]");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " %General");
  EXPECT_EQ(lines[3], "Version                  =           21  %Con file version");

  std::vector<std::string> headings, settings;
  // The loop starts at 1 because the section line has no line before it to compare. Headings start
  // with " %" and settings with their name in the first column, which is how the two are told
  // apart.
  for (std::size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].rfind(" %", 0) == 0) {
      EXPECT_EQ(lines[k - 1], "") << "before " << lines[k];
      headings.push_back(lines[k].substr(2));
    } else if (!lines[k].empty()) {
      settings.push_back(lines[k]);
    }
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"General", "IO", "Inversion", "ModelLinLog", "DOI", "Damping",
                                      "Parameter", "Forward", "FAI", "2DDCIP", "SWD", "MRS", "2DHEM",
                                      "3DTEMSolver", "Voxel", "MCMC", "BFGS", "AdvancedParallelization"}));
  EXPECT_EQ(settings.size(), 187u);
  // One section line, a blank line and a heading for each of 18 groups, and 187 settings make 224
  // lines.
  EXPECT_EQ(lines.size(), 1u + 2u * 18u + 187u);

  // Names are padded to 25 columns, so a name is followed by a blank, or directly by "=" when it
  // fills them all, as Sigma2ndSurf/Sigma1stSurf does. Matching the bare name would confuse NCPUs
  // with NCPUsLow.
  auto line_of = [&](const std::string& name) {
    auto it = std::find_if(settings.begin(), settings.end(), [&](const std::string& s) {
      return s.rfind(name + " ", 0) == 0 || s.rfind(name + "=", 0) == 0;
    });
    return it == settings.end() ? std::string("<missing>") : *it;
  };
  EXPECT_EQ(
      line_of("MaxStep"),
      "MaxStep                  =   3.0000E+00  %Maximum allowed parameter change factor at 1st iteration");
  EXPECT_EQ(line_of("MinApriori"),
            "MinApriori               =   1.0000E+60  %Minimum apriori STD on any parameter");
  EXPECT_EQ(line_of("Sigma2ndSurf/Sigma1stSurf"),
            "Sigma2ndSurf/Sigma1stSurf=   4.2000E-02  %Proportionality between real and imaginary surface "
            "conductivity at peak frequency (BIC/TBIC/CABIC/CATBIC IP models, dimless)");
  EXPECT_EQ(line_of("SigRefFAI"),
            "SigRefFAI                =   1.0000E-01  1.0000E+00  1.0000E+01  1.0000E+02  1.0000E+03"
            "  2.0000E+03  5.0000E+03  1.0000E+04  %Reference resistivities");
  // After "= " each value takes 12 columns, integers as well as reals, and the values of an array
  // follow each other on the same line.
  EXPECT_EQ(line_of("ChangedNorm"),
            "ChangedNorm              =            0           0  %Norm indexes to be changed, (:,1)=old, "
            "(:,2)=new, for each NChangedNorms");
  EXPECT_EQ(line_of("cFAI"), "cFAI                     =   7.5000E-01  %");
  EXPECT_EQ(
      line_of("NCPUOuter"),
      "NCPUOuter                =          -99  %Number of CPUs to use in outer parallelization, if set to 0 "
      "or negative numbers, it get set automatically in InitOpenMP");
  // The reader still accepts the two NCPUInner names, as LineForms shows, but the echo must not
  // write them.
  for (const char* obsolete : {"NCPUInner", "NCPUInnerLow", "Sigma1stSurf/Sigma2ndSurf"})
    EXPECT_EQ(line_of(obsolete), "<missing>");

  // Inversion: position order (NCPUs first, IRLSType last); the parallelisation
  // group closes the file with positions 2 to 9.
  const auto inv = std::find(lines.begin(), lines.end(), " %Inversion");
  // The lines after the heading are reached through inv, so the test has to stop here if it was
  // not found.
  ASSERT_NE(inv, lines.end());
  EXPECT_EQ(inv[1].substr(0, 6), "NCPUs ");
  EXPECT_EQ(inv[29].substr(0, 9), "IRLSType ");
  EXPECT_EQ(inv[30], "");
  const std::string last[] = {"AffinityMode", "UseNested", "NCPUOuter", "NUMAdistribute",
                              "NXeonPhis",    "NCPUXeon",  "NCPUsLow",  "StartThread"};
  // Counting back from the end also fixes that no blank line follows the last setting.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(lines[lines.size() - 8 + k].substr(0, last[k].size()), last[k]);
}

// The two echoes are compared as text because the file holds only five significant digits.
// -1.2345e-7 has exactly five, so it can also be compared as a number.
TEST_F(ConFile20, ReadingTheEchoBackChangesNothing) {
  // Non-default values (arrays with another length among them) survive the
  // round trip to the five significant digits written.
  read_text(
      "MaxStep = 2.5\nNCPUs = 12\nSigRefFAI = 1 2 3\nChangedNorm = 1 2 3 4\nBFGSLinesearchTau=0.25\n"
      "DampInit = -1.2345e-7\n");
  const auto before = echo("a.con");
  const auto p = dir / "a.con";
  // With the defaults back in place, the second echo can match the first only if the values really
  // came from the file.
  MPARVELOINC::INITCON();
  std::ifstream in(p);
  std::string header;
  // The section line is taken off here, but the default file below is handed over with it; the
  // reader must cope with both.
  std::getline(in, header);
  MCONIO::READCONFILE20(in);
  EXPECT_EQ(echo("b.con"), before);
  EXPECT_EQ(real_at(23), -1.2345e-7);
  EXPECT_EQ(at(107).size(), 3);
  EXPECT_EQ(at(149).size(), 1);

  // The default file read over changed settings restores every default.
  MPARVELOINC::INITCON();
  const auto defaults = echo(MCONIO::kDefaultConFile);
  // There is no INITCON after this read, so the default file itself has to undo the changes,
  // including growing SigRefFAI from 3 values back to 8.
  read_text("MaxStep = 2.5\nSigRefFAI = 1 2 3\n");
  std::ifstream din(dir / MCONIO::kDefaultConFile);
  MCONIO::READCONFILE20(din);
  EXPECT_EQ(echo("c.con"), defaults);
}

TEST_F(ConFile20, LineForms) {
  struct Case {
    std::string text;
    int ncpus;
  } cases[] = {
      {"NCPUs=4", 4},
      {"NCPUs = 4", 4},
      {"     ncpus = 4   % four threads", 4},
      {"\tNCPUs\t=\t4\r", 4},                 // tabs and a carriage return
      {"NCPUS = 4 % x\r\nNCPUs = 6\r\n", 6},  // the last line wins
      {"% comment\n\n   \n[AnySection]\n%NCPUs = 9\n", 1},
      {"NCPUInner = not a number\nNCPUInnerLow=\n", 1},  // obsolete names are ignored
  };
  for (const auto& c : cases) {
    // Rows that set nothing expect the default of 1; without the reset they would see the 6 left
    // by the row before them.
    MPARVELOINC::INITCON();
    read_text(c.text);
    EXPECT_EQ(int_at(1), c.ncpus) << c.text;
  }
  // A value outside the limits leaves the setting unchanged, silently.
  read_text("UseNested = 2\nMaxTemp = 100.0\n");
  EXPECT_EQ(int_at(3), 0);
  EXPECT_EQ(real_at(174), 100.0);
  // An empty input changes nothing.
  read_text("");
  EXPECT_EQ(real_at(174), 100.0);
}

// Messages give the name in lower case, and the offending line with tabs turned into blanks and
// its ends trimmed. A name must match in full, so NCPU is unknown although NCPUs exists. For the
// 300-character key the fixed text takes 87 characters, which leaves 169 of the key in a message
// of 256.
TEST_F(ConFile20, Failures) {
  const std::string wrong = "Error reading parameter ncpus in confile. Wrong number of inputs!";
  const std::string long_key(300, 'k');
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"NCPUs = 4 8", wrong},
      {"NCPUs = T", wrong},
      {"NCPUs =", wrong},
      {"NCPUs =    % nothing", wrong},
      {"NCPUs = 2.5", wrong},
      {"MaxStep = abc", "Error reading parameter maxstep in confile. Wrong number of inputs!"},
      {"NCPU = 4", "Error reading parameter ncpu in confile. No such parameter"},
      {"  MinRes 1",
       "Error reading confile. Encountered non-commented line without setting assignment. Line=MinRes 1"},
      {"NCPUs = 2\n\tMinRes\t1\r",
       "Error reading confile. Encountered non-commented line without setting assignment. Line=MinRes 1"},
      // A line is read whole (the 8 lies beyond column 256); a message is cut at 256.
      {"NCPUs = 4" + std::string(247, ' ') + "8", wrong},
      {long_key + " 1",
       ("Error reading confile. Encountered non-commented line without setting assignment. Line=" + long_key)
           .substr(0, 256)},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_message([&] { read_text(c.text); }), c.message) << c.text;
}

// The array takes its length from the latest line read, here 3, then 4, then 1, with no reset
// between. The form 4*2.0 is a repeat count and gives four values of 2.
TEST_F(ConFile20, ArrayLengthFollowsTheFile) {
  read_text("SigRefFAI = 5 6 7");
  EXPECT_EQ(at(107).size(), 3);
  std::vector<double> v;
  MCONIO::RETURNCONVALUE_ARRAY("sigreffai", v);
  EXPECT_EQ(v, (std::vector<double>{5, 6, 7}));
  read_text("SigRefFAI = 4*2.0");
  MCONIO::RETURNCONVALUE_ARRAY("SigRefFAI", v);
  EXPECT_EQ(v, (std::vector<double>{2, 2, 2, 2}));
  read_text("SigRefFAI = 9");
  EXPECT_EQ(at(107).size(), 1);
  const auto lines = echo();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "SigRefFAI                =   9.0000E+00  %Reference resistivities"),
            lines.end());
  // Integer arrays take integers only.
  EXPECT_EQ(fatal_message([&] { read_text("ExcludedNorm = 1 2.5"); }),
            "Error reading parameter excludednorm in confile. Wrong number of inputs!");
}

// The echo writes every value of an array on one line; reading it back keeps them all.
TEST_F(ConFile20, LongArrayEchoReadsBack) {
  // The values run from 1001 to 30030, at most five digits each, so the echo writes them without
  // rounding and they can be compared exactly.
  std::string values;
  for (int k = 1; k <= 30; ++k) values += " " + std::to_string(k * 1000 + k);
  read_text("SigRefFAI =" + values);
  const auto before = echo("a.con");
  MPARVELOINC::INITCON();
  std::ifstream in(dir / "a.con");
  MCONIO::READCONFILE20(in);
  std::vector<double> v;
  MCONIO::RETURNCONVALUE_ARRAY("SigRefFAI", v);
  // The loop below indexes v up to 29, so a shorter array must end the test here.
  ASSERT_EQ(v.size(), 30u);
  for (int k = 1; k <= 30; ++k) EXPECT_EQ(v[k - 1], k * 1000 + k);
  EXPECT_EQ(echo("b.con"), before);
}

// Look-ups ignore case and trailing blanks. An unknown name is passed over silently in both
// directions: setting it does nothing, and reading it leaves the caller's variable as it was,
// which the 77 shows.
TEST_F(ConFile20, LookUpsByName) {
  double tol = 0;
  MCONIO::RETURNCONVALUE("BFGSTolModel  ", tol);
  EXPECT_EQ(tol, 1e-4);
  std::vector<double> tau;
  MCONIO::RETURNCONVALUE_ARRAY("BFGSLinesearchtau", tau);
  EXPECT_EQ(tau, (std::vector<double>{3.0, 0.1, 0.5}));

  MCONIO::SETCONVALUE("ncpus", std::int32_t{8});
  MCONIO::SETCONVALUE("MaxEps", 2e6);  // above the limit: ignored
  MCONIO::SETCONVALUE("NoSuchSetting", 1);
  int n = 0;
  MCONIO::RETURNCONVALUE("NCPUs", n);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(real_at(150), 10000.0);
  int untouched = 77;
  MCONIO::RETURNCONVALUE("NoSuchSetting", untouched);
  MCONIO::RETURNCONVALUE("\tNCPUs", untouched);  // a tab is part of the name
  EXPECT_EQ(untouched, 77);
  // The C++ type must match the setting's type: the integer 1 for a real setting ends the run, so
  // callers have to pass 1.0. In a file, MaxRes = 10 is accepted, because there the text is
  // converted to the setting's type.
  EXPECT_EQ(fatal_message([] { MCONIO::SETCONVALUE("MaxRes", 1); }),
            "Mismatch between AllCon%value type and assignment type");
}

}  // namespace
