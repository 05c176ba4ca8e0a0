#include "driver/line_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "test_files.hpp"

namespace {

using ldio::LineReader;
using ldio::Status;

TEST(LineReader, LinesWithoutCarriageReturnCutAndCounted) {
  std::istringstream in("first\r\n0123456789\r\n\nlast");
  LineReader r(in);
  std::string line;
  ASSERT_TRUE(r.next(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(r.next(line, 4));
  EXPECT_EQ(line, "0123");
  EXPECT_EQ(r.line_number(), 2);
  // A back-step returns the whole line again, cut at the new width.
  r.back();
  r.back();  // one step only
  EXPECT_EQ(r.line_number(), 1);
  ASSERT_TRUE(r.next(line));
  EXPECT_EQ(line, "0123456789");
  ASSERT_TRUE(r.next(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(r.next(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(r.next(line));
  EXPECT_EQ(r.line_number(), 4);
}

TEST(LineReader, OpensFilesAndReportsAMissingOne) {
  const auto dir = make_scratch_dir("line_reader");
  { std::ofstream(dir / "a.txt") << "1 2\n"; }
  LineReader ok((dir / "a.txt").string());
  ASSERT_TRUE(ok.is_open());
  std::string line;
  ASSERT_TRUE(ok.next(line));
  EXPECT_EQ(line, "1 2");
  LineReader missing((dir / "none.txt").string());
  EXPECT_FALSE(missing.is_open());
  EXPECT_FALSE(missing.next(line));
  std::filesystem::remove_all(dir);
}

TEST(LineReader, ListReadsRunOnIntoFollowingLines) {
  struct Case {
    const char* text;
    Status status;
    double a, b, c;    // values after the read (targets start at -1)
    int line_after;    // line number after the read
    const char* next;  // the line that follows ("" at the end)
  };
  const Case cases[] = {
      {"1 2 3 4\nrest", Status::Ok, 1, 2, 3, 1, "rest"},
      {"1\n\n2, 3\nrest", Status::Ok, 1, 2, 3, 3, "rest"},  // blank line skipped
      {"1 /\nrest", Status::Ok, 1, -1, -1, 1, "rest"},      // "/" ends the record
      {"1 ,, 3\nrest", Status::Ok, 1, -1, 3, 1, "rest"},    // null value
      {"'a/b' 1\n", Status::Bad, -1, -1, -1, 1, ""},        // quoted slash is no end
      {"1 2\nx 3\n", Status::Bad, 1, 2, -1, 2, ""},         // bad value on line 2
      {"1 2\n", Status::EndRecord, 1, 2, -1, 1, ""},        // the file ends first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    LineReader r(in);
    double a = -1, b = -1, v = -1;
    double* t[] = {&a, &b, &v};
    EXPECT_EQ(r.read_list(std::span<double* const>(t)), c.status);
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
    EXPECT_EQ(v, c.c);
    EXPECT_EQ(r.line_number(), c.line_after);
    std::string line;
    r.next(line);
    EXPECT_EQ(line, c.next);
  }
}

TEST(LineReader, SectionEndTakesBlankLinesAndOneDollar) {
  struct Case {
    const char* ended_by;
    const char* rest;
    const char* next;  // the next line read after the section end ("" at the end)
  };
  const Case cases[] = {
      {"", "\n  \n $\nlabel 2\n", "label 2"},  // empty line, blanks, "$"
      {"", "label 2\n", "label 2"},            // empty line only
      {"$", "\n\nlabel 2\n", "label 2"},       // ended at "$": blanks after it
      {"  $", "$\nlabel 2\n", "$"},            // a second "$" is the next set's line
      {"", "\n", ""},                          // end of the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    std::istringstream in(c.rest);
    LineReader r(in);
    r.end_section(c.ended_by);
    std::string line;
    r.next(line);
    EXPECT_EQ(line, c.next);
  }
}

}  // namespace
