// One wrong number in an otherwise valid job: the input driver ends the run
// with its reader's message, naming the file and the line, before anything is
// computed. A table per reader, each row a half-space job of one data file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/job_folder.hpp"

namespace {

struct Case {
  std::string file;     // text of the data file
  std::string message;  // the message before the reader's file suffix
};

class InputValues : public test_support::JobFolderTest {
 protected:
  // Every case as the only data set of a half-space job with resistivity
  // line `model`; the message ends with `kind` and the data file's path.
  void run(const std::string& name, const std::string& kind, const std::vector<Case>& cases,
           const std::string& model = " 100 0.5\n") {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      MSYSRESPCONV::SETNSYSRESP(0);
      put(name, c.file);
      put("job.mod", "T\n1 0\n1 1 " + name + "\n-1\n1 0 0 0\n" + model);
      EXPECT_EQ(fails(), c.message + kind + path(name));
    }
  }
};

// Central loop of radius 50 m, impulse response, no filter; data from line 8.
std::string loop(const std::string& data, const std::string& size = "50",
                 const std::string& coords = "0 0 0 0 0 0") {
  return "Loop\n12 3\n" + coords + "\n" + size + "\n1 1 1\n1 0\n0\n" + data;
}
// A source line, its size lines and the rest of a valid file.
std::string source(const std::string& source_lines) {
  return "S\n" + source_lines + "1 1 1\n1 0\n0\n1e-4 1 0.05 0 0\n";
}
const std::string kPolygon = "P\n73 3\n0 0 0 0 0 0\n4 400\n-10 -10\n10 -10\n10 10\n-10 10\n1 1 1\n";

TEST_F(InputValues, TransientFile) {
  const std::string gate = "Gate time must be a finite number larger than 0 in line 8 of the file.";
  const std::string radius = "The loop radius must be a finite number larger than 0 in line 4 of the file.";
  run("a.tem", " Data file: ",
      {
          {loop("0 181.9 0.05 0 0\n"), gate},
          {loop("-1e-5 181.9 0.05 0 0\n"), gate},
          {loop("nan 181.9 0.05 0 0\n"), gate},
          {loop("inf 181.9 0.05 0 0\n"), gate},
          {loop("1e-4 nan 0.05 0 0\n"), "Datum must be a finite number in line 8 of the file."},
          {loop("1e-4 -inf 0.05 0 0\n"), "Datum must be a finite number in line 8 of the file."},
          {loop("1e-4 1 inf 0 0\n"), "STD must be a finite number in line 8 of the file."},
          {loop("1e-4 1 nan 0 0\n"), "Negative STD found in data set number   1"},
          {loop("1e-4 1 0.05 0 0 1e-4 2e-4\n2e-4 1 0.05 0 0 0 3e-4\n"),
           "Each gate open and close time must be a finite number larger than 0 in line 9 of the file."},
          {loop("1e-4 1 0.05 0 0 5e-5 nan\n"),
           "Each gate open and close time must be a finite number larger than 0 in line 8 of the file."},
          {loop("1e-4 1 0.05 0 0\n", "0"), radius},
          {loop("1e-4 1 0.05 0 0\n", "-5"), radius},
          {loop("1e-4 1 0.05 0 0\n", "nan"), radius},
          {loop("1e-4 1 0.05 0 0\n", "50", "0 0 nan 0 0 0"),
           "Each Tx and Rx coordinate and angle must be a finite number in line 3 of the file."},
          {source("7 3\n0 0 0 0 0 0\n0 0\n"),
           "Each loop side must be a finite number larger than 0 in line 4 of the file."},
          {source("7 3\n0 0 0 0 0 0\n40 inf\n"),
           "Each loop side must be a finite number larger than 0 in line 4 of the file."},
          {source("8 3\n0 0 0 0 0 0\n0\n"),
           "The wire length must be a finite number larger than 0 in line 4 of the file."},
          {source("72 3\n0 0 0 0 0 0\n3 100\n0 0\n10 0\n0 0\n"),
           "The loop must have at least three distinct corners (1 cm apart) for SourceType 72 in line 7 of "
           "the file."},
          {source("72 3\n0 0 0 0 0 0\n3 100\n0 0\n10 nan\n0 10\n"),
           "Each wire end point must be a finite number in line 6 of the file."},
          {source("72 3\n0 0 0 0 0 0\n3 inf\n0 0\n10 0\n0 10\n"),
           "The loop area must be >0 m2 for SourceType 72"},
          {"W\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n3 1\n1 -1e-5 nan 1 0\n0\n1e-4 1 0.05 1 0\n",
           "Each waveform time and amplitude must be a finite number in line 7 of the file."},
          {"F\n12 3\n0 0 0 0 0 0\n50\n1 1 1\n1 0\n1 0 1.0\n1 1 nan\n0\n1e-4 1 0.05 0 1\n",
           "Error reading filter definitions before front gate."},
          // The synthetic response's own refusals name the data file too.
          {kPolygon + "6 1\n1\n2 -1e-3 0 0 1 0 1e-5 1 0\n1 0 1.0\n1 -1 3e5\n0\n1e-4 1 0.05 1 1\n",
           "Filter 1 of type 2 has no impulse response for MakeSynSR"},
          {kPolygon + "6 1\n2 nan 1 -1\n2 -1e-3 0 0 1 0 1e-5 1 0\n1 0 1.0\n1 1 3e5\n0\n1e-4 1 0.05 1 1\n",
           "The period of the synthetic SR pulses must be a finite number larger than 0 in line 11 of the "
           "file."},
      });
}

