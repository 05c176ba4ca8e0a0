// Start-up state of the run that every later stage reads: the program version
// and the names derived from the command line.
#include "driver/run_state.hpp"

#include "driver/merror.hpp"
#include "driver/paths.hpp"

std::string ProgramVersion = "8.11";
std::string ModelDir;
std::string MeshFile;
std::string IteFile;

std::string model_directory(const std::string& name) {
  const std::size_t last = paths::last_separator(name);
  if (name.size() >= 3 && name[1] == ':' && paths::is_separator(name[2])) return name.substr(0, last + 1);
  if (name.size() >= 2 && name[0] == '.' && paths::is_separator(name[1]))
    return last < 2 ? std::string() : name.substr(2, last - 1);
  if (last != std::string::npos) return name.substr(0, last + 1);
  const std::string cwd = paths::current_dir();
  if (cwd.empty()) MERROR::FATALERROR("Error determining current working dir!", 5);
  return cwd.back() == '/' ? cwd : cwd + "/";
}
