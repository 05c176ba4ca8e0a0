#include "job/input.hpp"

#include "driver/clocks.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/mmodel.hpp"

void INPUT() {
  const double t0 = RUNCLOCK();
  const std::string ext = EXTENSION(MMODEL::Mod ? MMODEL::Mod->ModelFile : std::string());
  if (ext != ".mod" && ext != ".mo2")
    MERROR::FATALERROR("Wrong type of model file, only *.mod or *.mo2files are supported.", 1);
  RunTimes.InputOutput += RUNCLOCK() - t0;
}