// The gate times the transforms of the default densities (10 and 14) compute,
// 4.00e-8 to 6.34e4 s, give finite data at both ends (the forward fails from
// 1.5e-8 s and 1.4e5 s); just beyond, and at 1e300 s, the reader refuses them.
// A resistivity of 1e100 ohm-m computes (the kernels fail from 1.6e161); above
// it the model file is refused with its line.
TEST_F(InputValues, TransientBoundsComputeAndBeyondAreRefused) {
  const double two_pi = 6.283185307179586;
  const double lo = 1e-7 / two_pi * std::pow(10.0, 0.4), hi = 1e6 / two_pi / std::pow(10.0, 0.4);
  const auto t = [](double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return std::string(b);
  };
  const std::string job = "T\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n";
  for (const char* rho : {"100", "1e100"}) {
    SCOPED_TRACE(rho);
    put("a.tem", loop(t(lo) + " 1 0.05 0 0\n1e-4 1 0.05 0 0\n" + t(hi) + " 1 0.05 0 0\n"));
    put("job.mod", job + " " + rho + " 0.5\n");
    ASSERT_EQ(fails(), "");
    for (double v : forward(mod_.ParPrior)) EXPECT_TRUE(std::isfinite(v)) << v;
  }
  const std::string range = "Gate time must lie between 4.00E-08 s and 6.34E+04 s in line ";
  put("job.mod", job + " 100 0.5\n");
  run("a.tem", " Data file: ",
      {
          {loop("1e-4 1 0.05 0 0\n" + t(hi * (1 + 1e-12)) + " 1 0.05 0 0\n"), range + "9 of the file."},
          {loop(t(lo * (1 - 1e-12)) + " 1 0.05 0 0\n"), range + "8 of the file."},
          {loop("1e300 181.9 0.05 0 0\n"), range + "8 of the file."},
      });
  put("a.tem", loop("1e-4 1 0.05 0 0\n"));
  for (const char* rho : {"1.0000001e100", "1e308"}) {
    put("job.mod", job + " " + rho + " 0.5\n");
    EXPECT_EQ(fails(), "Resistivity must not exceed 1.0E+100 ohm-m in line 6 of the file." + suffix()) << rho;
  }
  // The sections after the first name their own line.
  put("job.mod", job.substr(0, job.size() - 8) + "2 0 0 0\n 100 0.5\n 2e100 0.5\n 20 -1\n");
  EXPECT_EQ(fails(), "Resistivity must not exceed 1.0E+100 ohm-m in line 7 of the file." + suffix());
}

