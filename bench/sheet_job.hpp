// The plate job of the sheet benchmarks: the model file's plate (a 20 S sheet
// of `ns` x `nd` cells in a two-layer host) after the data-set lines in `mod`,
// written to `dir` and read by the input driver into `model`, with the log
// opened there and the working folder set to it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/run_state.hpp"
#include "driver/units.hpp"
#include "job/input.hpp"
#include "model/mmodel.hpp"

namespace bench_sheet {

inline void read_plate_job(const std::filesystem::path& dir, std::string mod, int ns, int nd,
                           MMODEL::TMOD& model) {
  mod += "-1\n2 1 " + std::to_string(ns) + " " + std::to_string(nd) + "\n";
  for (const char* v : {"20", "1000", "1000", "40", "300", "150", "450", "420", "100", "500", "30"})
    mod += std::string(" ") + v + " 0.001\n";
  std::ofstream(dir / "job.mod") << mod + " -1 -1\n";
  MPARVELOINC::INITCON();
  MCONIO::INITORGCONVALUES();
  units::open(47, (dir / "log.txt").string());
  MERROR::LogUnit = 47;
  ModelDir = dir.string() + "/";
  MMODEL::Mod = &model;
  model.ModelFile = (dir / "job.mod").string();
  model.ModelFile.resize(256, ' ');
  INPUT();
  std::filesystem::current_path(dir);
}

}  // namespace bench_sheet
