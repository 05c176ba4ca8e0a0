#include "electrical/meshread.hpp"

#include <fstream>

#include "driver/merror.hpp"
#include "driver/paths.hpp"
#include "driver/readconfile.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"

void MESHREAD(const std::string& mesh_file) {
  units::write_line(MERROR::LogUnit, "Mesh file                   :" + trimmed(mesh_file));
  units::write_line(MERROR::LogUnit, "Configuration file          :" + trimmed(ConFile));
  std::ifstream in(paths::native(mesh_file));
  if (!in) MERROR::FATALERROR("Error opening file " + trimmed(mesh_file), 1);
}
