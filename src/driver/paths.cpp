// File names as the user types them and as the operating system opens them.
#include "driver/paths.hpp"

#include <filesystem>
#include <system_error>

#include "driver/string_helpers.hpp"

namespace paths {

std::size_t last_separator(std::string_view name) { return name.find_last_of("/\\"); }

bool is_absolute(std::string_view name) {
  if (!name.empty() && is_separator(name[0])) return true;
  // The length test comes first so that positions 1 and 2 can be read; "C:data" is therefore
  // relative, "C:\data" absolute.
  return name.size() >= 3 && name[1] == ':' && is_separator(name[2]);
}

std::string native(std::string_view name) {
  std::string s = trimmed(name);
  // A name of blanks alone becomes empty, which exists() tests for.
  if (s.find_first_not_of(' ') == std::string::npos) return {};
#ifndef _WIN32
  for (char& c : s)
    if (c == '\\') c = '/';
#endif
  return s;
}

bool exists(std::string_view name) {
  const std::string n = native(name);
  if (n.empty()) return false;
  std::error_code ec;
  // With ec these calls return false on failure instead of throwing, so a path that cannot be
  // queried counts as absent.
  return std::filesystem::exists(n, ec) && !std::filesystem::is_directory(n, ec);
}

std::string current_dir() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

}  // namespace paths
