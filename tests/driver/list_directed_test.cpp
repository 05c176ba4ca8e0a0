// List-directed reading: separators, nulls, repeats, "/", logicals, strings, bad values.
#include "driver/list_directed.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/fatal_message.hpp"

namespace {

using ldio::ListReader;
using ldio::Status;

TEST(ListDirected, SeparatorsNullsRepeatsAndSlash) {
  // Each record is read into five doubles that start at -1; nulls keep -1.
  struct Case {
    const char* record;
    std::vector<double> values;
    // Ok only for the row that holds six values; the others have run out by then.
    Status after;  // status of a sixth read
  };
  // An empty place between commas is one null, so "1,,3,,5" leaves items 2 and 4 at -1, and "2* 3
  // 4 5" starts with two nulls. The letters d, D, q and E all mark an exponent, and a bare sign
  // does too: "1.0-2" is 1.0e-2, or 0.01.
  const std::vector<Case> cases = {
      {"1 2 3 4 5", {1, 2, 3, 4, 5}, Status::EndRecord},
      {"1,2 ,3 , 4\t5", {1, 2, 3, 4, 5}, Status::EndRecord},
      {"1,,3,,5", {1, -1, 3, -1, 5}, Status::EndRecord},
      {",2,3,4,5", {-1, 2, 3, 4, 5}, Status::EndRecord},
      {"3*7.5 8 9", {7.5, 7.5, 7.5, 8, 9}, Status::EndRecord},
      {"2* 3 4 5", {-1, -1, 3, 4, 5}, Status::EndRecord},
      {"1 2 / 3 4 5", {1, 2, -1, -1, -1}, Status::EndRecord},
      {"1 2/", {1, 2, -1, -1, -1}, Status::EndRecord},
      {"1.5d0 -2.5E+1 .5 5. 1.0-2", {1.5, -25, 0.5, 5, 0.01}, Status::EndRecord},
      {"+1 2e3 3D-1 4q0 5 6", {1, 2000, 0.3, 4, 5}, Status::Ok},
      {"1 2 3 4 5\r", {1, 2, 3, 4, 5}, Status::EndRecord},
  };
  for (const auto& c : cases) {
    ListReader r(c.record);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      // Reset for each item, so that a value left from the item before cannot hide a null that was
      // missed.
      double v = -1;
      const Status s = r.read(v);
      // EndRecord is accepted because reads past a "/" still have to leave the target at -1; Bad
      // is what fails here.
      EXPECT_TRUE(s == Status::Ok || s == Status::Null || s == Status::EndRecord) << c.record;
      EXPECT_EQ(v, c.values[i]) << c.record << " item " << i + 1;
    }
    double extra = -1;
    EXPECT_EQ(r.read(extra), c.after) << c.record;
  }
}

TEST(ListDirected, StatusesAndContinuation) {
  // Reads in turn as 1, one null between the commas, two nulls from "2*", then 4 three times
  // before the "/" ends the record.
  ListReader r("1,,2*,3*4 /");
  int v = 0;
  EXPECT_EQ(r.read(v), Status::Ok);
  EXPECT_EQ(r.read(v), Status::Null);
  EXPECT_EQ(r.read(v), Status::Null);
  EXPECT_EQ(r.read(v), Status::Null);
  EXPECT_FALSE(r.at_end());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.read(v), Status::Ok);
    EXPECT_EQ(v, 4);
  }
  // With the three repeats used up only the "/" is left, and that already counts as the end.
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.read(v), Status::EndRecord);

  // A record without "/" continues on the next line.
  ListReader c("10 20");
  // The appended text starts a new item, so 20 and 30 do not join into 2030, and the carriage
  // return is not taken as part of 30.
  c.append("30\r");
  std::vector<int> got;
  while (c.read(v) == Status::Ok) got.push_back(v);
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30}));
  // ...but "/" ends it for good.
  ListReader s("10 /");
  s.append("30");
  EXPECT_EQ(s.read(v), Status::Ok);
  EXPECT_EQ(s.read(v), Status::EndRecord);
}

TEST(ListDirected, LogicalsAndStrings) {
  // The doubled apostrophe stands for one, and a "/" inside quotes is plain text. The comma and
  // blank after the last logical form a single separator, so no null comes before the string.
  ListReader r("T .FALSE. f .true. t, 'it''s a path/x' \"dq\" plain/rest");
  const bool want[] = {true, false, false, true, true};
  for (bool w : want) {
    // Starts as the opposite of the expected value, so a read that leaves it untouched fails.
    bool b = !w;
    ASSERT_EQ(r.read(b), Status::Ok);
    EXPECT_EQ(b, w);
  }
  std::string s;
  ASSERT_EQ(r.read(s), Status::Ok);
  EXPECT_EQ(s, "it's a path/x");
  ASSERT_EQ(r.read(s), Status::Ok);
  EXPECT_EQ(s, "dq");
  ASSERT_EQ(r.read(s), Status::Ok);
  EXPECT_EQ(s, "plain");  // an unquoted string ends at "/", which ends the record
  EXPECT_EQ(r.read(s), Status::EndRecord);

  // A repeat also applies to a quoted string, blank included.
  ListReader q("2*'a b' 'c'");
  std::vector<std::string> got;
  while (q.read(s) == Status::Ok) got.push_back(s);
  EXPECT_EQ(got, (std::vector<std::string>{"a b", "a b", "c"}));
}

