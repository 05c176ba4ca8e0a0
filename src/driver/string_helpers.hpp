// Helpers on blank-padded fixed-length strings and the command line.
//
// A fixed-length string is a std::string whose size() is its declared length,
// padded with blanks; "trimmed" means without trailing blanks, and only the
// blank (code 32) counts as blank. Positions that these routines return are
// 1-based (0: none), as they reach messages and callers that count that way.
//
// File names: the recognised extension of a name is the text from its last "."
// to its last non-blank, provided the end W of the first word (words are
// separated by blanks and commas; W = length when the word runs to the end or
// there is no word) lies at most 4 characters after that dot. W may lie before
// the dot (a blank inside a directory name), which also counts. Extensions keep
// their case and compare case-sensitively.
#pragma once

#include <string>
#include <string_view>

// Position of the last non-blank character; 0 for an all-blank or empty string.
int LNBLNK(std::string_view s);

// s without its trailing blanks ("" for an all-blank or empty string).
inline std::string trimmed(std::string_view s) {
  return std::string(s.substr(0, static_cast<std::size_t>(LNBLNK(s))));
}

// s receives the decimal text of i, left-justified and blank-padded. The text is
// produced in a field of min(size, 6) characters, so a value that needs more
// gives that many asterisks. Nothing happens for an empty s.
void INT2STR(int i, std::string& s);
// The same as text (without the padding), as for a string of six or more characters.
std::string INT2STR(int i);

// Removes the leading blanks in place (moves the text left and blanks the end);
// does not touch trailing blanks and keeps the length.
void TRIM(std::string& s);

// Letters "A" to "Z" to lower case in place; every other character unchanged.
void LOWCASE(std::string& s);

// Last position with s(j) equal to the first character of c; 0 when none.
int FINDCHARLAST(std::string_view s, std::string_view c);

// ext receives the recognised extension (dot included), cut or blank-padded to
// its length, or blanks when the name has none.
void EXTENSION(std::string_view name, std::string& ext);
// The recognised extension as text, or "" when there is none.
std::string EXTENSION(std::string_view name);

// Writes the name with its extension replaced by x (x up to its last non-blank;
// leading blanks are copied) into `out`: the name up to the dot of its recognised
// extension followed by x, or, for a name without one, the trimmed name followed
// by x. Positions of `out` beyond the result are not changed; `out` grows when the
// result is longer than it, so a long name is never cut.
void NEWEXT1(std::string_view name, std::string& out, std::string_view x);
// The result as text (no padding).
std::string NEWEXT1(std::string_view name, std::string_view x);

// As NEWEXT1 in place: the rest of the name is blanked, the length kept (or grown
// when the result is longer).
void NEWEXT(std::string& name, std::string_view x);

// Stores the command line; the main program calls it first.
void set_command_line(int argc, char** argv);
// s receives argument k (0: the program's own path) blank-padded and cut at its
// length; blanks for an argument that does not exist.
void GETCMDLINE(std::string& s, int k);
std::string GETCMDLINE(int k);
// Number of arguments after the program name.
int NCMDLINE();

// Placeholder where output writers would flush a unit: does nothing.
inline void FLUSHCOMP(int /*unit*/) {}
