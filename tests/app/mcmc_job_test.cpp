// The sampler after the laterally constrained TEM inversion, through the
// executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace fs = std::filesystem;

namespace {

int run_with(const fs::path& dir, const std::string& con) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + TERRASOND_EXE + "' job.mod " + con +
                          " > stdout.txt 2> stderr.txt";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A result file without its first eight lines (version, times and dates).
std::string result_body(const fs::path& file) {
  std::string text = slurp(file);
  std::size_t at = 0;
  for (int i = 0; i < 8 && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
  return at == std::string::npos ? "" : text.substr(at);
}

// The rows of a sample file, one vector of values each.
std::vector<std::vector<double>> sample_rows(const fs::path& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(slurp(file));
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    rows.emplace_back();
    for (double x; w >> x;) rows.back().push_back(x);
  }
  return rows;
}

// mcmc.con: MCMCType 4, 2000 proposals, a proposer refresh every 1000. The
// result file is that of the inversion alone: the inverted model with its own
// analysis, not the analysis of a chain state.
TEST(McmcJob, SamplesAfterTheInversion) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir);
  ASSERT_EQ(run_with(dir, "Terrasond.con"), 0) << slurp(dir / "job.err");
  const std::string inverted = result_body(dir / "job.emo");
  ASSERT_FALSE(inverted.empty());
  ASSERT_EQ(run_with(dir, "mcmc.con"), 0) << slurp(dir / "job.err");
  EXPECT_EQ(result_body(dir / "job.emo"), inverted);
  std::istringstream in(slurp(dir / "job.mcmc"));
  int rows = 0;
  for (std::string l; std::getline(in, l); ++rows) {
    std::istringstream w(l);
    std::vector<double> v;
    for (double x; w >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 27u) << rows;  // 5 models of 5 parameters, the data and total norms
    for (int p = 0; p < 25; ++p) {
      const bool thickness = p % 5 >= 3;
      EXPECT_GE(v[p], 0.1) << rows << " " << p;  // MinRes, MinThick
      EXPECT_LE(v[p], thickness ? 500.0 : 2e4) << rows << " " << p;
    }
  }
  EXPECT_EQ(rows, 1999);
  const std::string log = slurp(dir / "job.log");
  EXPECT_EQ(count(log, "-> Starting MCMC analysis\n"), 1);
  EXPECT_EQ(count(log, "   Updating proposer ...\n"), 2);
  EXPECT_EQ(count(log, "   MCMC analysis done\n      Accepted proposes  :"), 1);
  // The proposers' factor comes from the normal matrix, positive definite.
  EXPECT_EQ(count(log, "not positive definite"), 0);
  EXPECT_FALSE(fs::exists(dir / "job.emm"));
  fs::remove_all(dir);
}

// The chain starts at the inverted model (data misfit 0.84): the first
// proposal passes the Metropolis test or the row repeats the start. The
// uniform proposer's default step (0.1 in ln units at each of 25 parameters)
// lands near misfit 4, which the test refuses.
TEST(McmcJob, TheChainStartsAtTheInvertedModel) {
  for (const char* type : {"1", "4"}) {
    SCOPED_TRACE(type);
    const fs::path dir = make_scratch_dir("mcmc_job");
    copy_example(dir);
    std::ofstream(dir / "chain.con") << "[TerrasondSettings]\nOutputGen = 1\nMCMCType = " << type
                                     << "\nMCMCNoProps = 100\nMCMCNoUpdateProps = 1000\n";
    ASSERT_EQ(run_with(dir, "chain.con"), 0) << slurp(dir / "job.err");
    const auto rows = sample_rows(dir / "job.mcmc");
    ASSERT_EQ(rows.size(), 99u);
    for (const auto& r : rows) {
      ASSERT_EQ(r.size(), 27u);
      EXPECT_LT(r[25], 1.0);  // data misfit
    }
    // The uniform proposer's chain never moves: said on the console and in the log.
    const std::string warning = "-> WARNING: the MCMC chain accepted  0.00 % of 99 proposals (below 1 %)";
    const int expected = std::string(type) == "1" ? 1 : 0;
    EXPECT_EQ(count(slurp(dir / "job.log"), warning), expected);
    EXPECT_EQ(count(slurp(dir / "stdout.txt"), warning), expected);
    fs::remove_all(dir);
  }
}

