// terrasond: forward modelling and inversion of geophysical soundings.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "app/terrasond_main.hpp"
#include "driver/merror.hpp"
#include "driver/out_of_memory.hpp"

// A failed allocation, or any other exception that reaches here, ends the run
// through the fatal exit (the log, the ".err", exit status 1) with the stage
// the run was in, instead of std::terminate.
int main(int argc, char** argv) {
  out_of_memory::install_new_handler();
  try {
    return terrasond_main(argc, argv);
  } catch (const std::bad_alloc&) { out_of_memory::exit(); } catch (const std::length_error&) {
    // A container asked for more elements than it can hold: a size from the
    // input beyond any memory.
    out_of_memory::exit();
  } catch (const std::exception& e) {
    MERROR::FATALEXIT("Unexpected error while " + out_of_memory::stage() + ": " + e.what(), 1);
  }
}
