// Model sections: one block of lines of the model file into the values,
// standard deviations and constraint tables of the model set or of the
// thin-sheet block (the line grammar is in mreadmodels.hpp).
#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/mreadmodels.hpp"

MMODEL::TMOD ModSheet;
int NSheetPar = 0;
std::vector<double> SheetParCurrent;

namespace {

constexpr std::size_t kSectionLineWidth = 8192;

// The next line that counts (not a "%" comment); false at the end of the file.
bool next_counted_line(ldio::LineReader& unit, std::string& line) {
  for (;;) {
    if (!unit.next(line, kSectionLineWidth)) return false;
    if (line.empty() || line[0] != '%') return true;
  }
}

// One required item: a value, or a null value that keeps the previous one.
// NaN is no value of a model line.
template <class T>
bool item(ldio::ListReader& r, T& v) {
  const ldio::Status s = r.read(v);
  if constexpr (std::is_floating_point_v<T>)
    if (std::isnan(v)) return false;
  return s == ldio::Status::Ok || s == ldio::Status::Null;
}

enum class Listed { Ok, Unreadable, BadOffset };

// The ".mo2" list after the count n: n offsets, then n values. A count of 0
// or less lists nothing. The offsets must lie in 1..K.
Listed read_listed(ldio::ListReader& r, int n, int K, std::vector<std::pair<int, double>>& out) {
  if (n <= 0) return Listed::Ok;
  const std::size_t first = out.size();
  for (int k = 0; k < n; ++k) {  // grows only as far as the line holds values
    int o = 0;
    if (!item(r, o)) return Listed::Unreadable;
    out.emplace_back(o, 0.0);
  }
  for (int k = 0; k < n; ++k) {
    if (!item(r, out[first + k].second)) return Listed::Unreadable;
  }
  for (std::size_t k = first; k < out.size(); ++k)
    if (out[k].first < 1 || out[k].first > K) return Listed::BadOffset;
  return Listed::Ok;
}

// The shared grammar. `with_tables`: constraints are appended (the model
// set); otherwise they are read and dropped (the thin-sheet block).
void read_section(MMODEL::TMOD& T, bool with_tables, int StartIndex, int NLatCon, int NLines, int SectionMode,
                  ldio::LineReader& Unit, int FileKind, int& ErrIndex, bool& DepthLatMissing,
                  std::vector<int>* lines = nullptr) {
  ErrIndex = 0;
  if (lines != nullptr) lines->clear();
  const bool depth = SectionMode == 10 || SectionMode == 11;
  const bool params = SectionMode == 0 || SectionMode == 1 || SectionMode == 2;
  if (!depth && !params) return;
  if (!with_tables && SectionMode != 0 && SectionMode != 1) return;
  const bool mo2 = FileKind == 2;
  const int K = NLatCon;
  std::vector<double>& val = depth ? T.DepthPrior : T.ParPrior;
  std::vector<double>& std_dev = depth ? T.StdDepth : T.StdPar;

  std::string line;
  std::vector<std::pair<int, double>> cons;  // (column as the users count it, value)
  // Items keep their value over a null value, also from the line before.
  double value = 0.0, stdv = 0.0, vert = 0.0, c = 0.0;
  int count = 0;
  for (int j = 1; j <= NLines; ++j) {
    const int i = StartIndex + j - 1;
    const bool last = j == NLines;
    if (!next_counted_line(Unit, line)) {
      ErrIndex = i;
      return;
    }
    ldio::ListReader r(line);
    cons.clear();
    // The start (and a-priori) value and its STD must be finite; an infinite
    // constraint is no constraint.
    bool ok = item(r, value) && item(r, stdv) && std::isfinite(value) && std::isfinite(stdv);
    bool lateral_missing = false;
    if (ok) {
      switch (SectionMode) {
        case 1:
          if (!last) {
            ok = item(r, vert);
            cons.emplace_back(0, vert);
          }
          break;
        case 2:
          if (!mo2) {
            for (int k = last ? 1 : 0; ok && k <= K; ++k) {
              ok = item(r, c);
              if (ok && c < kNoConstraintBound) cons.emplace_back(k, c);
            }
          } else {
            if (!last) {
              ok = item(r, vert);
              cons.emplace_back(0, vert);
            }
            ok = ok && item(r, count) && read_listed(r, count, K, cons) == Listed::Ok;
          }
          break;
        case 11:
          if (!mo2) {
            for (int k = 1; k <= K; ++k) {
              if (!item(r, c)) {
                lateral_missing = true;
                break;
              }
              if (c < kNoConstraintBound) cons.emplace_back(k, c);
            }
          } else {
            ok = item(r, count);
            if (ok) {
              const Listed l = read_listed(r, count, K, cons);
              ok = l != Listed::BadOffset;
              lateral_missing = l == Listed::Unreadable;
            }
          }
          break;
        default:  // 0 and 10: value and STD only
          break;
      }
    }
    if (!ok) {
      ErrIndex = i;
      return;
    }
    if (lateral_missing) {
      if (!DepthLatMissing) DepthLatMissingLine = Unit.line_number();
      DepthLatMissing = true;
      cons.clear();
    }
    assert(i >= 1 && static_cast<std::size_t>(i) <= val.size());
    val[i - 1] = value;
    std_dev[i - 1] = stdv;
    if (lines != nullptr) lines->push_back(Unit.line_number());
    if (!with_tables) continue;
    int status = 0;
    for (const auto& [k, w] : cons) {
      if (depth) MSMAT::SMATADD_REAL(T.SDepthSP, w, i - 1, k - 1, status);
      else MSMAT::SMATADD_REAL(T.SModelSP, w, i - 1, k, status);
    }
  }
}

}  // namespace

int DepthLatMissingLine = 0;

void READMODSEC(int StartIndex, int NLatCon, int NLines, int SectionMode, ldio::LineReader& Unit,
                int FileKind, int& ErrIndex, bool& DepthLatMissing) {
  read_section(*MMODEL::Mod, true, StartIndex, NLatCon, NLines, SectionMode, Unit, FileKind, ErrIndex,
               DepthLatMissing);
}

void READMODSEC(int StartIndex, int NLatCon, int NLines, int SectionMode, ldio::LineReader& Unit,
                int FileKind, int& ErrIndex, bool& DepthLatMissing, std::vector<int>& Lines) {
  read_section(*MMODEL::Mod, true, StartIndex, NLatCon, NLines, SectionMode, Unit, FileKind, ErrIndex,
               DepthLatMissing, &Lines);
}

void READMODSHEETSEC(int StartIndex, int NLatCon, int NLines, int SectionMode, ldio::LineReader& Unit,
                     int FileKind, int& ErrIndex, bool& DepthLatMissing) {
  read_section(ModSheet, false, StartIndex, NLatCon, NLines, SectionMode, Unit, FileKind, ErrIndex,
               DepthLatMissing);
  if (ErrIndex != 0) return;
  if (StartIndex == 1) SheetParCurrent.assign(static_cast<std::size_t>(std::max(NSheetPar, 0)), 0.0);
  for (int i = StartIndex; i < StartIndex + NLines; ++i) {
    assert(static_cast<std::size_t>(i) <= SheetParCurrent.size());
    SheetParCurrent[i - 1] = ModSheet.ParPrior[i - 1];
  }
}
