// The formatting layer against fields written by gfortran (data/format_reference.txt,
// produced by data/gen_format_reference.sh). Comparison is exact, character by character.
#include "driver/fortran_format.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> reference_lines() {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/format_reference.txt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Splits "TAG|w|d|e|k|value|field|" (the field may contain anything but ends the line).
struct Case {
  std::string tag;
  int w, d, e, k;
  std::string value, field;
};

bool parse_case(const std::string& l, Case& c) {
  std::vector<std::size_t> bars;
  for (std::size_t i = 0; i < l.size() && bars.size() < 6; ++i)
    if (l[i] == '|') bars.push_back(i);
  if (bars.size() < 6 || l.back() != '|') return false;
  c.tag = l.substr(0, bars[0]);
  c.w = std::stoi(l.substr(bars[0] + 1));
  c.d = std::stoi(l.substr(bars[1] + 1));
  c.e = std::stoi(l.substr(bars[2] + 1));
  c.k = std::stoi(l.substr(bars[3] + 1));
  c.value = l.substr(bars[4] + 1, bars[5] - bars[4] - 1);
  c.field = l.substr(bars[5] + 1, l.size() - bars[5] - 2);
  return true;
}

double from_bits(const std::string& s) { return std::bit_cast<double>(std::stoll(s)); }

std::string edit(const Case& c) {
  if (c.tag == "I")
    return c.d < 0 ? ffmt::I(std::stoll(c.value), c.w) : ffmt::I(std::stoll(c.value), c.w, c.d);
  if (c.tag == "L") return ffmt::L(c.value == "1", c.w);
  if (c.tag == "A") return c.w > 0 ? ffmt::A(c.value, c.w) : ffmt::A(c.value);
  const double v = from_bits(c.value);
  if (c.tag == "F") return ffmt::F(v, c.w, c.d);
  if (c.tag == "E") return ffmt::E(v, c.w, c.d, c.e);
  if (c.tag == "ES") return ffmt::ES(v, c.w, c.d, c.e);
  if (c.tag == "PE") return ffmt::PE(v, c.w, c.d, c.k, c.e);
  if (c.tag == "PF") return ffmt::PF(v, c.w, c.d, c.k);
  if (c.tag == "G") return ffmt::G(v, c.w, c.d, c.e);
  return "?";
}

TEST(FortranFormat, EditDescriptorsMatchGfortran) {
  const auto lines = reference_lines();
  ASSERT_GT(lines.size(), 2000u) << "reference table missing";
  int checked = 0, failed = 0;
  for (const auto& l : lines) {
    if (l.rfind("L", 0) == 0 && l.size() > 1 && l[1] != '|') continue;  // list-directed block
    Case c;
    if (!parse_case(l, c)) continue;
    ++checked;
    const std::string got = edit(c);
    if (got != c.field && ++failed <= 25)
      ADD_FAILURE() << l << "\n  got      [" << got << "]\n  expected [" << c.field << "]";
  }
  EXPECT_GT(checked, 2000);
  EXPECT_EQ(failed, 0);
}

TEST(FortranFormat, ListDirectedItemsMatchGfortran) {
  const auto lines = reference_lines();
  int checked = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& tag = lines[i];
    const std::string& rec = lines[i + 1];
    std::string got;
    if (tag.rfind("LI4|", 0) == 0) {
      got = ffmt::list_item(std::stoi(tag.substr(4)));
    } else if (tag.rfind("LI8|", 0) == 0) {
      got = ffmt::list_item(static_cast<std::int64_t>(std::stoll(tag.substr(4))));
    } else if (tag.rfind("LD|", 0) == 0) {
      got = ffmt::list_item(from_bits(tag.substr(3)));
    } else if (tag.rfind("LL|", 0) == 0) {
      got = ffmt::list_item(tag.substr(3) == "1");
    } else if (tag.rfind("LS|", 0) == 0) {
      got = ffmt::list_item(std::string_view(tag).substr(3));
    } else if (tag == "LM|1") {
      got = ffmt::list_item("Iteration") + ffmt::list_item(3) + ffmt::list_item(1.5) + ffmt::list_item(true);
    } else if (tag == "LM|2") {
      got = ffmt::list_item(12) + ffmt::list_item(-7) + ffmt::list_item("text") + ffmt::list_item(2.25e-7);
    } else if (tag == "LM|3") {
      got = ffmt::list_item("ab");  // two character items: gfortran puts no blank between
    } else {
      continue;
    }
    ++checked;
    EXPECT_EQ(got, rec) << tag;
    ++i;
  }
  EXPECT_GT(checked, 80);
}

// Cases checked once by hand against gfortran: a G field whose F form does not
// fit is all asterisks; F of zero with no decimals keeps its digit.
TEST(FortranFormat, NarrowFieldsAndBlanks) {
  EXPECT_EQ(ffmt::G(-0.5, 6, 3), "******");
  EXPECT_EQ(ffmt::G(1.5, 6, 3), "******");
  EXPECT_EQ(ffmt::F(0.4, 5, 0), "   0.");
  EXPECT_EQ(ffmt::F(0.0, 2, 0), "0.");
  EXPECT_EQ(ffmt::F(0.0, 1, 0), "*");
  EXPECT_EQ(ffmt::I(5, 0, 3), "005");
  EXPECT_EQ(ffmt::X(3), "   ");
  EXPECT_EQ(ffmt::X(0), "");
}

// The appended scientific field gives the text of the Fortran
// formatting layer for every width the files use, across magnitudes, signs,
// rounding carries, three-digit exponents and values that do not fit.
TEST(FortranFormat, AppendedScientificFieldAsES) {
  std::vector<double> values = {0.0,    -0.0,        1.0,          -1.0,     9.9995,    -9.99949, 0.05,
                                2.5e-9, 1e100,       -1e-100,      1e-99,    9.9996e99, 1e300,    -1e-300,
                                250.0,  -0.00123456, std::nan(""), INFINITY, -INFINITY};
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mant(-10.0, 10.0), expo(-120.0, 120.0);
  for (int k = 0; k < 2000; ++k) values.push_back(mant(rng) * std::pow(10.0, expo(rng)));
  const std::pair<int, int> fields[] = {{9, 2}, {10, 3}, {11, 4}, {12, 5}, {15, 8}, {14, 7}, {8, 3}, {6, 2}};
  for (const auto& [w, d] : fields)
    for (double v : values) {
      std::string line = "x";
      ffmt::append_ES(line, v, w, d, 2);
      ASSERT_EQ(line, "x  " + ffmt::ES(v, w, d)) << v << " " << w << "." << d;
      // The lettered form: the same where two exponent digits do, else ESw+1.dE3.
      std::string lettered;
      ffmt::append_ES_lettered(lettered, v, w, d, 1);
      const bool three = std::isfinite(v) && v != 0.0 && ffmt::ES(v, w, d).find('E') == std::string::npos &&
                         ffmt::ES(v, w, d).find('*') == std::string::npos;
      ASSERT_EQ(lettered, " " + (three ? ffmt::ES(v, w + 1, d, 3) : ffmt::ES(v, w, d))) << v << " " << w;
    }
  std::string line;
  ffmt::append_ES_lettered(line, -1e100, 15, 8, 1);
  EXPECT_EQ(line, " -1.00000000E+100");
}

}  // namespace
