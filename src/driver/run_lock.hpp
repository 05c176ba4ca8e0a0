// One run per model file and folder: a lock file beside the model file.
//
// The lock file ("<model>.lock") is created exclusively and holds the process
// id and host name of the run that owns it. A second run of the same model file
// finds it and stops; a lock left by a process of this host that no longer
// exists (a killed run) is taken over. The owner removes it at its normal end
// and at the fatal exit.
#pragma once

#include <string>

namespace run_lock {

enum class Result {
  Taken,      // the lock is this process's
  TakenOver,  // a stale lock of a dead process was replaced
  Busy,       // another live run holds it; `holder` says which
  Unusable,   // the folder cannot hold the file (the run's own writes report that)
};

struct Outcome {
  Result result = Result::Unusable;
  std::string holder;  // "process 1234 on host x" for Busy and TakenOver
};

// The lock file's name for a model file.
std::string lock_name(const std::string& model_file);

// Takes the lock `path` for this process.
Outcome acquire(const std::string& path);

// Removes the lock this process holds; does nothing when it holds none.
// Safe to call more than once and from the fatal exit.
void release();

}  // namespace run_lock
