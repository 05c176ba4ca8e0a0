// Trace lines of the sheet solver, off in every run: with SheetDebug set, the
// sheet routines append progress lines to per-thread text files in the working
// directory, for following a solve that misbehaves.
#pragma once

#include <atomic>
#include <string_view>

namespace sheets {

inline std::atomic<bool> SheetDebug{false};

// Appends `line` to the file prefix + thread number + ".txt" (the thread number
// of the innermost enclosing parallel region, 0 outside) while SheetDebug is set.
void debug_trace(std::string_view prefix, std::string_view line);

inline constexpr std::string_view kDebugSolveFile = "DEBUG_AutoSampThreadNb_";
inline constexpr std::string_view kDebugCouplingFile = "DEBUG_AutoSampThreadNBloc_";

}  // namespace sheets
