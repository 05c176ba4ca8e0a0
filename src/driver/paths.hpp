// File names as the user types them and as the operating system opens them.
//
// Both "/" and "\" separate directories in a name. A name beginning with "/" or
// with a drive letter and ":" followed by a separator is absolute; every other
// name is taken relative to the working directory. Names are never changed in
// case: extensions and keywords are compared on copies.
#pragma once

#include <string>
#include <string_view>

namespace paths {

// True for "/" and "\".
inline bool is_separator(char c) { return c == '/' || c == '\\'; }

// 0-based position of the last separator, or std::string::npos.
std::size_t last_separator(std::string_view name);

// "/..." or "X:\..." / "X:/...".
bool is_absolute(std::string_view name);

// The name as this system opens it: trailing blanks removed and, on systems
// where "/" is the only separator, every "\" turned into "/".
std::string native(std::string_view name);

// True when a file of that name exists; a directory is no file, and a blank
// name names none.
bool exists(std::string_view name);

// The current working directory, or "" when it cannot be determined.
std::string current_dir();

}  // namespace paths
