// Runs the terrasond executable in temporary folders: command-line forms, file
// discovery, run logs, the timing table and the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_file.hpp"
#include "support/sounding_files.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kBanner =
    "                 Terrasond\n"
    "               version 8.11\n"
    "\n";

// Timing table of a run that ended before its input phase.
const std::string kZeroTable =
    "\n"
    "   Total runtime               :      0.00 s\n"
    "   Forward and derivative calcs:      0.00 %\n"
    "   Linear solves               :      0.00 %\n"
    "   Analysis                    :      0.00 %\n"
    "   Input/Output                :      0.00 %\n"
    "   Others                      :      0.00 %\n"
    "\n";

// A mesh of two columns and three rows with the half-space model of job() on
// its first column.
const std::string kMesh = "2 3\n0 10\n0 0\n0 10\n0 0\n0 0\n-5 -5\n-10 -10\n1\n1 1 0\n";
const std::string kLevel3 = "\nFatal ERROR in main program Terrasond\n";

struct RunResult {
  int status = -1;
  std::string out, err;
};

class MainRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    base = fs::temp_directory_path() /
           ("terrasond_main_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(base);
    dir = base / "job";
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(base); }

  void put(const fs::path& rel, const std::string& text) {
    const fs::path p = rel.is_absolute() ? rel : dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string get(const fs::path& rel) { return slurp(dir / rel); }
  bool has(const fs::path& rel) { return fs::exists(dir / rel); }

  // A model file of one half-space with one central-loop TEM sounding beside it.
  void job(const fs::path& rel) {
    put(rel, "Job\n1 0\n1 1 sounding.tem\n-1\n1 0 0 0\n 100 0.5\n");
    put(rel.parent_path() / "sounding.tem",
        "Sounding\n14 3\n0 0 0 0 0 0\n20\n1 1 1\n3 1\n1 -1e-5 0 1 0\n1 0 1.0\n1 1 3e5\n0\n"
        "1e-5 3.2e-4 0.05 1 1\n4e-5 2.2e-5 0.05 1 1\n");
  }

  // A key = value configuration with the given lines (defaults for the rest).
  void con(const fs::path& rel, const std::string& lines = "") { put(rel, "[TerrasondSettings]\n" + lines); }

  RunResult run(const std::vector<std::string>& args, const std::string& input = "",
                const fs::path& cwd = {}) {
    put(base / "stdin.txt", input);
    std::string cmd = "cd '" + (cwd.empty() ? dir : cwd).string() + "' && '" + TERRASOND_EXE + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " < '" + (base / "stdin.txt").string() + "' > '" + (base / "stdout.txt").string() + "' 2> '" +
           (base / "stderr.txt").string() + "'";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(base / "stdout.txt");
    r.err = slurp(base / "stderr.txt");
    return r;
  }

  fs::path base, dir;
};

}  // namespace

