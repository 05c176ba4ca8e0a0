// Magnetotelluric data file and response: the file's messages and stored
// rows, apparent resistivity and phase against the impedance recursion, the
// permeability the plane-wave routine reads, the reuse of one impedance, and
// threads.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "forward/fem/mt_data_file.hpp"
#include "forward/fem/mt_response.hpp"
#include "forward/kernels/kernel_state.hpp"
#include "frequency_file_support.hpp"

namespace {

using cd = std::complex<double>;
// mu0 = 4 pi 1e-7 H/m, kept here so that the expected values do not depend on the constants of the
// code under test.
constexpr double kMu0 = 1.2566370614359173e-6;
constexpr double kPi = 3.141592653589793;

class MtTest : public fd_test::FileTest {
 protected:
  // Returns the 1-based set number, which respond() needs. The default name is the one suffix()
  // expects in a message.
  int read_mtd(const std::string& text, const std::string& name = "a.mtd") {
    return read(READMTDDATAFILE, text, name);
  }
  std::string fails(const std::string& text) { return read_fails(READMTDDATAFILE, text, "a.mtd"); }
  std::string suffix() const { return " MTD data file: " + path("a.mtd"); }
};

// Surface impedance of a layered earth by the recursion bottom up.
cd impedance(const std::vector<double>& rho, const std::vector<double>& h, double f) {
  // rho holds one value more than h, as its last entry is the half-space below the layers.
  const double w = 2.0 * kPi * f;
  const cd iwm(0.0, w * kMu0);
  // Start from the half-space's own impedance sqrt(i w mu0 rho), whose phase is 45 degrees.
  cd Z = std::sqrt(iwm * rho.back());
  for (int j = static_cast<int>(rho.size()) - 2; j >= 0; --j) {
    const cd zeta = std::sqrt(iwm * rho[j]), k = std::sqrt(iwm / rho[j]);
    const cd t = std::tanh(k * h[j]);
    // Moves Z from the base of layer j to its top. A very thick layer (t = 1) gives zeta whatever
    // lies below; a vanishing one (t = 0) leaves Z as it was.
    Z = zeta * (Z + zeta * t) / (zeta + Z * t);
  }
  return Z;
}

// Two rows per frequency, type 0 (apparent resistivity) then type 2 (phase), so frequency k
// answers at 2k and 2k + 1. The data 1 and 45 are only fillers. std::to_string keeps six decimals,
// so a frequency below 5e-7 would be written as zero.
std::string data_lines(const std::vector<double>& freqs) {
  std::string s;
  for (double f : freqs) s += std::to_string(f) + " 1 0.1 0\n" + std::to_string(f) + " 45 1 2\n";
  return s;
}

// The model lists the resistivities from the top down, then the thicknesses: {100, 10, 1000} is
// 1000 m of 100 ohm-m over 10 ohm-m. The -1 fill makes a datum left unwritten show up in the
// comparisons.
std::vector<double> respond(int set, const std::vector<double>& model) {
  std::vector<double> out(MDATA::Dat.DataSet[set - 1].NData, -1.0);
  int init = 0;
  CALCMTD(out, model, static_cast<int>(out.size()), static_cast<int>(model.size()), set, init);
  return out;
}

const std::vector<double> kFreqs{1e-3, 0.01, 0.1, 1.0, 10.0, 100.0};

TEST_F(MtTest, HalfSpaceAndTwoLayersMatchTheRecursion) {
  const int set = read_mtd("Sounding\n1\n" + data_lines(kFreqs));
  const std::vector<double> half = respond(set, {50.0});
  for (std::size_t k = 0; k < kFreqs.size(); ++k) {
    EXPECT_NEAR(half[2 * k], 50.0, 1e-9);
    EXPECT_NEAR(half[2 * k + 1], 45.0, 1e-9);
  }
  const std::vector<double> two = respond(set, {100.0, 10.0, 1000.0});
  // Fixed numbers guard against an error shared by the recursion and the routine. Resistivity runs
  // from near the base's 10 ohm-m at 1e-3 Hz to near the top layer's 100 at 100 Hz, where the skin
  // depth is about 500 m, half the layer.
  const double expect[6][2] = {{10.364, 46.00}, {11.194, 48.02}, {14.197, 53.27},
                               {27.072, 62.11}, {83.583, 61.04}, {102.665, 44.17}};
  for (std::size_t k = 0; k < kFreqs.size(); ++k) {
    const cd Z = impedance({100.0, 10.0}, {1000.0}, kFreqs[k]);
    // std::norm is the squared magnitude, so this is |Z|^2 / (w mu0), which returns rho itself
    // over a half-space.
    const double rhoa = std::norm(Z) / (2.0 * kPi * kFreqs[k] * kMu0);
    const double phase = std::atan2(Z.imag(), Z.real()) * 180.0 / kPi;
    EXPECT_NEAR(two[2 * k], rhoa, 1e-4 * rhoa) << kFreqs[k];
    EXPECT_NEAR(two[2 * k + 1], phase, 1e-4 * phase) << kFreqs[k];
    EXPECT_NEAR(two[2 * k], expect[k][0], 1e-3);
    EXPECT_NEAR(two[2 * k + 1], expect[k][1], 1e-2);
  }
}

// The response sets the permeability itself: a fresh thread (MyR 0) and a
// thread whose last method left another permeability give the same values.
TEST_F(MtTest, PermeabilityOfTheThreadDoesNotMatter) {
  const int set = read_mtd("Sounding\n2\n" + data_lines(kFreqs));
  const std::vector<double> model{100.0, 10.0, 1000.0};
  std::vector<double> fresh, used;
  // Each thread is joined before the next starts, so only the state a thread begins with can make
  // a difference, not concurrency.
  std::thread([&] { fresh = respond(set, model); }).join();
  std::thread([&] {
    KernelState().MyR.fill(3.0);
    used = respond(set, model);
  }).join();
  const std::vector<double> here = respond(set, model);
  EXPECT_EQ(fresh, here);
  EXPECT_EQ(used, here);
  EXPECT_NEAR(here[6], 27.072, 1e-3);
}

// Reuse of an impedance is decided relative to the previous frequency.
TEST_F(MtTest, NeighbouringFrequenciesShareAnImpedanceOnlyWithinARelativeTolerance) {
  // The first pair differs by 1e-6 relative and shares an impedance. The second differs by only
  // 5e-6 in Hz but by 5 percent relative, so an absolute tolerance could wrongly merge it.
  const int set = read_mtd("Sounding\n1\n1 1 0.1 0\n1.000001 1 0.1 0\n1e-4 1 0.1 0\n1.05e-4 1 0.1 0\n");
  const std::vector<double> model{100.0, 10.0, 1000.0};
  // With Z kept, |Z|^2 / (w mu0) falls by exactly the frequency ratio; a recomputed Z would
  // largely cancel that change.
  const std::vector<double> out = respond(set, model);
  // The second datum keeps the first impedance under its own frequency.
  EXPECT_DOUBLE_EQ(out[1], out[0] / 1.000001);
  for (int k : {2, 3}) {
    const double f = k == 2 ? 1e-4 : 1.05e-4;
    const double rhoa = std::norm(impedance({100.0, 10.0}, {1000.0}, f)) / (2.0 * kPi * f * kMu0);
    EXPECT_NEAR(out[k], rhoa, 1e-6 * rhoa);
  }
}

TEST_F(MtTest, ThreadsAgreeWithOneThread) {
  const int set = read_mtd("Sounding\n1\n" + data_lines(kFreqs));
  const std::vector<double> one = respond(set, {100.0, 30.0, 3.0, 500.0, 2000.0});
  std::vector<std::vector<double>> many(6);
  std::vector<std::thread> threads;
  // The results are sized beforehand and t is captured by value, so each thread writes only its
  // own element.
  for (std::size_t t = 0; t < many.size(); ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 20; ++rep) many[t] = respond(set, {100.0, 30.0, 3.0, 500.0, 2000.0});
    });
  for (std::thread& t : threads) t.join();
  for (const auto& m : many) EXPECT_EQ(m, one);
}

