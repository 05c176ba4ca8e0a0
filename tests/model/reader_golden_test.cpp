// Model reader on small model files: the whole model set after the read
// (values, STDs, type codes, offsets, positions, focusing, both constraint
// tables after normalisation, spCons) against dumps worked out by hand
// (data/<fixture>.dump).
#include <gtest/gtest.h>

#include "reader_support.hpp"
#include "support/log_file.hpp"

namespace {

struct Golden {
  const char* file;
  std::vector<int> types;
  int NSModel;
  int HasExtraPar;  // altitude state of the data sets
  bool sheets;      // thin sheets modelled (model type 1001)
};

class ReaderGolden : public ReaderTest {};

TEST_F(ReaderGolden, ModelSetsMatchTheirDumps) {
  const Golden cases[] = {
      {"type1_ns0.mod", {1, 1}, 0, 0, false},    {"type1_ns1.mod", {1, 1}, 1, 0, false},
      {"type1_ns3.mod", {1, 1, 1}, 3, 0, false}, {"type1_ns3.mo2", {1, 1, 1}, 3, 0, false},
      {"type5_some.mod", {5, 1}, 2, 2, false},   {"type5_all.mod", {5, 5}, 2, 1, false},
      {"type3.mod", {3}, 0, 0, false},           {"type71.mod", {71}, 0, 1, false},
      {"type4.mod", {4}, 0, 0, false},           {"sheets.mod", {1}, 0, 0, true},
      {"type10.mod", {10}, 0, 0, false},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.file);
    mod = MMODEL::TMOD{};
    mod.ModelFile = c.file;
    mod.ModFileKind = std::string(c.file).ends_with(".mo2") ? 2 : 1;
    mod.FocusType = 1;
    mod.FocusPriorValue = mod.FocusVertValue = mod.FocusHorizValue = -1.0;
    mod.NSModel = c.NSModel;
    MDATA::Dat.HasExtraPar = c.HasExtraPar;
    SheetModelling = c.sheets;
    types(c.types);
    const std::string dir = TEST_DATA_DIR "/";
    read(read_text_file(dir + c.file));
    std::string dump = dump_models(mod);
    if (c.sheets) {
      dump += "sheet block NLay " + std::to_string(ModSheet.ID[0].NLay) + " sheets " +
              std::to_string(ModSheet.ID[0].SheetInfo[0]) + " " +
              std::to_string(ModSheet.ID[0].SheetInfo[1]) + " " +
              std::to_string(ModSheet.ID[0].SheetInfo[2]) + " NSheetPar " + std::to_string(NSheetPar) + "\n";
      for (double v : SheetParCurrent) dump += " current " + num(v) + "\n";
    }
    EXPECT_EQ(dump, read_text_file(dir + c.file + ".dump"));
    EXPECT_EQ(NIte, 10);
    EXPECT_FALSE(depth_lat_missing);
  }
}

TEST_F(ReaderGolden, TruncatedAndCorruptedCopiesEndWithAMessage) {
  // Every prefix of a model file, and every line replaced by a word, either
  // reads or ends with a message of the fatal exit (never a crash).
  const char* files[] = {"type1_ns3.mod", "type1_ns3.mo2", "type10.mod", "type4.mod", "sheets.mod"};
  for (const char* f : files) {
    SCOPED_TRACE(f);
    const std::string text = read_text_file(std::string(TEST_DATA_DIR "/") + f);
    const std::vector<std::string> lines = test_support::lines(text);
    for (std::size_t cut = 0; cut <= 2 * lines.size(); ++cut) {
      std::string copy;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        if (cut < lines.size() && k == cut) break;                                  // truncated
        copy += (cut >= lines.size() && k == cut - lines.size()) ? "x" : lines[k];  // corrupted
        copy += "\n";
      }
      mod = MMODEL::TMOD{};
      mod.ModelFile = "job.mod";
      mod.ModFileKind = std::string(f).ends_with(".mo2") ? 2 : 1;
      mod.NSModel = std::string(f).starts_with("type1_") ? 3 : 0;
      SheetModelling = std::string(f) == "sheets.mod";
      types(std::string(f).starts_with("type1_") ? std::vector<int>{1, 1, 1}
            : std::string(f) == "type10.mod"     ? std::vector<int>{10}
            : std::string(f) == "type4.mod"      ? std::vector<int>{4}
                                                 : std::vector<int>{1});
      const std::string msg = read_fails(copy);
      if (cut < lines.size()) { EXPECT_NE(msg, "") << "cut at line " << cut; }
    }
  }
}

}  // namespace