// A response of no samples is stored by the ".ssr" reader; the set that uses
// it is refused, and so is a response with a sample that is not finite.
TEST_F(InputValues, SystemResponses) {
  const std::string tem = kPolygon + "5 1\n0\n1e-5 3.2e-4 0.05 0 0\n";
  put("a.tem", tem);
  put("job.mod", "T\n1 0\n1 1 a.tem\n-1\n1 0 0 0\n 100 0.5\n");
  put("job.ssr", "Responses\n1\n1\n\n\n");
  EXPECT_EQ(fails(),
            "System response no. 1 has no samples in line 10 of the file. Data file: " + path("a.tem"));
  struct SsrCase {
    std::string ssr, message;
  } cases[] = {
      {"R\n1\n1\n0 1e-6 nan\n0 1 0\n",
       "Each sample of system response no.       1 must be a finite number in line 4"},
      {"R\n1\n1\n0 1e-6 2e-6\n0 inf 0\n",
       "Each sample of system response no.       1 must be a finite number in line 5"},
      {"R\n1\n2 0 1 -1\n0 1e-6 2e-6\n0 1 0\n",
       "The pulse period of system response no.       1 must be a finite number larger than 0 in line 3"},
  };
  for (const SsrCase& c : cases) {
    SCOPED_TRACE(c.ssr);
    put("job.ssr", c.ssr);
    EXPECT_EQ(fails(), c.message + " of the file. SSR file: " + path("job.ssr"));
  }
}

// Dipole pair 20 m apart, data from line 6; loop and polygon sources.
std::string fem(const std::string& data, const std::string& coords = "0 0 0 20 0 0",
                const std::string& size = "0 0\n") {
  return "FEM\n" + coords + "\n" + size + "0 0\n0\n" + data;
}

TEST_F(InputValues, FrequencyFile) {
  const std::string freq = "Frequency must be a finite number larger than 0 in line 6 of the file.";
  const std::string radius = "Loop radius must be a finite number larger than 0 in line 3 of the file.";
  run("a.fem", " FEM data file: ",
      {
          {fem("0 100 5 5 0 3 3\n"), freq},
          {fem("nan 100 5 5 0 3 3\n"), freq},
          {fem("-10 100 5 5 0 3 3\n"), freq},
          {fem("1000 nan 5 5 0 3 3\n"), "Datum must be a finite number in line 6 of the file."},
          {fem("1000 100 inf 5 0 3 3\n"), "STD must be a finite number in line 6 of the file."},
          {fem("1000 100 5 5 0 3 3\n", "0 0 0 nan 0 0"),
           "Each Tx and Rx coordinate must be a finite number in line 2 of the file."},
          {fem("1000 100 5 1 0 13 3\n", "0 0 0 0 0 0"), radius},
          {fem("1000 100 5 1 0 12 3\n", "0 0 0 0 0 0", "nan 0\n"), radius},
          {fem("1000 100 5 1 0 7 3\n", "0 0 0 0 0 0", "40 0\n"),
           "LoopSideY must be a finite number larger than 0 in line 3 of the file."},
          // A seventh value on line 2 leaves the loop sides out.
          {"FEM\n0 0 0 0 0 0 7\n0 0\n0\n1000 100 5 1 0 7 3\n",
           "TxID 7 needs the loop-size line after line 2, which a seventh value on line 2 leaves out."},
          {fem("10 1 1 3 0 72 3\n", "0 0 0 0 0 0"),
           "TxID 72 needs the wire definitions: line 2 must end with the source code 72."},
          {"P\n0 0 0 0 0 0 72\n3 1e4\n0 0 10 0\n10 0 0 0\n0 0 0 0\n0 0\n0\n10 1 1 3 0 72 3\n",
           "The wires of SourceType 72 must have at least three distinct corners (1 cm apart) in line 6 of "
           "the "
           "file."},
          {"P\n0 0 0 0 0 0 72\n3 1e4\n0 0 10 0\n10 0 inf 5\n0 5 0 0\n0 0\n0\n10 1 1 3 0 72 3\n",
           "Each wire end point must be a finite number in line 5 of the file."},
      });
  // Helicopter coils 8 m apart, data from line 3.
  const std::string hem = "HEM\n0 0 -30 0 0 -30\n";
  run("a.hem", " HEM data file: ",
      {
          {hem + "0 100 5 8 5 3 3\n",
           "Frequency must be a finite number larger than 0 in line 3 of the file."},
          {hem + "nan 100 5 8 5 3 3\n",
           "Frequency must be a finite number larger than 0 in line 3 of the file."},
          {hem + "1000 inf 5 8 5 3 3\n", "Datum must be a finite number in line 3 of the file."},
          {hem + "1000 100 5 nan 5 3 3\n", "Coil separation must be a finite number in line 3 of the file."},
          {"HEM\n0 0 nan 0 0 -30\n1000 100 5 8 5 3 3\n",
           "Each Tx and Rx coordinate must be a finite number in line 2 of the file."},
      });
  const std::string mtd = "MT\n1\n";
  run("a.mtd", " MTD data file: ",
      {
          {mtd + "0 100 5 0\n", "Frequency must be a finite number larger than 0 in line 3 of the file."},
          {mtd + "1 100 5 0\n-1 100 5 0\n",
           "Frequency must be a finite number larger than 0 in line 4 of the file."},
          {mtd + "1 nan 5 0\n", "Datum must be a finite number in line 3 of the file."},
      });
}

