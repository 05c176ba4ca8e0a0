// The catalogue listing "ListImplementedModelTypes.txt": its block structure
// over all 57 types and the exact layout of representative blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/orgconvalues.hpp"
#include "driver/units.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"
#include "test_support.hpp"

namespace {

// write_listing() has the catalogue printed to a temporary file through unit 11 and returns its
// lines; block() cuts one type's lines out of them, and the tests compare these with literal text.
// The listing depends on global state: the resistivity limits, which write_listing() sets itself,
// and MMRS::Q.NTotal, which a test must set before the call.
class Listing : public ModelTest {
 protected:
  std::vector<std::string> write_listing() {
    // These limits reappear in the listing as the MinValue 1.0000E-01 and MaxValue 2.0000E+04 of
    // the resistivity parameter in block 5.
    OrgConValues::MinRes = 0.1;
    OrgConValues::MaxRes = 20000;
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's listing.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("ts_model_" + std::to_string(::getpid()) + "_ListImplementedModelTypes.txt"))
                                 .string();
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(units::open(11, path));
    MTMODID::MTMODIDPRINTALLMODTYPES(11);
    // The unit is closed before the file is read back, so that buffered lines are not missed.
    units::close(11);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::filesystem::remove(path);
    return lines;
  }

  // Lines of the block of `code`, from its "Model type:" line to the line
  // before the next block's empty line.
  static std::vector<std::string> block(const std::vector<std::string>& lines, int code) {
    char head[32];
    // The code is right-aligned in four columns, and block() compares the whole line, so code 1
    // does not match the heads of 10 or 134. A code that is not listed gives an empty block, which
    // is why callers check the size before indexing.
    std::snprintf(head, sizeof head, "Model type: %4d", code);
    std::vector<std::string> b;
    bool in = false;
    for (const std::string& l : lines) {
      if (l == head) in = true;
      else if (in && l.empty()) break;
      if (in) b.push_back(l);
    }
    return b;
  }
};

}  // namespace

TEST_F(Listing, AllTypesInAscendingOrder) {
  // The count is global and changes the number of parameters listed for type 134, so it is fixed
  // here whatever ran before.
  MMRS::Q.NTotal = 0;
  const std::vector<std::string> lines = write_listing();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "List of implemented model types:");
  std::vector<int> codes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Model type:", 0) == 0) {
      EXPECT_TRUE(lines[i - 1].empty());
      // Skips the 11 characters of "Model type:"; std::stoi passes over the padding blanks that
      // follow.
      codes.push_back(std::stoi(lines[i].substr(11)));
    }
  }
  const auto cat = MTMODID::CATALOGUECODES();
  EXPECT_EQ(codes, std::vector<int>(cat.begin(), cat.end()));
  ASSERT_EQ(codes.size(), 57u);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes.back(), 501);
  // Line 6: legacy codes read F, all others T.
  for (int code : codes) {
    const std::vector<std::string> b = block(lines, code);
    ASSERT_GE(b.size(), 6u) << code;
    const bool legacy = MTMODID::MTMODIDOLDTYPE(code);
    // b[4] is the fifth line from the head, or the sixth when the empty line before the block is
    // counted.
    EXPECT_EQ(b[4], std::string("  New model type:          ") + (legacy ? "F" : "T")) << code;
  }
  EXPECT_NE(lines.back(), "");
}

TEST_F(Listing, ExactBlocks) {
  MMRS::Q.NTotal = 0;
  const std::vector<std::string> lines = write_listing();
  // Names are padded with blanks to 50 characters, here 11 + 39 and below 12 + 38. The trailing
  // blanks are part of the compared lines.
  const std::string res_name = std::string(" Res (ohmm)") + std::string(39, ' ');
  const std::string alt_name = std::string("   TxAlt (m)") + std::string(38, ' ');
  const std::vector<std::string> five = {
      "Model type:    5",
      "  Model name: Rho + Tx Altitude",
      "  2D dimensionality:       F",
      "  Frequency dependent:     F",
      "  New model type:          F",
      "  Number of extra pars:    1",
      "    - par  1  name " + alt_name,
      "              type    3",
      "          MaxValue    1.0000E+03",
      "          MinValue    1.0000E-02",
      "      Perturbation    2.0000E-02",
      "           SkipAlt    T",
      "           SkipAng    F",
      "  Number of pars per section (thickness excluded):    1",
      "    - par  1  name " + res_name,
      "              type    1",
      "          MaxValue    2.0000E+04",
      "          MinValue    1.0000E-01",
      "           SkipTau    F",
      "             SkipC    F",
      "  Associated data types DType and file extesions:",
      "                            1               .tem",
      "                            2               .fem",
      "                            7               .hem",
  };
  EXPECT_EQ(block(lines, 5), five);
  // The extension alone does not fix the data type: ".tem" goes with DType 9 here and with DType 1
  // in block 5.
  const std::vector<std::string> ten = {
      "Model type:   10",
      "  Model name: Sheet modeling. Description incomplete.",
      "  2D dimensionality:       F",
      "  Frequency dependent:     F",
      "  New model type:          F",
      "  Number of extra pars:    0",
      "  Number of pars per section (thickness excluded):    0",
      "  Associated data types DType and file extesions:",
      "                            9               .tem",
  };
  EXPECT_EQ(block(lines, 10), ten);
  const std::vector<std::string> b229 = block(lines, 229);
  ASSERT_GE(b229.size(), 2u);
  EXPECT_EQ(b229[1], "  Model name: Constant-Angle Bulk (conductivity) and hydraulic permeability (CABHYP)");
  EXPECT_EQ(b229.back(), "                           13               .sip");
}

TEST_F(Listing, ShiftParametersFollowThePulseMomentCount) {
  MMRS::Q.NTotal = 20;
  const std::vector<std::string> lines = write_listing();
  // Reset before the first ASSERT, since a failing one leaves the test at once and would pass the
  // count of 20 on to later tests.
  MMRS::Q.NTotal = 0;
  const std::vector<std::string> b = block(lines, 134);
  ASSERT_GT(b.size(), 7u);
  EXPECT_EQ(b[5], "  Number of extra pars:   20");
  EXPECT_EQ(b[6], "    - par  1  name Shift001 (Radiants)" + std::string(31, ' '));
  // Shift parameter i is listed with type 100 + i: 101 for the first, 120 for the twentieth.
  EXPECT_EQ(b[7], "              type  101");
  const std::string last = "    - par 20  name Shift020 (Radiants)" + std::string(31, ' ');
  // The last parameter is searched for by its name line, so the test does not depend on how many
  // lines each parameter before it takes; at[1] is the line after the name.
  const auto at = std::find(b.begin(), b.end(), last);
  ASSERT_NE(at, b.end());
  EXPECT_EQ(at[1], "              type  120");
}
