// The main program: command line, file discovery, run logs, thread set-up, the
// hand-over to the input and inversion drivers.
#include "app/terrasond_main.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "driver/clocks.hpp"
#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/out_of_memory.hpp"
#include "driver/paths.hpp"
#include "driver/readconfile.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_lock.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"
#include "electrical/meshread.hpp"
#include "inversion/eminv.hpp"
#include "inversion/mbfgsinv.hpp"
#include "job/input.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msolver.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/voxel_hooks_install.hpp"

namespace {

// The model file name as typed or passed; the model set's ModelFile receives it too.
std::string RunModFile;

constexpr int kHelpUnit = 11;
constexpr const char* kModelTypeList = "ListImplementedModelTypes.txt";
constexpr const char* kMainError = "Fatal ERROR in main program Terrasond";

// How the start-up ended before the job ran.
enum class Outcome { Run, Blank, Missing };

std::string lower(std::string s) {
  LOWCASE(s);
  return s;
}

// One line from standard input (the answer to a prompt), without its line end;
// nothing when the input has ended (no one can answer). An answer longer than
// the readers' line length ends the run (a stream without line ends must not
// fill the memory).
std::optional<std::string> read_answer() {
  ldio::LineReader in(std::cin, "standard input");
  std::string line;
  if (!in.next(line)) return std::nullopt;
  return trimmed(line);
}

void console(std::string_view text) { units::write_line(units::kConsole, text); }

// A missing start-up file: the message on the console and on standard error,
// and the level-3 error exit (which writes its line and returns).
Outcome missing(std::string_view message, std::string_view name) {
  const std::string text = std::string(message) + trimmed(name);
  console(text);
  units::write_line(units::kErrorConsole, text);
  units::write_line(units::kErrorConsole, kMainError);
  MERROR::FATALERROR(kMainError, 3);
  return Outcome::Missing;
}

// A missing mesh or voxel project file: the message through the fatal exit,
// which writes the ".err" beside the model file (ErrFile is known by then).
[[noreturn]] void missing_fatal(std::string_view message, std::string_view name) {
  MERROR::FATALEXIT(std::string(message) + trimmed(name), 1);
}

bool is_voxel_project(const std::string& name) {
  const std::string ext = EXTENSION(name);
  return ext == ".vox" || ext == ".voo";
}

// The one model set of the process, from its default template.
void create_mod() {
  static std::unique_ptr<MMODEL::TMOD> record;
  record = std::make_unique<MMODEL::TMOD>();
  MMODEL::Mod = record.get();
}

void set_mod_file(const std::string& name) {
  MMODEL::Mod->ModelFile = name;
  if (MMODEL::Mod->ModelFile.size() < 256) MMODEL::Mod->ModelFile.resize(256, ' ');
}

// "Terrasond.con", then "parvelo.con" in the working directory, then the prompt.
Outcome find_confile() {
  for (const char* name : {"Terrasond.con", "parvelo.con"}) {
    if (paths::exists(name)) {
      ConFile = name;
      return Outcome::Run;
    }
  }
  console("Type name and path of configuration file: ");
  const std::optional<std::string> answer = read_answer();
  // A blank answer ends the run normally; an input that ended is a failure.
  if (!answer) return missing("No configuration file: the input ended at the prompt", "");
  if (answer->empty()) return Outcome::Blank;
  ConFile = *answer;
  if (!paths::exists(ConFile)) return missing("Can not find configuration file: ", ConFile);
  return Outcome::Run;
}

// Configuration and mesh file by the number of arguments.
Outcome find_start_files(int nargs, bool voxel) {
  if (nargs <= 1) return find_confile();
  const std::string second = trimmed(GETCMDLINE(2));
  if (nargs == 2) {
    const std::string ext = EXTENSION(second);
    if (ext.size() != 4) return missing("Extension must be 3 characters on file: ", second);
    if (ext == ".msh") {
      if (voxel) MERROR::FATALERROR("No .msh file allowed for Voxel Inversion", 1);
      MeshFile = second;
      if (!paths::exists(MeshFile)) missing_fatal("Can not find mesh file: ", MeshFile);
      return find_confile();
    }
    ConFile = second;
    if (!paths::exists(ConFile)) return missing("Can not find configuration file: ", ConFile);
    return Outcome::Run;
  }
  // The mesh is told from the configuration by its extension, in either order.
  ConFile = second;
  MeshFile = trimmed(GETCMDLINE(3));
  if (EXTENSION(ConFile) == ".msh" && EXTENSION(MeshFile) != ".msh") std::swap(ConFile, MeshFile);
  if (!paths::exists(ConFile)) return missing("Can not find configuration file: ", ConFile);
  if (!paths::exists(MeshFile)) missing_fatal("Can not find mesh file: ", MeshFile);
  return Outcome::Run;
}

// Thread count of a legacy run: one integer in free format; a failed or empty
// read leaves the value as it is.
void read_ncpus_file(const std::string& name) {
  std::ifstream in(paths::native(name));
  std::string line;
  while (std::getline(in, line)) {
    ldio::ListReader r(ldio::strip_cr(line));
    if (r.at_end()) continue;
    int v = 0;
    if (r.read(v) == ldio::Status::Ok) OrgConValues::NCPUs = v;
    break;
  }
}

// The ".log" and ".ite" files, or the console alone when OutputGen is 0.
void open_run_logs(const std::string& mod_file) {
  if (OrgConValues::OutputGen == 0) {
    MERROR::LogUnit = units::kConsole;
    MERROR::IteUnit = 0;
    return;
  }
  const std::string log = paths::native(NEWEXT1(mod_file, ".log"));
  IteFile = log;
  // Line-buffered: a user watching a long run sees each line as it is written,
  // and a run that is stopped leaves every line whole.
  if (!units::open(MERROR::kLogFileUnit, log,
                   OrgConValues::OutputLog == 0 ? units::Position::Rewind : units::Position::Append,
                   units::Buffering::Line))
    MERROR::FATALERROR("Error opening file " + log, 1);
  MERROR::LogUnit = MERROR::kLogFileUnit;
  const std::string ite = paths::native(NEWEXT1(mod_file, ".ite"));
  IteFile = ite;
  // Created at its first row: a run refused at input leaves no iteration table
  // (and the previous run's as it was).
  units::open_deferred(MERROR::kIteFileUnit, ite, units::Position::Rewind, units::Buffering::Line);
  MERROR::IteUnit = MERROR::kIteFileUnit;
}

// One run per model file and folder: a second run would mix its log, iteration
// table and result files with the first one's. It stops before it writes
// anything (no ".err" either: that name is the running job's).
// Returns the line that says a stale lock was taken over ("" otherwise).
std::string take_run_lock(const std::string& mod_file) {
  const std::string lock = paths::native(run_lock::lock_name(mod_file));
  const run_lock::Outcome got = run_lock::acquire(lock);
  if (got.result == run_lock::Result::Busy) {
    MERROR::ErrFile.clear();
    MERROR::FATALERROR("Another run of " + mod_file + " is in progress in its folder (" + got.holder +
                           ", lock file " + lock + "): wait for it to end, or remove the lock file if it has",
                       1);
  }
  if (got.result != run_lock::Result::TakenOver) return "";
  return "Lock file " + lock + " of an ended run (" + got.holder + ") taken over";
}

void banner(int unit) {
  units::write_line(unit, std::string(17, ' ') + "Terrasond");
  units::write_line(unit, std::string(15, ' ') + "version " + ProgramVersion);
  units::write_line(unit, "");
}

// Timing table: the total in seconds, the rest as percentages of it. Before the
// input phase started there is no total; then, and for a total of zero, every
// line shows 0.
void timing_table(bool voxel) {
  const int u = MERROR::LogUnit;
  const double total = RunTimes.Start > 0.0 ? RUNCLOCK() - RunTimes.Start : 0.0;
  auto pct = [&](double t) { return total > 0.0 ? 100.0 * t / total : 0.0; };
  auto line = [&](const char* label, double v, const char* unit) {
    units::write_line(u, "   " + std::string(label) + ffmt::F(v, 10, 2) + unit);
  };
  double sum = RunTimes.ForwardDeriv + RunTimes.LinearSolves + RunTimes.Analysis + RunTimes.InputOutput;
  if (voxel) sum += RunTimes.VoxelInit;
  units::write_line(u, "");
  line("Total runtime               :", total, " s");
  line("Forward and derivative calcs:", pct(RunTimes.ForwardDeriv), " %");
  line("Linear solves               :", pct(RunTimes.LinearSolves), " %");
  line("Analysis                    :", pct(RunTimes.Analysis), " %");
  line("Input/Output                :", pct(RunTimes.InputOutput), " %");
  if (voxel) line("Voxel Inversion Init        :", pct(RunTimes.VoxelInit), " %");
  line("Others                      :", total > 0.0 ? 100.0 - pct(sum) : 0.0, " %");
  units::write_line(u, "");
}

// "help": the default configuration file and the list of model types. A file
// that cannot be written (an unwritable folder, a directory of that name) ends
// the run with a message naming it.
int help() {
  auto open_or_fail = [](const char* name) {
    if (!units::open(kHelpUnit, name)) MERROR::FATALEXIT(std::string("Can not write file: ") + name, 1);
  };
  auto close_or_fail = [](const char* name) {
    if (!units::close(kHelpUnit)) MERROR::FATALEXIT(std::string("Can not write file: ") + name, 1);
  };
  MPARVELOINC::INITCON();
  open_or_fail(MCONIO::kDefaultConFile);
  MCONIO::PRINTCONVALUES(kHelpUnit);
  close_or_fail(MCONIO::kDefaultConFile);
  open_or_fail(kModelTypeList);
  MCONIO::INITORGCONVALUES();
  MTMODID::MTMODIDPRINTALLMODTYPES(kHelpUnit);
  close_or_fail(kModelTypeList);
  units::write_line(units::kErrorConsole, "");
  units::write_line(units::kErrorConsole,
                    "Default confile and list of implemented model types have been created");
  units::write_line(units::kErrorConsole, "");
  // Where the two files went: the working directory, which the user may not
  // have in mind when the program was started from elsewhere.
  std::string dir = paths::current_dir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  console("Default configuration file  :" + dir + MCONIO::kDefaultConFile);
  console("List of model types         :" + dir + kModelTypeList);
  banner(units::kConsole);
  return 0;
}

// "-h", "--help": how to call the program, on the console; no file is read or
// written.
int usage() {
  for (const char* line : {
           "Usage: terrasond MODEL [CONFIGURATION] [MESH]",
           "       terrasond help      writes defaultconfile.con and ListImplementedModelTypes.txt",
           "                           (every setting with its default, the model types)",
           "                           in the working directory",
           "       terrasond version   prints the version",
           "",
           "  MODEL          the model file (.mod, .mo2, or a voxel project .vox); the data",
           "                 files it names are read from its folder and the results written",
           "                 beside it",
           "  CONFIGURATION  the configuration file; without it Terrasond.con, then",
           "                 parvelo.con in the working directory, else a prompt asks for one",
           "  MESH           the mesh file (.msh) of a two-dimensional section, before or",
           "                 after the configuration",
           "Without arguments the program asks for the model file.",
       })
    console(line);
  return 0;
}

}  // namespace