TEST_F(InputValues, DirectCurrentFile) {
  run("a.dcp", ". DC data file: ",
      {
          {"DC\n20\n1 1 1 1\n10 100 nan\n",
           "Each value of the data line must be a finite number in line 4 of the file"},
          {"DC\n20\n1 1 1 1\n0 100 0.05\n",
           "The electrode distance must be a finite number larger than 0 in line 4 of the file"},
          {"DC\n21\n1 1 1 1\n-10 100 0.05\n",
           "The electrode distance must be a finite number larger than 0 in line 4 of the file"},
          {"DC\n22\n1 1 1 1\n0 10 20 30 100 0.05\n0 10 inf 30 100 0.05\n",
           "Each value of the data line must be a finite number in line 5 of the file"},
      });
}

// The start (and a-priori) values and their STDs are finite; a value of 0 or
// less is refused for every parameter.
TEST_F(InputValues, ModelFile) {
  put("a.tem", loop("1e-4 1 0.05 0 0\n"));
  struct ModelCase {
    std::string layers, message;
  } cases[] = {
      {"1 0 0 0\n nan 0.5\n", "Error reading res/velocity in model #     1 Model file: "},
      {"1 0 0 0\n inf 0.5\n", "Error reading res/velocity in model #     1 Model file: "},
      {"1 0 0 0\n 100 nan\n", "Error reading res/velocity in model #     1 Model file: "},
      {"1 0 0 0\n 100 -inf\n", "Error reading res/velocity in model #     1 Model file: "},
      {"2 0 0 0\n 100 0.5\n 10 0.5\n nan 0.5\n 20 -1\n",
       "Error reading thickneses in model #     1 Model file: "},
      {"2 0 0 0\n 100 0.5\n 10 0.5\n 20 0.5\n 20 nan\n",
       "Error reading depths in model #     1 Model file: "},
      {"1 0 0 0\n 0 0.5\n", "All model par. in model #    1 must be larger than 0 Error in model file: "},
      {"1 0 0 0\n -100 0.5\n", "All model par. in model #    1 must be larger than 0 Error in model file: "},
      // Thicknesses and a-priori depths up to the Earth's radius, which the
      // result files write in nine columns with one decimal.
      {"2 0 0 0\n 100 0.5\n 10 0.5\n 6371000 0.5\n 6371000 0.1\n", ""},
      {"2 0 0 0\n 100 0.5\n 10 0.5\n 6371000.1 0.5\n 20 -1\n",
       "Thickness in absolute value must not exceed 6371000 m (the Earth's radius) in line 8 of the file. "
       "Model "
       "file: "},
      {"2 0 0 0\n 100 0.5\n 10 0.5\n 20 0.5\n -1e300 0.1\n",
       "The a-priori depth in absolute value must not exceed 6371000 m (the Earth's radius) in line 9 of the "
       "file. Model file: "},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.layers);
    put("job.mod", "T\n1 0\n1 1 a.tem\n3\n" + c.layers);
    EXPECT_EQ(fails(), c.message.empty() ? "" : c.message + path("job.mod"));
  }
}

}  // namespace
