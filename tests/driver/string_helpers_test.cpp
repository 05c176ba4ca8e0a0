// Fixed-length string helpers, file-name extensions, optional arguments and the
// two-column dump.
#include "driver/string_helpers.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/miofuncs.hpp"
#include "driver/mmisc.hpp"
#include "test_files.hpp"

namespace {

// Imitates a fixed-length string: a short text is filled with blanks, and one longer than n is
// cut.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// LNBLNK gives the 1-based position of the last character that is not a blank, which is also the
// length without trailing blanks; 0 means there is none.
TEST(StringHelpers, LengthsCaseAndLeadingBlanks) {
  EXPECT_EQ(LNBLNK("      "), 0);
  EXPECT_EQ(LNBLNK(""), 0);
  EXPECT_EQ(LNBLNK("ab\t  "), 3);  // a tab is not a blank
  EXPECT_EQ(LNBLNK("ab c "), 4);

  struct IntCase {
    int i;
    std::size_t n;
    const char* want;
  };
  // The number is left-justified in a field of at most six characters, sign included. If it does
  // not fit, the field is filled with asterisks rather than cut digits: -99999 just fits, -100000
  // does not, and 1234567 in eight characters gives six asterisks and two blanks.
  const IntCase ints[] = {{42, 10, "42        "},   {-5, 3, "-5 "},        {123456, 6, "123456"},
                          {1234567, 8, "******  "}, {7, 1, "7"},           {100, 2, "**"},
                          {0, 4, "0   "},           {-99999, 6, "-99999"}, {-100000, 6, "******"}};
  for (const auto& c : ints) {
    std::string s(c.n, 'x');
    INT2STR(c.i, s);
    EXPECT_EQ(s, c.want) << c.i << " in " << c.n;
  }
  std::string empty;
  INT2STR(5, empty);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(INT2STR(-12), "-12");

  // TRIM moves the text to the left and keeps the length, so leading blanks reappear at the end.
  std::string t = "  ab  ";
  TRIM(t);
  EXPECT_EQ(t, "ab    ");
  std::string blank = "    ";
  TRIM(blank);
  EXPECT_EQ(blank, "    ");

  // Only A to Z change. The two bytes of the accented letter stay as they are, and so does "[",
  // the character right after Z in ASCII.
  std::string m = "Model.MOD \xc3\x89-Z[";
  LOWCASE(m);
  EXPECT_EQ(m, "model.mod \xc3\x89-z[");

  // Positions count from 1 and 0 means not found; the second backslash is the fifth character.
  EXPECT_EQ(FINDCHARLAST("C:\\a\\b.mod", "\\"), 5);
  EXPECT_EQ(FINDCHARLAST("C:\\a\\b.mod", "/"), 0);
  EXPECT_EQ(FINDCHARLAST("", "a"), 0);
}

// The extension starts at the last dot and includes it. Four letters after the dot are accepted,
// as in ".mesh", but ".abcde" with five gives an empty result.
TEST(StringHelpers, Extensions) {
  struct Case {
    const char* name;
    const char* ext;
  };
  const Case cases[] = {
      {"model.mod", ".mod"},
      {"run.con", ".con"},
      {"run.conf", ".conf"},
      {"data.mesh", ".mesh"},
      {"data.abcde", ""},
      {"nodot", ""},
      {"archive.tar.gz", ".gz"},
      {"C:\\my data\\model.mod", ".mod"},
      {"model.mod, extra", ".mod, extra"},
      {"Model.MOD", ".MOD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EXTENSION(c.name), c.ext) << c.name;
    std::string fixed(256, ' ');
    EXTENSION(padded(c.name, 256), fixed);
    EXPECT_EQ(fixed, padded(c.ext, 256)) << c.name;  // same on a blank-padded name
  }
  // An output shorter than the extension receives only its first characters.
  std::string shortext(3, '?');
  EXTENSION("run.conf", shortext);
  EXPECT_EQ(shortext, ".co");
}

TEST(StringHelpers, NewExtension) {
  EXPECT_EQ(NEWEXT1("C:\\runs\\model.mod", ".err"), "C:\\runs\\model.err");
  EXPECT_EQ(NEWEXT1("model.mod", ".log"), "model.log");
  EXPECT_EQ(NEWEXT1("model.mod", "  .log  "), "model  .log");  // leading blanks are copied
  EXPECT_EQ(NEWEXT1("model", ".log"), "model.log");            // no extension: appended

  // Fixed-length forms: positions beyond the result keep what the output held.
  std::string out(20, '#');
  NEWEXT1(padded("model.mod", 256), out, ".ite");
  EXPECT_EQ(out, "model.ite###########");
  std::string name = padded("C:\\x\\model.mod", 256);
  NEWEXT(name, ".resp");
  EXPECT_EQ(name, padded("C:\\x\\model.resp", 256));

  // Long names: the dot beyond position 193 and names longer than 256 characters
  // keep the whole path.
  const std::string dir(230, 'd');
  const std::string longname = dir + "\\model.mod";
  EXPECT_EQ(NEWEXT1(padded(longname, 256), ".err"), dir + "\\model.err");
  // The result has 306 characters, so the 256-character output below has to grow to hold it.
  const std::string huge = std::string(300, 'p') + "\\m.mod";
  std::string o(256, ' ');
  NEWEXT1(huge, o, ".log");
  EXPECT_EQ(o, std::string(300, 'p') + "\\m.log");
  std::string inplace = longname;  // a full-length name grows by the longer extension
  NEWEXT(inplace, ".resp");
  EXPECT_EQ(inplace, dir + "\\model.resp");
}

TEST(StringHelpers, CommandLineAndClock) {
  char a0[] = "/opt/terrasond", a1[] = "model.mod", a2[] = "a-much-longer-argument";
  char* argv[] = {a0, a1, a2};
  set_command_line(3, argv);
  // The program name is not counted, so three entries give 2, although index 0 still returns it.
  EXPECT_EQ(NCMDLINE(), 2);
  EXPECT_EQ(GETCMDLINE(0), "/opt/terrasond");
  std::string s(12, 'x');
  GETCMDLINE(s, 1);
  EXPECT_EQ(s, "model.mod   ");
  GETCMDLINE(s, 2);
  EXPECT_EQ(s, "a-much-longe");
  // An index past the last argument fills the output with blanks instead of failing.
  GETCMDLINE(s, 3);
  EXPECT_EQ(s, std::string(12, ' '));
  // With no entries at all, the count is 0 and not -1.
  set_command_line(0, nullptr);
  EXPECT_EQ(NCMDLINE(), 0);

  const double t0 = SECOND();
  EXPECT_GE(SECOND(), t0);
}

// The second argument wins when present; otherwise the first, an integer, is the default,
// converted to a real in the REAL2 form.
TEST(StringHelpers, OptionalParameters) {
  EXPECT_EQ(MMISC::LOADOPTIONALPARAM_INT(4), 4);
  EXPECT_EQ(MMISC::LOADOPTIONALPARAM_INT(4, 9), 9);
  EXPECT_EQ(MMISC::LOADOPTIONALPARAM_REAL2(3), 3.0);
  EXPECT_EQ(MMISC::LOADOPTIONALPARAM_REAL2(3, 0.25), 0.25);
}

TEST(StringHelpers, WriteToFile) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("writetofile_" + std::to_string(::getpid()) + ".txt");
  {
    // The old file is longer than the new output, so leftover text would show if the file were not
    // truncated. The inner block closes the stream before the next write.
    std::ofstream old(path);
    old << "old contents that are longer than the new ones\n\n\n\n\n\n";
  }
  const double x[] = {1.0, 2.5e-7};
  const double y[] = {-3.0, 100.0};
  MIOFUNCS::WRITETOFILE(path.string(), 2, x, y);
  // Both notations carry 17 significant digits, which is why 2.5e-7 appears as
  // 2.4999999999999999E-007. Numbers without an exponent end in five blanks, the width of "E-007".
  EXPECT_EQ(slurp(path),
            "   1.0000000000000000       -3.0000000000000000     \n"
            "   2.4999999999999999E-007   100.00000000000000     \n");
  std::filesystem::remove(path);

  // These tests have no fixture, so the handler is installed and removed by hand.
  MERROR::install_throwing_handler();
  EXPECT_THROW(MIOFUNCS::WRITETOFILE("/nonexistent-dir/x.txt", 1, x, y), MERROR::FatalError);
  MERROR::set_test_handler(nullptr);
}

}  // namespace