TEST_F(MainRun, VersionWritesOnlyTheBanner) {
  for (const char* arg : {"version", "VERSION", "Version"}) {
    const RunResult r = run({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner) << arg;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(MainRun, HelpWritesTheDefaultFilesWithoutReadingAConfiguration) {
  put("Terrasond.con", "not a configuration file\n");  // must not be read
  const RunResult r = run({"Help"});
  EXPECT_EQ(r.status, 0);
  // The console names both files with the folder they were written in.
  const std::string where = fs::canonical(dir).string() + "/";
  EXPECT_EQ(r.out, "Default configuration file  :" + where + "defaultconfile.con\n" +
                       "List of model types         :" + where + "ListImplementedModelTypes.txt\n" + kBanner);
  EXPECT_EQ(r.err, "\nDefault confile and list of implemented model types have been created\n\n");
  const std::string def = get("defaultconfile.con");
  EXPECT_EQ(def.rfind(" [TerrasondSettings]\n", 0), 0u);
  EXPECT_TRUE(contains(def, "\nNCPUs                    =")) << def.substr(0, 300);
  EXPECT_EQ(get("ListImplementedModelTypes.txt").rfind("List of implemented model types:", 0), 0u);

  // The default file is itself a configuration the program runs with.
  job("model.mod");
  fs::rename(dir / "defaultconfile.con", dir / "run.con");
  const RunResult job = run({"model.mod", "run.con"});
  EXPECT_EQ(job.status, 0) << job.out;
  EXPECT_TRUE(contains(job.out, "Configuration file          :run.con\n"));
}

// "-h" and "--help" print how to call the program and nothing else: no timing
// table or banner, no file, even where a file of that name exists.
TEST_F(MainRun, UsageOptionsPrintHowToCallTheProgram) {
  job("model.mod");
  con("Terrasond.con");
  put("-h", "a file named like the option\n");
  for (const char* arg : {"-h", "--help", "--HELP"}) {
    SCOPED_TRACE(arg);
    const RunResult r = run({arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: terrasond MODEL [CONFIGURATION] [MESH]\n", 0), 0u) << r.out;
    for (const char* part : {"terrasond help ", "terrasond version ", "Terrasond.con", ".msh"})
      EXPECT_TRUE(contains(r.out, part)) << part;
    EXPECT_FALSE(contains(r.out, "Total runtime")) << r.out;
    EXPECT_FALSE(contains(r.out, "File not found")) << r.out;
    EXPECT_FALSE(contains(r.out, "version 8.11")) << r.out;
    EXPECT_EQ(r.err, "");
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"-h", "Terrasond.con", "model.mod", "sounding.tem"}));
}

// A file "help" cannot write ends the run with status 1 and names the file; a
// directory in its place fails even for root.
TEST_F(MainRun, HelpThatCannotWriteFails) {
  for (const char* name : {"defaultconfile.con", "ListImplementedModelTypes.txt"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir);
    fs::create_directories(dir / name);
    const RunResult r = run({"help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string("\nCan not write file: ") + name + "\nFatal error in program Terrasond\n");
    EXPECT_FALSE(contains(r.err, "have been created"));
  }
}

TEST_F(MainRun, ArgumentFormsFindTheirFiles) {
  struct Case {
    std::vector<std::string> files;  // present in the job folder
    std::vector<std::string> args;
    std::string confile;   // expected "Configuration file" line, "" for none
    std::string meshfile;  // expected mesh file read, "" for none
  } cases[] = {
      {{"Terrasond.con", "run.con"}, {"model.mod", "run.con"}, "run.con", ""},
      {{"Terrasond.con", "parvelo.con"}, {"model.mod"}, "Terrasond.con", ""},
      {{"parvelo.con"}, {"model.mod"}, "parvelo.con", ""},
      {{"Terrasond.con", "mesh.msh"}, {"model.mod", "mesh.msh"}, "Terrasond.con", "mesh.msh"},
      {{"run.con", "grid.txt"}, {"model.mod", "run.con", "grid.txt", "ignored"}, "run.con", "grid.txt"},
      {{"cfg.abc"}, {"model.mod", "cfg.abc"}, "cfg.abc", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args.size() > 1 ? k.args[1] : k.args[0]);
    fs::remove_all(dir);
    job("model.mod");
    for (const auto& f : k.files) {
      if (f.ends_with(".msh") || f.ends_with(".txt")) put(f, kMesh);
      else con(f, "OutputGen = 1\n");
    }
    const RunResult r = run(k.args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "Model file                  :model.mod\nConfiguration file          :" + k.confile + "\n");
    const std::string log = get("model.log");
    EXPECT_EQ(log.rfind(" [TerrasondSettings]\n", 0), 0u);
    EXPECT_TRUE(contains(log, "InitOpenMP complete\n\nReading the input data....\n"));
    EXPECT_EQ(contains(log, "Mesh file                   :" + k.meshfile + "\n"), !k.meshfile.empty());
    EXPECT_TRUE(contains(log, "Inversion....\n-> Number of threads set to "));
    EXPECT_TRUE(contains(log, "\n\n   Total runtime               :"));
    EXPECT_TRUE(log.ends_with("%\n\n" + kBanner));
    EXPECT_TRUE(has("model.ite"));
    EXPECT_FALSE(has("model.err"));
  }
}

// The message goes to standard error too.
TEST_F(MainRun, MissingStartUpFilesEndNormallyWithStatusOne) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, {"absent.mod"}, "File not found: absent.mod"},
      {{"model.mod"}, {"model.mod", "run.conf"}, "Extension must be 3 characters on file: run.conf"},
      {{"model.mod"}, {"model.mod", "run"}, "Extension must be 3 characters on file: run"},
      {{"model.mod"}, {"model.mod", "absent.con"}, "Can not find configuration file: absent.con"},
      {{"model.mod", "mesh.msh"},
       {"model.mod", "absent.con", "absent.msh"},
       "Can not find configuration file: absent.con"},
      // A directory is no file (a trailing "/" makes one here).
      {{"dir.mod/"}, {"dir.mod"}, "File not found: dir.mod"},
      {{"model.mod", "run.con/"}, {"model.mod", "run.con"}, "Can not find configuration file: run.con"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : k.files) {
      if (f.ends_with("/")) {
        fs::create_directories(dir / f);
      } else if (f.ends_with(".con")) {
        con(f);
      } else {
        put(f, "x\n");
      }
    }
    const RunResult r = run(k.args);
    EXPECT_EQ(r.status, 1);
    const std::string head = k.args[0] != "model.mod" ? "" : "Model file                  :model.mod\n";
    EXPECT_EQ(r.out, head + k.message + "\n" + kLevel3 + kZeroTable + kBanner);
    EXPECT_EQ(r.err, k.message + kLevel3);
    EXPECT_FALSE(has("model.err"));
    EXPECT_FALSE(has("absent.err"));
  }
}

// A missing mesh or voxel project file ends through the fatal exit: the
// message on the console and on standard error, and an ".err" beside the model
// file, before any log is opened.
TEST_F(MainRun, MissingMeshOrProjectEndsThroughTheFatalExit) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> args;
    std::string message;
    std::string err;  // the ".err" file expected
  } cases[] = {
      {{"model.mod", "Terrasond.con"},
       {"model.mod", "absent.msh"},
       "Can not find mesh file: absent.msh",
       "model.err"},
      {{"model.mod", "run.con"},
       {"model.mod", "run.con", "absent.msh"},
       "Can not find mesh file: absent.msh",
       "model.err"},
      {{"model.mod", "Terrasond.con", "grid.msh/"},
       {"model.mod", "grid.msh"},
       "Can not find mesh file: grid.msh",
       "model.err"},
      {{"Terrasond.con"}, {"absent.vox"}, "File not found: absent.vox", "absent.err"},
      {{"Terrasond.con", "dir.voo/"}, {"dir.voo"}, "File not found: dir.voo", "dir.err"},
  };
  const std::string fatal = "\nFatal error in program Terrasond\n";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : k.files) {
      if (f.ends_with("/")) fs::create_directories(dir / f);
      else if (f.ends_with(".con")) con(f);
      else put(f, "x\n");
    }
    const RunResult r = run(k.args);
    EXPECT_EQ(r.status, 1);
    const std::string head = k.args[0] != "model.mod" ? "" : "Model file                  :model.mod\n";
    EXPECT_EQ(r.out, head + "\n" + k.message + fatal);
    EXPECT_EQ(r.err, k.message + fatal);
    EXPECT_EQ(get(k.err), k.message + fatal);
    EXPECT_FALSE(has("model.log"));
  }
}