// A sampler killed while its rows go to the staged "job.mcmc.part" leaves the
// previous run's "job.mcmc" as it was; a rerun takes over the dead run's lock,
// replaces the partial file and completes its own.
TEST(McmcJob, AKilledSamplerLeavesThePreviousSampleFile) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir);
  const std::string settings = "[TerrasondSettings]\nOutputGen = 1\nMCMCType = 4\nMCMCNoUpdateProps = 1000\n";
  std::ofstream(dir / "chain.con") << settings << "MCMCNoProps = 100\n";
  std::ofstream(dir / "long.con") << settings << "MCMCNoProps = 100000000\n";
  ASSERT_EQ(run_with(dir, "chain.con"), 0) << slurp(dir / "job.err");
  const std::string before = slurp(dir / "job.mcmc");
  ASSERT_EQ(sample_rows(dir / "job.mcmc").size(), 99u);

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {  // only async-signal-safe calls before the exec
    const int out = open((dir / "long_out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || out < 0) _exit(127);
    dup2(out, 1);
    dup2(out, 2);
    execl(TERRASOND_EXE, TERRASOND_EXE, "job.mod", "long.con", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The marker: the sampler has written rows (to its staged file, or to the
  // result file itself).
  const fs::path part = dir / "job.mcmc.part";
  const auto size = [](const fs::path& f) {
    std::error_code ec;
    const auto n = fs::file_size(f, ec);
    return ec ? std::uintmax_t(0) : n;
  };
  int status = 0;
  bool exited = false;
  for (int i = 0; i < 3000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    if (size(part) > 0 || size(dir / "job.mcmc") != before.size()) break;
    usleep(100000);
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_FALSE(exited) << slurp(dir / "long_out.txt");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(slurp(dir / "job.mcmc"), before);
  EXPECT_GT(size(part), 0u);

  ASSERT_EQ(run_with(dir, "chain.con"), 0) << slurp(dir / "job.err");
  EXPECT_EQ(sample_rows(dir / "job.mcmc").size(), 99u);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(dir / "job.lock"));
  fs::remove_all(dir);
}

// The quasi-Newton inversion has no model analysis for the sampler to start
// from: the pair is refused before the inversion, not skipped after it.
TEST(McmcJob, ASamplerAfterTheQuasiNewtonInversionIsRefused) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir);
  std::ofstream(dir / "bfgs.con") << "[TerrasondSettings]\nSolverType = 103\nMCMCType = 2\n";
  EXPECT_EQ(run_with(dir, "bfgs.con"), 1);
  EXPECT_EQ(slurp(dir / "job.err"),
            "MCMCType 2 cannot follow SolverType 103: the sampler needs the model analysis of a SolverType "
            "below 100 (set MCMCType = 0)\nFatal error in program Terrasond\n");
  EXPECT_FALSE(fs::exists(dir / "job.emo"));
  EXPECT_FALSE(fs::exists(dir / "job.mcmc"));
  fs::remove_all(dir);
}

// A model file of four two-layer DC models 50 m apart, lateral factor 1.3.
void write_dc_lci(const fs::path& file, int iterations, double rho1, double rho2, double h) {
  std::ofstream out(file);
  out << "Four soundings, lateral constraints\n4 2\n";
  for (int i = 1; i <= 4; ++i) out << i << " 1 s" << i << ".dcp\n";
  out << iterations << "\n";
  for (int i = 1; i <= 4; ++i) {
    const std::string lat = i < 4 ? " 1.3" : "";
    out << "2 " << 50 * (i - 1) << " 0 0\n " << rho1 << " -1 99" << lat << "\n " << rho2 << " -1" << lat
        << "\n " << h << " -1" << lat << "\n -1 -1\n";
  }
}

// The sample of a laterally constrained job describes its posterior: four
// Schlumberger soundings of 100 ohm-m over 10 ohm-m at 20 m (exact data, STD
// 3 %), whose parameters are coupled across the soundings. Over 20000
// proposals the spread of every ln parameter lies within 15 % of the coupled
// analysis' deviation (the sample's own error at this length is about 5 %;
// the deviations, about 0.01, are well inside the linear range).
TEST(McmcJob, TheSampleSpreadIsThePosteriorDeviationInALaterallyConstrainedJob) {
  if (kSanitized) GTEST_SKIP() << "20000 forwards run in the release build only";
  const fs::path dir = make_scratch_dir("mcmc_job");
  fs::create_directories(dir);
  const fs::path ves = fs::path(TERRASOND_SOURCE_DIR) / "examples" / "dc-ves" / "sounding.dcp";
  for (int i = 1; i <= 4; ++i) fs::copy_file(ves, dir / ("s" + std::to_string(i) + ".dcp"));
  std::ofstream(dir / "plain.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  write_dc_lci(dir / "job.mod", -1, 100, 10, 20);
  ASSERT_EQ(run_with(dir, "plain.con"), 0) << slurp(dir / "job.err");
  for (int i = 1; i <= 4; ++i)
    fs::copy_file(dir / ("job0000" + std::to_string(i) + ".fwr"), dir / ("s" + std::to_string(i) + ".dcp"),
                  fs::copy_options::overwrite_existing);
  write_dc_lci(dir / "job.mod", 30, 50, 50, 10);
  std::ofstream(dir / "chain.con")
      << "[TerrasondSettings]\nOutputGen = 1\nMCMCType = 4\nMCMCStepFactor = 0.5\n"
         "MCMCNoProps = 20000\nMCMCNoUpdateProps = 5000\n";
  ASSERT_EQ(run_with(dir, "chain.con"), 0) << slurp(dir / "job.err");

  // The coupled analysis values of the result file: per model a row whose
  // first three values are the deviations of ln rho1, ln rho2 and ln h.
  std::vector<double> dev;
  std::istringstream emo(slurp(dir / "job.emo"));
  for (std::string l; std::getline(emo, l);)
    if (l.find("Analysis: apriori/coupled") != std::string::npos) {
      std::getline(emo, l);
      std::getline(emo, l);
      std::istringstream w(l);
      for (int k = 0; k < 3; ++k) dev.emplace_back(), w >> dev.back();
    }
  ASSERT_EQ(dev.size(), 12u);
  const auto rows = sample_rows(dir / "job.mcmc");
  ASSERT_EQ(rows.size(), 19999u);
  for (std::size_t p = 0; p < 12; ++p) {
    double s = 0, s2 = 0;
    for (const auto& r : rows) {
      const double x = std::log(r[p]);
      s += x;
      s2 += x * x;
    }
    const double mean = s / rows.size(), sd = std::sqrt(s2 / rows.size() - mean * mean);
    EXPECT_NEAR(sd / dev[p], 1.0, 0.15) << p;
  }
  EXPECT_EQ(count(slurp(dir / "job.log"), "not positive definite"), 0);
  fs::remove_all(dir);
}

// A type-6 chain whose burn-in never ends (a one-sounding DC inversion, whose
// uniform steps of 1 in ln units never come back below a total of 1.5) fails
// after the result file of the inversion has been written.
TEST(McmcJob, AnUnfinishedBurnInFailsAndKeepsTheResultFile) {
  const fs::path dir = make_scratch_dir("mcmc_job");
  copy_example(dir, "dc-ves");
  // Errors of 0.3 % keep every model's total norm far above the burn-in's
  // end (the inverted one's is 44), so the clock-seeded chain never ends it.
  std::string data = slurp(dir / "sounding.dcp");
  for (std::size_t at = data.find("3.00E-02"); at != std::string::npos; at = data.find("3.00E-02", at))
    data.replace(at, 8, "3.00E-03");
  std::ofstream(dir / "sounding.dcp") << data;
  ASSERT_EQ(run_with(dir, "Terrasond.con"), 0) << slurp(dir / "job.err");
  const std::string inverted = result_body(dir / "job.emo");
  std::ofstream(dir / "burn.con") << slurp(dir / "Terrasond.con")
                                  << "MCMCType = 6\nMCMCNoProps = 500\nMCMCNoUpdateProps = 250\n";
  EXPECT_EQ(run_with(dir, "burn.con"), 1);
  const std::string message = "Burn in was not completed within 10000 iterations and execution stopped";
  EXPECT_EQ(slurp(dir / "job.err"), message + "\nFatal error in program Terrasond\n");
  EXPECT_EQ(result_body(dir / "job.emo"), inverted);
  EXPECT_TRUE(slurp(dir / "job.mcmc").empty());
  fs::remove_all(dir);
}

// Settings the sampler cannot use stop the run before the first iteration.
TEST(McmcJob, UnusableSettingsStopBeforeTheIterations) {
  struct Case {
    const char* settings;
    const char* message;
  } cases[] = {{"MCMCType = 7\n", "MCMCType must lie between 0 and 6."},
               {"MCMCType = 4\nMCMCNoUpdateProps = 0\n", "MCMCNoUpdateProps must be at least 1."},
               {"MCMCType = 4\nCalcAnalysis = 0\n", "Model analysis must be calculated for thisMCMC type."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    const fs::path dir = make_scratch_dir("mcmc_job");
    copy_example(dir);
    std::ofstream(dir / "bad.con") << "[TerrasondSettings]\nOutputGen = 1\n" << c.settings;
    EXPECT_EQ(run_with(dir, "bad.con"), 1);
    EXPECT_EQ(slurp(dir / "job.err"), std::string(c.message) + "\nFatal error in program Terrasond\n");
    EXPECT_EQ(slurp(dir / "job.log").find("-> Iteration #"), std::string::npos);
    fs::remove_all(dir);
  }
}

}  // namespace