TEST_F(MtTest, FileStoresRowsAndLogs) {
  // A first set of one datum, so that the rows and numbers of the second
  // count after it.
  read_mtd("First\n1\n10 5 1 0\n", "first.mtd");
  // Three rows count: the % line is skipped and the blank line ends the data before the 3 Hz row.
  // Trailing words and a comma separator are accepted, and so are type codes 0.4 and 1.6, the
  // latter stored unrounded.
  const int set = read_mtd(
      "Label line\n2 polarization\n  % 1 1 1 0\n0.5 100 5 0.4 comment\n0.5 45 1,1.6\n2 80 4 0\n\n3 1 1 0\n");
  const MDATA::TDAT& dat = MDATA::Dat;
  const MDATA::TDATASET& info = dat.DataSet[set - 1];
  EXPECT_EQ(info.NData, 3);
  EXPECT_EQ(info.IDataFirst, 2);
  EXPECT_EQ(info.IDataLast, 4);
  EXPECT_EQ(trimmed(info.Label), "Label line");
  EXPECT_EQ(dat.SetPar(20, set), 2.0);
  // Entries 4 and 5 hold the lowest and highest frequency of the set. The empty set below keeps
  // their starting values, 1e200 and 1e-200.
  EXPECT_EQ(dat.SetPar(4, set), 0.5);
  EXPECT_EQ(dat.SetPar(5, set), 2.0);
  EXPECT_EQ(MEMINV::DataTable(3, 2), 45.0);
  EXPECT_EQ(MEMINV::DataTable(3, 4), 1.6);
  EXPECT_EQ(MEMINV::DataTable(4, 1), 2.0);
  const std::string expect = "Reading MTD data file       :" + path("a.mtd") +
                             "\nMagneto Telluric data (MTD)\nNum. of data in this set  :3\n"
                             "Num. of data removed by % :1\n";
  const std::string text = log();
  // Only the tail is compared, as the first set's read has logged too. With a shorter log the
  // unsigned start wraps and substr throws, which also fails the test.
  EXPECT_EQ(text.substr(text.size() - expect.size()), expect);

  const int empty = read_mtd("Only a header\n1\n", "b.mtd");
  EXPECT_EQ(dat.DataSet[empty - 1].NData, 0);
  EXPECT_EQ(dat.SetPar(4, empty), 1e200);
  EXPECT_EQ(dat.SetPar(5, empty), 1e-200);
}