TEST_F(MainRun, PromptsForTheModelAndTheConfiguration) {
  job("model.mod");
  // Blank answers end the run normally, with the zero table and the banner.
  RunResult r = run({}, "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " Enter input file name:\n" + kZeroTable + kBanner);
  r = run({"model.mod"}, "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Model file                  :model.mod\nType name and path of configuration file: \n" +
                       kZeroTable + kBanner);
  // No input at all (no one to answer): a failed run, with a message.
  r = run({"model.mod"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Model file                  :model.mod\nType name and path of configuration file: \n"
            "No configuration file: the input ended at the prompt\n" +
                kLevel3 + kZeroTable + kBanner);
  r = run({}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, " Enter input file name:\nNo input file: the input ended at the prompt\n" + kLevel3 +
                       kZeroTable + kBanner);
  r = run({"model.mod"}, "nothere.con\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Can not find configuration file: nothere.con\n" + kLevel3));

  con("sub dir/run.con");
  r = run({}, "model.mod\r\nsub dir/run.con\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.rfind(" Enter input file name:\nModel file                  :model.mod\n"
                        "Type name and path of configuration file: \n"
                        "Configuration file          :sub dir/run.con\n"
                        " [TerrasondSettings]\n",
                        0),
            0u);
  EXPECT_TRUE(contains(r.out, "InitOpenMP complete"));
}

