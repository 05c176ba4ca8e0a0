/*
 * Writes one fixed line to the console unit and returns 0.
 */
#include "driver/terrasond_main.hpp"

#include "driver/units.hpp"

int terrasond_main(int /*argc*/, char** /*argv*/) {
  units::write_line(units::kConsole, " Terrasond");
  return 0;
}
