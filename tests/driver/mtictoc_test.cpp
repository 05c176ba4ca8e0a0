// The stopwatch line: item order and list-directed layout.
#include "driver/mtictoc.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "driver/units.hpp"

namespace {

std::string toc_line(std::optional<std::string_view> label, std::optional<std::string_view> object) {
  testing::internal::CaptureStdout();
  MTICTOC::TOC(label, object);
  units::flush(units::kConsole);
  return testing::internal::GetCapturedStdout();
}

TEST(Mtictoc, LinesAndGrowingTimes) {
  MTICTOC::TIC();
  volatile double x = 0;
  for (int i = 0; i < 2000000; ++i) x = x + 1e-9 * i;
  const std::string number = R"(   [0-9]\.[0-9]{16}(     |E-[0-9]{3})\n)";
  const std::string a = toc_line(std::nullopt, std::nullopt);
  EXPECT_TRUE(std::regex_match(a, std::regex(" Elapsed time=" + number))) << a;
  const std::string b = toc_line("Matrix sum  ", std::nullopt);
  EXPECT_TRUE(std::regex_match(b, std::regex(" Matrix sum: Elapsed time=" + number))) << b;
  const std::string c = toc_line("Matrix sum  ", "G  ");
  EXPECT_TRUE(std::regex_match(c, std::regex(" Object=G, Matrix sum  : Elapsed time=" + number))) << c;
  const std::string d = toc_line(std::nullopt, "G");
  EXPECT_TRUE(std::regex_match(d, std::regex(" Object=G, : Elapsed time=" + number))) << d;

  // The start is kept: a later TOC reports at least the earlier time.
  const auto seconds = [](const std::string& s) { return std::stod(s.substr(s.rfind('=') + 1)); };
  EXPECT_GT(seconds(a), 0.0);
  EXPECT_GE(seconds(d), seconds(a));
}

}  // namespace
