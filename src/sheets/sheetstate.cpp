// Thread-private state of the thin-sheet solver.
#include "sheets/sheetstate.hpp"

#include <memory>

SHEETSTATE& SheetState() {
  thread_local std::unique_ptr<SHEETSTATE> state = std::make_unique<SHEETSTATE>();
  return *state;
}

std::atomic<bool> SheetLapackLU{false};
