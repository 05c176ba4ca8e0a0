// Runs of the example jobs (examples/<name>) through the executable, each in a
// scratch folder of its own, and the checks of their ".ite" and ".emo" files.
#pragma once

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/test_files.hpp"
#include "support/log_file.hpp"
#include "support/sanitized.hpp"

// True in the sanitizer builds, where the long job runs are skipped.
inline constexpr bool kSanitized = test_support::kSanitizerBuild;

// Copies the files of example `name` into `dir`.
inline void copy_example(const std::filesystem::path& dir, const std::string& name = "tem-lci") {
  std::filesystem::copy(std::filesystem::path(TERRASOND_SOURCE_DIR) / "examples" / name, dir,
                        std::filesystem::copy_options::recursive);
}

// Runs the executable on "job.mod" (or the given arguments) in `dir`, its
// standard output and error in "stdout.txt" and "stderr.txt" there; the exit
// status, -1 when it did not exit.
inline int run_job(const std::filesystem::path& dir, const std::string& args = "job.mod") {
  const std::string cmd = "cd '" + dir.string() + "' && '" + TERRASOND_EXE + "' " + args +
                          " > stdout.txt 2> stderr.txt";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// (gate time, value) of the data lines of a forward-data file.
inline std::vector<std::pair<double, double>> gates(const std::string& text) {
  std::vector<std::pair<double, double>> out;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> v = numbers(l);
    if (v.size() == 5) out.push_back({v[0], v[1]});
  }
  return out;
}

// The ".ite" lines after the header: iteration number and the six norms (and,
// in DC/IP runs, the DC and IP data norms).
inline std::vector<std::vector<double>> ite_rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& l : test_support::lines(text)) {
    if (contains(l, "#Ite")) continue;
    std::vector<double> v = numbers(l);
    if (v.size() >= 8) rows.push_back(v);
  }
  return rows;
}

// Per model of the ".emo": the parameters of the last stored iteration and the
// coupled analysis values.
struct ModelResult {
  std::vector<double> par, coupled;
};
inline std::vector<ModelResult> emo_models(const std::string& text) {
  const std::vector<std::string> l = test_support::lines(text);
  std::vector<ModelResult> out;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (!contains(l[i], "Parameters (0..NIte)")) continue;
    ModelResult m;
    std::size_t k = i + 2;
    while (k < l.size() && !contains(l[k], "Analysis")) {
      std::vector<double> v = numbers(l[k]);
      if (!v.empty()) m.par.assign(v.begin() + 1, v.end());
      ++k;
    }
    if (k + 2 < l.size()) m.coupled = numbers(l[k + 2]);
    out.push_back(m);
  }
  return out;
}

// The ".ite" rows are the kept models', so their Total never rises, also on
// the last line of a run that stopped on a rejected trial; a stop test ends the
// run before the bound, with the data fitted to their noise (Data between 0.7
// and 1.3).
inline void expect_falls_to_the_noise(const std::string& log, const std::string& ite) {
  EXPECT_TRUE(contains(ite, "#Ite"));
  const std::vector<std::vector<double>> rows = ite_rows(ite);
  ASSERT_GE(rows.size(), 3u);
  for (std::size_t k = 1; k < rows.size(); ++k)
    EXPECT_LE(rows[k][7], rows[k - 1][7]) << "iteration " << rows[k][0];
  EXPECT_LT(rows.back()[0], 50);
  // A last trial that was rejected leaves the kept norm in the last row.
  const std::string rejected = "   Model not updated, norm increased (Rejected total norm : ";
  if (const std::size_t at = log.rfind(rejected); at != std::string::npos) {
    EXPECT_LT(rows.back()[7], std::stod(log.substr(at + rejected.size())));
  }
  const double data = rows.back()[2];
  EXPECT_GT(data, 0.7);
  EXPECT_LT(data, 1.3);
}

// Every true parameter within |ln(m_est/m_true)| <= 3 ln(1 + a) of the result,
// a its coupled analysis value (a computed one, not the 1000 of a missing one).
inline void expect_within_analysis(const ModelResult& r, const std::vector<double>& truth) {
  ASSERT_GE(r.par.size(), truth.size());
  ASSERT_GE(r.coupled.size(), truth.size());
  for (std::size_t k = 0; k < truth.size(); ++k) {
    const double a = r.coupled[k];
    SCOPED_TRACE("parameter " + std::to_string(k + 1));
    EXPECT_GT(a, 0.0);
    EXPECT_NE(a, 1000.0);
    EXPECT_LE(std::abs(std::log(r.par[k] / truth[k])), 3.0 * std::log(1.0 + a));
  }
}