TEST_F(MtTest, VoxelRunLogsNothing) {
  MVOXELVARIABLES::VoxelMode = true;
  read_mtd("Sounding\n1\n1 1 1 0\n");
  EXPECT_EQ(log(), "");
}

TEST_F(MtTest, RefusedFiles) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Error reading label line."},
      {"Label\n", "Field polarization must be 1 (Ex/Hy) or 2 (Ey/Hx)"},
      {"Label\n3\n", "Field polarization must be 1 (Ex/Hy) or 2 (Ey/Hx)"},
      {"Label\nEx\n", "Field polarization must be 1 (Ex/Hy) or 2 (Ey/Hx)"},
      {"Label\n1\n1 1 1 0\n1 1 1\n", "Error reading data line 2 in line 4 of the file."},
      {"Label\n1\n1 1 x 0\n", "Error reading data line 1 in line 3 of the file."},
      {"Label\n1\n1 1 0 0\n", "Negative STD found in data set number 1"},
      {"Label\n1\n1 1 1 1\n", "Data must be Rhoa (0) or Phase (2)"},
      // The datum bound of every data reader: 1e100 kept, beyond it refused.
      {"Label\n1\n1 1e100 1 0\n1 -1.0000001e100 1 0\n",
       "The absolute value of the datum must not exceed 1.0E+100 in line 4 of the file."},
  };
  for (const auto& c : cases) {
    // Dropping the sets of the case before makes each file set number 1 again, the number the STD
    // message quotes.
    MDATA::Dat = MDATA::TDAT{};
    EXPECT_EQ(fails(c.text), c.message + suffix()) << c.text;
  }
  MDATA::Dat = MDATA::TDAT{};
  // The set is registered without writing its file, so the open itself fails. That message is
  // worded differently and does not use suffix().
  const int set = add_set("missing.mtd");
  EXPECT_EQ(fd_test::fatal([&] { READMTDDATAFILE(set); }).message,
            "Error open file. MTD data file: " + path("missing.mtd"));
}

}  // namespace
