// The stopwatch line: item order and list-directed layout.
#include "driver/mtictoc.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/fortran_format.hpp"
#include "driver/units.hpp"

namespace {

std::string toc_line(std::optional<std::string_view> label, std::optional<std::string_view> object) {
  testing::internal::CaptureStdout();
  MTICTOC::TOC(label, object);
  units::flush(units::kConsole);
  return testing::internal::GetCapturedStdout();
}

// The line must be `text` followed by the list-directed form of its own number.
double check_line(const std::string& line, const std::string& text) {
  EXPECT_EQ(line.rfind(text, 0), 0u) << line;
  const std::string rest = line.substr(std::min(text.size(), line.size()));
  const double e = std::stod(rest);
  EXPECT_EQ(rest, ffmt::list_item(e) + "\n") << line;
  return e;
}

TEST(Mtictoc, LinesAndGrowingTimes) {
  MTICTOC::TIC();
  volatile double x = 0;
  for (int i = 0; i < 2000000; ++i) x = x + 1e-9 * i;
  const double a = check_line(toc_line(std::nullopt, std::nullopt), " Elapsed time=");
  check_line(toc_line("Matrix sum  ", std::nullopt), " Matrix sum: Elapsed time=");
  check_line(toc_line("Matrix sum  ", "G  "), " Object=G, Matrix sum  : Elapsed time=");
  const double d = check_line(toc_line(std::nullopt, "G"), " Object=G, : Elapsed time=");
  // The start is kept: a later TOC reports at least the earlier time.
  EXPECT_GT(a, 0.0);
  EXPECT_GE(d, a);
}

}  // namespace
