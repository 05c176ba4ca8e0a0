#include "driver/line_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fatal_message.hpp"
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

// Only a regular file opens: a directory or a device opens as a stream but
// holds no lines, and its readers must report the open error.
TEST(LineReader, OpensOnlyRegularFiles) {
  const auto dir = make_scratch_dir("line_reader_regular");
  std::filesystem::create_directories(dir / "sub.tem");
  for (const std::string& name : {(dir / "sub.tem").string(), std::string("/dev/null")}) {
    LineReader r(name);
    EXPECT_FALSE(r.is_open()) << name;
    std::ifstream in;
    EXPECT_FALSE(ldio::open_regular(in, name)) << name;
    EXPECT_FALSE(in.is_open()) << name;
  }
  std::filesystem::remove_all(dir);
}

// A line is refused once it passes the limit, before it is read whole; one of
// exactly the limit (its carriage return aside) is read, with or without a
// line end.
TEST(LineReader, LinesLongerThanTheLimitEndTheRun) {
  const std::size_t n = ldio::kMaxLineLength;
  const std::string at_limit(n, '7');
  struct Case {
    std::string text;
    std::string message;  // "" when every line reads
  } cases[] = {
      {"1\n" + at_limit + "\r\n" + at_limit, ""},
      {"1\n" + at_limit + "8\n2\n", ldio::long_line_message("f.dat", 2)},
      {"1\n2\n" + at_limit + "8", ldio::long_line_message("f.dat", 3)},
      {std::string(3 * n, ' '), ldio::long_line_message("f.dat", 1)},
  };
  EXPECT_EQ(ldio::long_line_message("f.dat", 2), "Line 2 of file f.dat is longer than 65536 characters");
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    LineReader r(in, "f.dat");
    std::vector<std::string> lines;
    const std::string message = test_support::fatal_message([&] {
      for (std::string line; r.next(line);) lines.push_back(line);
    });
    EXPECT_EQ(message, c.message) << c.text.size();
    if (c.message.empty()) { EXPECT_EQ(lines, (std::vector<std::string>{"1", at_limit, at_limit})); }
  }
}

// A count passes when the rest of the file has two characters per value, or
// when it is small.
TEST(LineReader, CountsAreCheckedAgainstTheRestOfTheFile) {
  const auto dir = make_scratch_dir("line_reader_counts");
  {
    std::ofstream out(dir / "a.txt");
    out << "head\n";
    for (int k = 0; k < 100000; ++k) out << "12345\n";  // 600000 characters
  }
  LineReader r((dir / "a.txt").string());
  std::string line;
  ASSERT_TRUE(r.next(line));
  EXPECT_TRUE(r.may_hold(300001));
  EXPECT_FALSE(r.may_hold(300002));
  ASSERT_TRUE(r.next(line));  // 599994 characters follow
  EXPECT_TRUE(r.may_hold(299998));
  EXPECT_FALSE(r.may_hold(299999));
  r.back();  // the stepped-back line counts again
  EXPECT_TRUE(r.may_hold(300001));
  EXPECT_FALSE(r.may_hold(300002));
  EXPECT_TRUE(r.may_hold(std::int64_t(ldio::kMaxLineLength)));  // small counts always pass
  std::istringstream in("1\n");
  LineReader small(in);
  EXPECT_TRUE(small.may_hold(std::int64_t(ldio::kMaxLineLength)));
  EXPECT_FALSE(small.may_hold(std::int64_t(ldio::kMaxLineLength) + 1));
  std::filesystem::remove_all(dir);
}

// The count on the last line, without a line end: the stream is at its end,
// so nothing follows it (and only the line stepped back over, once back()).
TEST(LineReader, ACountOnTheLastLineHasNoBytesAfterIt) {
  for (const char* text : {"POINTS 1000000000 double", "POINTS 1000000000 double\n"}) {
    std::istringstream in(text);
    LineReader r(in);
    std::string line;
    ASSERT_TRUE(r.next(line));
    EXPECT_FALSE(r.may_hold(std::int64_t(ldio::kMaxLineLength) + 1)) << text;
    EXPECT_TRUE(r.may_hold(std::int64_t(ldio::kMaxLineLength))) << text;
    r.back();
    EXPECT_FALSE(r.may_hold(std::int64_t(ldio::kMaxLineLength) + 1)) << text;
  }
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