TEST(ListDirected, BadValuesAreReportedWithTheirText) {
  struct Case {
    const char* record;
    const char* kind;
    const char* token;
  };
  // The token is the value alone: "'5'" is reported as 5 without its quotes, and "2*x" as x
  // without its repeat count. 3000000000 is bad because it exceeds the largest 32-bit int,
  // 2147483647.
  const Case cases[] = {
      {"1.2.3", "double", "1.2.3"}, {"abc", "double", "abc"}, {"1e", "double", "1e"},
      {"1.5", "int", "1.5"},        {"12x", "int", "12x"},    {"3000000000", "int", "3000000000"},
      {"'5'", "int", "5"},          {"yes", "bool", "yes"},   {"--1", "double", "--1"},
      {".", "double", "."},         {"2*x", "double", "x"},
  };
  for (const auto& c : cases) {
    ListReader r(c.record);
    Status s;
    // The type of the target decides what is valid, so each record is read into the type its row
    // names.
    const std::string kind = c.kind;
    if (kind == "double") {
      double v = 0;
      s = r.read(v);
    } else if (kind == "int") {
      int v = 0;
      s = r.read(v);
    } else {
      bool v = false;
      s = r.read(v);
    }
    EXPECT_EQ(s, Status::Bad) << c.record;
    EXPECT_EQ(r.last_token(), c.token) << c.record;
  }
  // One bad item empties the whole result, even though 1 and 2 before it are good.
  EXPECT_FALSE(ldio::read_doubles("1 2 x", 10).has_value());
  EXPECT_EQ(ldio::read_doubles("1, 2 3*0.5", 10), (std::vector<double>{1, 2, 0.5, 0.5, 0.5}));
  EXPECT_EQ(ldio::read_ints("-7 2*3", 10), (std::vector<int>{-7, 3, 3}));
}

// Lets the address space of this process grow by at most `bytes`.
void limit_growth(std::size_t bytes) {
  // The first field of statm is the total program size in pages, hence the multiplication by the
  // page size below.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + bytes;
  // The hard limit is lowered along with the soft one, which an unprivileged process cannot undo,
  // so this belongs in a child process.
  const rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
}

// A repeat gives only the items a read asks for: the largest count allocates
// nothing in proportion to it, and a null repeat costs nothing.
TEST(ListDirectedDeathTest, HugeRepeatCounts) {
  struct Case {
    const char* record;
    std::string message;  // "" when the record is read
    // Nulls at the end add no values: "2*1 2*" fills the limit of 4 items but gives {1, 1}.
    std::vector<double> values;
  } cases[] = {
      {"2147483647*1", "More than 4 values in the list-directed record: 2147483647*1", {}},
      {"2147483647*", "More than 4 values in the list-directed record: 2147483647*", {}},
      {"1 2147483647* /", "More than 4 values in the list-directed record: 1 2147483647* /", {}},
      {"2*1 2*", "", {1, 1}},
      {"4*7.5 /", "", {7.5, 7.5, 7.5, 7.5}},
  };
  for (const auto& c : cases) {
    // The statement runs in a child process, so the memory limit does not reach the other tests.
    // Storing 2147483647 doubles would take about 16 GiB, far beyond the 256 MiB allowed. The
    // child reports through its exit status: 0 when message and values match, 2 when they do not.
    EXPECT_EXIT(
        {
          limit_growth(std::size_t{256} << 20);
          std::optional<std::vector<double>> v;
          const std::string msg = test_support::fatal_message([&] { v = ldio::read_doubles(c.record, 4); });
          const bool ok = msg == c.message && (!c.message.empty() || v == c.values);
          std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "")
        << c.record;
  }
  // A read that asks for a count takes that many items of the repeat.
  ListReader r("2147483647*3");
  int v = 0;
  for (int k = 0; k < 3; ++k) ASSERT_EQ(r.read(v), Status::Ok);
  EXPECT_EQ(v, 3);
}

TEST(ListDirected, NumbersOfEveryKind) {
  // The integers sit at the limits of their types, and 1e-320 is below the smallest normal double,
  // so it must come through as a subnormal and not as zero or an error.
  ListReader r("9223372036854775807 -2147483648 0.1 1e-320 Infinity -nan -1e999");
  std::int64_t big = 0;
  int small = 0;
  float f = 0;
  double tiny = 0, inf = 0, nan = 0;
  ASSERT_EQ(r.read(big), Status::Ok);
  ASSERT_EQ(r.read(small), Status::Ok);
  ASSERT_EQ(r.read(f), Status::Ok);
  ASSERT_EQ(r.read(tiny), Status::Ok);
  ASSERT_EQ(r.read(inf), Status::Ok);
  ASSERT_EQ(r.read(nan), Status::Ok);
  double overflow = 0;
  ASSERT_EQ(r.read(overflow), Status::Ok);  // gfortran reads an overflow as an infinity
  // The overflow keeps its sign, so -1e999 becomes minus infinity.
  EXPECT_EQ(overflow, -HUGE_VAL);
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_EQ(small, INT32_MIN);
  EXPECT_EQ(f, 0.1f);  // rounded once, from the decimal text
  EXPECT_EQ(tiny, 1e-320);
  EXPECT_TRUE(std::isinf(inf));
  // A NaN compares unequal even to itself, so it needs isnan.
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_EQ(ldio::strip_cr("ab\r"), "ab");
  EXPECT_EQ(ldio::strip_cr("ab"), "ab");
}

}  // namespace