int terrasond_main(int argc, char** argv) {
  set_command_line(argc, argv);
  ProgramVersion = "8.11";
  RunTimes = TRUNTIMES{};
  MERROR::LogUnit = units::kConsole;
  MERROR::IteUnit = 0;
  ModelDir.clear();
  MeshFile.clear();
  IteFile.clear();
  ConFile.clear();
  create_mod();
  install_voxel_hooks();
  using MVOXELVARIABLES::VoxelMode;
  VoxelMode = false;

  // Model file, or the keywords.
  const int nargs = NCMDLINE();
  Outcome outcome = Outcome::Run;
  if (nargs == 0) {
    console(" Enter input file name:");
    const std::optional<std::string> answer = read_answer();
    RunModFile = answer.value_or("");
    if (!answer) outcome = missing("No input file: the input ended at the prompt", "");
    else if (RunModFile.empty()) outcome = Outcome::Blank;
  } else {
    RunModFile = trimmed(GETCMDLINE(1));
    const std::string key = lower(RunModFile);
    if (key == "version") {
      banner(MERROR::LogUnit);
      return 0;
    }
    if (key == "help") return help();
    if (key == "-h" || key == "--help") return usage();
  }
  set_mod_file(RunModFile);

  if (outcome == Outcome::Run && !paths::exists(RunModFile)) {
    if (is_voxel_project(RunModFile)) {
      MERROR::ErrFile = paths::native(NEWEXT1(RunModFile, ".err"));
      missing_fatal("File not found: ", RunModFile);
    }
    outcome = missing("File not found: ", RunModFile);
  }

  if (outcome == Outcome::Run) {
    console("Model file                  :" + RunModFile);
    out_of_memory::set_model_file(RunModFile);
    VoxelMode = is_voxel_project(RunModFile);
    ModelDir = model_directory(RunModFile);
    const std::string lock_note = take_run_lock(RunModFile);
    if (!lock_note.empty()) console(lock_note);
    MERROR::ErrFile = paths::native(NEWEXT1(RunModFile, ".err"));
    MERROR::REMOVESTALEERRFILE();
    const std::string ncpus_file = ModelDir + "Terrasond.NCPUs";

    outcome = find_start_files(nargs, VoxelMode);
    if (outcome == Outcome::Run) {
      console("Configuration file          :" + ConFile);
      ConFile = paths::native(ConFile);  // the readers open it as it stands
      out_of_memory::set_stage("reading the configuration file");
      READCONFILE();
      CHECKCONFILE();
      MSOLVER::check_solver_setting(OrgConValues::SolverType);
      if (OrgConValues::Version == 15 && paths::exists(ncpus_file)) {
        read_ncpus_file(ncpus_file);
        MCONIO::SETCONVALUE("NCPUs", OrgConValues::NCPUs);
      }
      open_run_logs(RunModFile);
      if (!lock_note.empty() && MERROR::LogUnit != units::kConsole)
        units::write_line(MERROR::LogUnit, lock_note);
      MCONIO::PRINTCONVALUES(MERROR::LogUnit);
      units::write_line(MERROR::LogUnit, "");
      report_unused_settings();
      MERROR::check_run_logs();

      int ierr = 0;
      std::string errmsg;
      out_of_memory::set_stage("starting the threads");
      MPARALLEL::INITOPENMP(OrgConValues::AffinityMode, OrgConValues::NUMAdistribute,
                            OrgConValues::StartThread, OrgConValues::UseNested, OrgConValues::NCPUs,
                            OrgConValues::NCPUsLow, OrgConValues::NCPUOuter, MERROR::LogUnit, 3, ierr,
                            errmsg);
      if (ierr == 1) MERROR::FATALERROR(trimmed(errmsg) + "Fatal ERROR when initializing prallelization", 1);
      units::write_line(MERROR::LogUnit, "");
      RunTimes.Start = RUNCLOCK();

      if (VoxelMode) {
        out_of_memory::set_stage("reading the voxel project and setting up its meshes");
        MVOXELINPUTOUTPUT::MVOXELINPUT(RunModFile, true);
      } else {
        units::write_line(MERROR::LogUnit, "Reading the input data....");
        out_of_memory::set_stage("reading the input data");
        INPUT();
      }
      if (paths::exists(MeshFile)) {
        out_of_memory::set_stage("reading the mesh file " + MeshFile);
        MESHREAD(MeshFile);
        job_input::convert_section_sets();
      }
      if (MMODEL::Mod->FocusPrior || MMODEL::Mod->FocusVertOrHoriz)
        units::write_line(MERROR::LogUnit, trimmed(MMODEL::MTMODWEIGHTSTATEMENT(*MMODEL::Mod)) + "....");
      else units::write_line(MERROR::LogUnit, "Inversion....");
      out_of_memory::set_stage("computing the responses and the inversion");
      if (OrgConValues::SolverType <= 99) EMINV();
      else MBFGSINV::BFGSINV();
    }
  }

  // Normal end.
  timing_table(VoxelMode);
  banner(MERROR::LogUnit);
  MERROR::close_run_logs();
  units::flush_all();
  run_lock::release();
  // A missing start-up file is a failed run even though it ends normally.
  return outcome == Outcome::Missing ? 1 : 0;
}
