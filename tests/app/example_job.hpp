// Runs of the laterally constrained TEM example (examples/tem-lci) through the
// executable, each in a scratch folder of its own.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Copies the example's files into `dir`.
inline void copy_example(const std::filesystem::path& dir) {
  std::filesystem::copy(std::filesystem::path(TERRASOND_SOURCE_DIR) / "examples" / "tem-lci", dir,
                        std::filesystem::copy_options::recursive);
}

// Runs the executable on "job.mod" in `dir`, its standard output and error in
// "stdout.txt" and "stderr.txt" there; the exit status, -1 when it did not exit.
inline int run_job(const std::filesystem::path& dir) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + TERRASOND_EXE +
                          "' job.mod > stdout.txt 2> stderr.txt";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
