// Model files for the tests of the model-file mesh readers: blocks of one
// model type written as text, a scratch folder per test and the fatal
// message of a reader call.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run_state.hpp"
#include "driver/test_files.hpp"
#include "support/fatal_message.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace modfile_test {

namespace fs = std::filesystem;

// One model block: NLay X Y Z, then `extra` lines, the layer-parameter lines
// (each "value std" followed by `tail`), the thicknesses and the depth lines.
struct TBLOCK {
  double X = 0.0, Y = 0.0, Z = 0.0;
  std::vector<std::string> extra;   // whole lines
  std::vector<std::string> layers;  // whole lines, parameter by parameter, top layer first
  std::vector<double> thickness;    // NLay − 1
  int nlay = 0;
};

// A block of one layer parameter (values `rho`) with the thicknesses `t`.
inline TBLOCK block(double X, double Y, double Z, const std::vector<double>& rho,
                    const std::vector<double>& t, const std::string& tail = "") {
  TBLOCK b;
  b.X = X;
  b.Y = Y;
  b.Z = Z;
  b.nlay = static_cast<int>(rho.size());
  for (double r : rho) b.layers.push_back(" " + std::to_string(r) + " 0.5" + tail);
  b.thickness = t;
  return b;
}

inline std::string number(double v) {
  std::string s = std::to_string(v);
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

// The lines of a model file: header, "D NSModel", D data-set lines of the
// given model numbers and type, the iteration line, the blocks.
inline std::vector<std::string> mod_lines(const std::string& header, const std::vector<int>& models, int type,
                                          const std::vector<TBLOCK>& blocks, int nsmodel = 1) {
  std::vector<std::string> l = {header, std::to_string(models.size()) + " " + std::to_string(nsmodel)};
  for (std::size_t i = 0; i < models.size(); ++i)
    l.push_back(std::to_string(models[i]) + " " + std::to_string(type) + " d" + std::to_string(i + 1) +
                ".tem");
  l.push_back("30");
  for (const TBLOCK& b : blocks) {
    l.push_back(std::to_string(b.nlay) + " " + number(b.X) + " " + number(b.Y) + " " + number(b.Z));
    for (const std::string& e : b.extra) l.push_back(e);
    for (const std::string& p : b.layers) l.push_back(p);
    for (double t : b.thickness) l.push_back(" " + number(t) + " -1");
    for (std::size_t k = 0; k < b.thickness.size(); ++k) l.push_back(" -1 -1");
  }
  return l;
}

inline void write_lines(const fs::path& p, const std::vector<std::string>& lines) {
  std::ofstream out(p);
  for (const std::string& s : lines) out << s << "\n";
}

// A scratch folder as the model directory, NNorms 3.
struct ModFileTest : testing::Test {
  fs::path dir;
  std::string saved_dir;
  void SetUp() override {
    dir = make_scratch_dir("voxel_modfile");
    saved_dir = ModelDir;
    ModelDir = dir.string() + "/";
    MVOXELVARIABLES::NNorms = 3;
  }
  void TearDown() override {
    ModelDir = saved_dir;
    MVOXELVARIABLES::NNorms = 0;
    fs::remove_all(dir);
  }
  // Writes the lines as `name` in the scratch folder; its full name.
  std::string file(const std::string& name, const std::vector<std::string>& lines) const {
    write_lines(dir / name, lines);
    return (dir / name).string();
  }
};

// Every copy of `lines` cut after k lines (k = 0 .. size − 1) and every copy
// with one line's first item replaced by "x": `call(name)` reads the copy;
// a cut copy that ends before `needed` lines must end with a message.
template <class Call>
void truncated_and_corrupted(const ModFileTest& t, const std::vector<std::string>& lines, std::size_t needed,
                             Call call) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string name = t.file(
        "cut.mod", std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(k)));
    const std::string msg = test_support::fatal_message([&] { call(name); });
    if (k < needed) { EXPECT_NE(msg, "") << "cut after " << k << " lines"; }
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> bad = lines;
    const std::size_t first = bad[k].find_first_not_of(' ');
    bad[k] = first == std::string::npos ? "x" : bad[k].substr(0, first) + "x" + bad[k].substr(first + 1);
    const std::string name = t.file("bad.mod", bad);
    test_support::fatal_message([&] { call(name); });  // a message or a mesh, never a crash
  }
}

}  // namespace modfile_test
