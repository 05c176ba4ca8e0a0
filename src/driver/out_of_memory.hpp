// The end of a run that cannot allocate: "Not enough memory while <stage>.
// Model file: <name>" through the fatal exit (level 1: the log, the ".err",
// exit status 1), for an allocation that failed anywhere, and for a solver's
// out-of-memory status.
//
// The main program names the stage the run is in as it goes (reading the
// input, the inversion); a caller that knows more names its own stage (the
// factorisation of a system of so many unknowns).
//
// A failed allocation inside an OpenMP parallel region cannot leave the region
// as an exception; the new-handler installed here ends the run there instead.
// Outside a region, and on a thread inside a CatchesBadAlloc scope, it lets
// std::bad_alloc be thrown as usual, so that the spots that catch it keep
// their own messages and the main program catches the rest.
#pragma once

#include <string>
#include <string_view>

namespace out_of_memory {

// The stage and model file the message names. Call from serial code only.
void set_stage(std::string_view stage);
void set_model_file(std::string_view name);
std::string stage();

// "Not enough memory while <stage>. Model file: <name>" (without the model
// file while none is known); the current stage when `stage` is blank.
std::string message(std::string_view stage = {});

// Ends the run through the fatal exit with message(stage). Safe from any thread.
[[noreturn]] void exit(std::string_view stage = {});

// Installs the new-handler described above (the main program, once).
void install_new_handler();

// While one of these lives on a thread, a failed allocation on that thread
// throws std::bad_alloc even inside a parallel region (the code catches it
// within the region and reports it).
class CatchesBadAlloc {
 public:
  CatchesBadAlloc();
  ~CatchesBadAlloc();
  CatchesBadAlloc(const CatchesBadAlloc&) = delete;
  CatchesBadAlloc& operator=(const CatchesBadAlloc&) = delete;
};

}  // namespace out_of_memory