TEST_F(MainRun, VoxelModeFollowsTheExactExtension) {
  con("run.con", "OutputGen = 1\n");
  put("mesh.msh", "mesh\n");
  put("model.vox", "voxel project\n");
  put("model.VOX", "not a voxel project\n");

  RunResult r = run({"model.vox", "mesh.msh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(get("model.err"), "No .msh file allowed for Voxel Inversion"));

  // The voxel input reads the project file (the stale ".err" is replaced).
  r = run({"model.vox", "run.con"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(get("model.err"),
                       "wrong descriptor in section 1 . The expected descriptor is: %1 while the "
                       "read descriptor is: voxel . Error in .vox file:  model.vox"));
  std::string log = get("model.log");
  EXPECT_FALSE(contains(log, "Reading the input data...."));

  // Three arguments take the mesh whatever the mode: the run goes on to the
  // project file.
  r = run({"model.vox", "run.con", "mesh.msh"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(contains(get("model.err"), "No .msh file allowed"));
  EXPECT_TRUE(contains(get("model.err"), "wrong descriptor in section 1"));

  // Upper case is not a voxel project: the model input refuses the extension.
  r = run({"model.VOX", "run.con"});
  EXPECT_EQ(r.status, 1);
  log = get("model.log");
  EXPECT_TRUE(contains(log, "Reading the input data....\n"));
  EXPECT_FALSE(contains(log, "Voxel Inversion Init"));
  EXPECT_TRUE(contains(get("model.err"),
                       "Wrong type of model file, only *.mod, *.mo2 or *.vox files are supported."));
}

TEST_F(MainRun, PathsFindTheModelDirectoryAndKeepTheNamesCase) {
  con("run.con", "OutputGen = 1\n");
  job("data/Area 1/MyModel.mod");
  struct Case {
    std::string model;  // as passed
    fs::path cwd;       // where the program runs
    fs::path log;       // where the log must appear
  } cases[] = {
      {"data/Area 1/MyModel.mod", {}, "data/Area 1/MyModel.log"},
      {"./data/Area 1/MyModel.mod", {}, "data/Area 1/MyModel.log"},
      {".\\data\\Area 1\\MyModel.mod", {}, "data/Area 1/MyModel.log"},
      {(dir / "data/Area 1/MyModel.mod").string(), {}, "data/Area 1/MyModel.log"},
      {"MyModel.mod", dir / "data/Area 1", "data/Area 1/MyModel.log"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.model);
    fs::remove(dir / k.log);
    const std::string confile = k.cwd.empty() ? "run.con" : (dir / "run.con").string();
    const RunResult r = run({k.model, confile}, "", k.cwd);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Model file                  :" + k.model + "\n"));
    EXPECT_TRUE(has(k.log));
    EXPECT_FALSE(has("data/Area 1/mymodel.log"));
  }
  // Backslashes in the configuration and mesh names too.
  con("data/Area 1/run.con", "OutputGen = 1\n");
  put("data/Area 1/grid.msh", kMesh);
  const RunResult r = run({"data\\Area 1\\MyModel.mod", "data\\Area 1\\run.con", "data\\Area 1\\grid.msh"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Configuration file          :data\\Area 1\\run.con\n"));
  EXPECT_TRUE(
      contains(get("data/Area 1/MyModel.log"), "Mesh file                   :data\\Area 1\\grid.msh\n"));
}

TEST_F(MainRun, LegacyThreadCountFileIsReadBesideTheModel) {
  const std::string legacy = slurp(fs::path(TEST_DATA_DIR) / "main_legacy15.con");
  put("legacy.con", legacy);
  job("sub/model.mod");
  put("sub/Terrasond.NCPUs", "8\n");
  put("Terrasond.NCPUs", "3\n");  // the working directory's does not count
  RunResult r = run({"sub/model.mod", "legacy.con"});
  // Its approximate TEM stages need the fast approximate forward, which takes
  // loops of source type 7, 72 and 73 only: it is switched off for this
  // in-loop sounding. The forward response then stops at the file's cosine/sine
  // density 15, for which no filter exists.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "No TEM data found or there is at least combination of TEM and of other types, fast "
                       "approximate modeling is deactivated\n"));
  EXPECT_TRUE(contains(get("sub/model.err"), "at density 15 computed nothing (code -3)"));
  std::string log = get("sub/model.log");
  EXPECT_TRUE(contains(log, "\nNCPUs                    =            8  %"));
  EXPECT_TRUE(contains(log, "\nVersion                  =           15  %"));

  // A configuration of another version keeps its own count.
  con("run.con", "OutputGen = 1\nNCPUs = 2\n");
  r = run({"sub/model.mod", "run.con"});
  EXPECT_EQ(r.status, 0);
  log = get("sub/model.log");
  EXPECT_TRUE(contains(log, "\nNCPUs                    =            2  %"));
}

TEST_F(MainRun, LogIsReplacedOrAppendedAndThreadSettingsReachTheSetUp) {
  job("model.mod");
  put("model.log", "OLD RUN\n");
  con("append.con", "OutputGen = 1\nOutputLog = 1\nNCPUs = 2\nAffinityMode = 2\nStartThread = 0\n");
  RunResult r = run({"model.mod", "append.con"});
  EXPECT_EQ(r.status, 0);
  std::string log = get("model.log");
  EXPECT_EQ(log.rfind("OLD RUN\n [TerrasondSettings]\n", 0), 0u);
  EXPECT_TRUE(contains(log, "  AffinityMode                            2\n"));
  EXPECT_TRUE(contains(log, "  StartThread                             0\n"));

  con("replace.con", "OutputGen = 1\nOutputLog = 0\nNCPUs = 1\nAffinityMode = 1\n");
  r = run({"model.mod", "replace.con"});
  EXPECT_EQ(r.status, 0);
  log = get("model.log");
  EXPECT_EQ(log.rfind(" [TerrasondSettings]\n", 0), 0u);
  EXPECT_TRUE(contains(log, "omp_bind_string: OMP_PLACES={"));
  EXPECT_TRUE(contains(log, "  AffinityMode                            1\n"));

  // NCPUs 0 counts back from the cores: the inversion logs the count in use.
  con("all.con", "OutputGen = 1\nNCPUs = 0\n");
  r = run({"model.mod", "all.con"});
  EXPECT_EQ(r.status, 0);
  log = get("model.log");
  const auto value_after = [&](const std::string& label) {
    const std::size_t at = log.find(label);
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + label.size()));
  };
  const int used = value_after("\n  NCPU ");
  EXPECT_GE(used, 1);
  EXPECT_EQ(value_after("-> Number of threads set to "), used);

  // OutputGen 0: everything on the console, no log files.
  fs::remove(dir / "model.log");
  fs::remove(dir / "model.ite");
  con("console.con", "OutputGen = 0\n");
  r = run({"model.mod", "console.con"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(has("model.log"));
  EXPECT_FALSE(has("model.ite"));
  EXPECT_TRUE(contains(r.out, " [TerrasondSettings]\n"));
  EXPECT_TRUE(contains(r.out, "InitOpenMP complete\n"));
  EXPECT_TRUE(r.out.ends_with("%\n\n" + kBanner));
}

// A run log that cannot be written (a full device) ends the run with status 1
// and an ".err" naming it: the log before the job runs, the iteration log at
// its first line (one iteration of the half-space here).
TEST_F(MainRun, RunLogsOnAFullDeviceEndTheRun) {
  for (const char* name : {"model.log", "model.ite"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir);
    job("model.mod");
    put("model.mod", "Job\n1 0\n1 1 sounding.tem\n1\n1 0 0 0\n 100 0.5\n");
    con("run.con", "OutputGen = 1\n");
    fs::create_symlink("/dev/full", dir / name);
    const RunResult r = run({"model.mod", "run.con"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(get("model.err"),
              "Error writing file " + std::string(name) + "\nFatal error in program Terrasond\n");
  }
}

// A TEM job read end to end from the command line, and a broken one: the
// summary block in the log, exit status 0; then status 1 with the ".err" file
// and the log lines before the message kept.
TEST_F(MainRun, ReadsTheInputOfAJob) {
  con("run.con", "OutputGen = 1\n");
  job("model.mod");
  RunResult r = run({"model.mod", "run.con"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string log = get("model.log");
  EXPECT_TRUE(contains(log,
                       "Reading the input data....\n"
                       "Reading TDEM data file      :" +
                           (dir / "sounding.tem").string() +
                           "\n"
                           "  Time domain data\n"))
      << log;
  EXPECT_TRUE(contains(log, test_support::input_summary(1, 1))) << log;
  EXPECT_FALSE(has("model.err"));

  put("model.mod", "Job\n1 0\n2 1 sounding.tem\n");
  r = run({"model.mod", "run.con"});
  EXPECT_EQ(r.status, 1);
  const std::string message =
      "Model number must increase by 1 Model file: model.mod\nFatal error in program Terrasond\n";
  EXPECT_TRUE(contains(get("model.err"), message)) << get("model.err");
  log = get("model.log");
  EXPECT_TRUE(contains(log, "InitOpenMP complete\n\nReading the input data....\n")) << log;
  EXPECT_TRUE(contains(log, message)) << log;
  // Refused at input: no iteration table (the first run's, empty, was kept),
  // and no lock left behind.
  EXPECT_FALSE(has("model.lock"));
  fs::remove(dir / "model.ite");
  r = run({"model.mod", "run.con"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(has("model.ite"));
  EXPECT_FALSE(has("model.lock"));
}

// One run per model file and folder: a lock of a live process stops the second
// run before it writes anything; a lock of an ended process is taken over; the
// run removes its lock at its end.
TEST_F(MainRun, OneRunPerModelFileAtATime) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  con("run.con", "OutputGen = 1\n");
  job("model.mod");

  const std::string live = "1 " + std::string(host) + "\n";  // process 1 always runs
  put("model.lock", live);
  RunResult r = run({"model.mod", "run.con"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Another run of model.mod is in progress in its folder (process 1 on " +
                                  std::string(host) + ", lock file model.lock)"))
      << r.err;
  EXPECT_EQ(get("model.lock"), live);
  for (const char* name : {"model.log", "model.ite", "model.err"}) EXPECT_FALSE(has(name)) << name;

  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child) + " " + host;
  put("model.lock", dead + "\n");
  r = run({"model.mod", "run.con"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string taken = "Lock file model.lock of an ended run (process " +
                            dead.substr(0, dead.find(' ')) + " on " + host + ") taken over\n";
  EXPECT_TRUE(contains(r.out, taken)) << r.out;
  EXPECT_TRUE(contains(get("model.log"), taken));
  EXPECT_FALSE(has("model.lock"));
}

// A job of three half-space soundings, one per method (central-loop TEM, coil-pair
// FEM, MT), from the command line: exit status 0, each file's reading and the
// summary block in the log, the input time.
TEST_F(MainRun, ReadsAMixedJob) {
  namespace snd = test_support::soundings;
  con("run.con", "OutputGen = 1\n");
  for (const auto& [name, text] : snd::three_method_job(1)) put(name, text);
  const RunResult r = run({"job.mod", "run.con"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string log = get("job.log");
  for (const std::string& line : {"Reading TDEM data file      :" + (dir / "a.tem").string() + "\n",
                                  "Reading FEM data file       :" + (dir / "b.fem").string() + "\n",
                                  "Reading MTD data file       :" + (dir / "c.mtd").string() + "\n"})
    EXPECT_TRUE(contains(log, line)) << line;
  EXPECT_TRUE(contains(log, test_support::input_summary(3, 3))) << log;
  const std::size_t t = log.find("Input reading time ");
  ASSERT_NE(t, std::string::npos);
  const std::string time = log.substr(t + 19, log.find('\n', t) - t - 19);
  EXPECT_EQ(time.size(), 12u) << time;  // F10.2 and " s"
  EXPECT_TRUE(time.ends_with(" s")) << time;
  EXPECT_FALSE(has("job.err"));
}
