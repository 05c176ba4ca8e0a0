// Runs of the TEM examples (examples/tem-lci by default) through the
// executable, each in a scratch folder of its own.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Copies the files of the example `name` into `dir`.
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
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
