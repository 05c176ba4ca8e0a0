// Helpers shared by the readers of frequency-domain (FEM, HEM) and
// magnetotelluric data files: the fatal exit with the file's suffix, the data
// lines with their removed-datum and end rules, and the summary in the log.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ldio {
class LineReader;
}

namespace frequency_file {

inline constexpr std::size_t kLineWidth = 256;    // width of a header or data line
inline constexpr std::size_t kLabelWidth = 4096;  // width of the label line

// Ends the run (level 1) with `message` without trailing blanks, `kind`
// (" FEM data file: ", ...) and the file name without trailing blanks.
[[noreturn]] void fail(std::string_view message, std::string_view kind, std::string_view file);

// Reads the label line of set `Set` into its Label (blank-padded to 4096);
// false at the end of the file.
bool read_label(ldio::LineReader& unit, int Set);

// Exactly n reals from the start of `line` (a null value, a bad value or a
// missing one gives false).
bool read_values(const std::string& line, std::size_t n, std::vector<double>& out);

// Where the data lines of a set end besides the end of the file.
enum class DataEnd { Blank, BlankOrDollar };

struct DataLines {
  int NData = 0;        // data kept
  int NRemoved = 0;     // "%" lines
  std::string EndedBy;  // the line that ended the data ("" at the end of the file)
};

// Reads the data lines of set `Set`: leading blanks are skipped, a "%" line is
// counted and skipped, every other line must hold `ncols` numbers, stored in
// columns 1..ncols of the next DataTable row (from Dat.NDataT + 1 on, growing the
// table); a standard deviation (column 3) of 0 or less is refused, and so is
// a frequency (column 1) that is not finite and positive and a datum or
// deviation (columns 2, 3) that is not finite, and a datum above
// value_checks::kMaxDatum in absolute value.
// `check(row, values)` runs on each stored row. Stores NData,
// IDataFirst and IDataLast of the set; rows 4 and 5 of SetPar become the
// smallest and largest value of column 1 (start values 1e200 and 1e-200).
DataLines read_data(ldio::LineReader& unit, int Set, std::size_t ncols, DataEnd end, std::string_view kind,
                    std::string_view file, const std::function<void(int, const std::vector<double>&)>& check);

// The summary: `title`, then the numbers of kept and removed data.
void summary(std::string_view title, const DataLines& d);

// Nearest integer, halves away from zero; values beyond the int range (and NaN)
// give the smallest int, which matches no code.
int nint(double x);

}  // namespace frequency_file
