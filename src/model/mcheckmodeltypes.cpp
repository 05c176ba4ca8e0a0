// Model-type checks of the data-set list: model numbering, summary fields of
// the data-set container, the mesh file of the 2D types, and the model types
// that must not be mixed with others.
#include <algorithm>
#include <array>
#include <string>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/run_state.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "model/mreadmodels.hpp"

namespace {

constexpr std::size_t kMessageLength = 256;

// A model type that must be the only model type of the run, with its message.
struct Exclusive {
  int type;
  const char* message;
};

// In the order in which the verdict looks at them.
constexpr std::array<Exclusive, 10> kExclusive{{
    {2, "For 2D-LCI all data sets must be of type 2"},
    {3, "For SWD-data of type 3 all data sets must be type 3"},
    {7, "For HEM-data of type 7, all data sets must be type 7"},
    {8, "For TEM-data of type 8, all data sets must be type 8"},
    {9, "For DC-IP data of type 9, all data sets must be type 9"},
    {10, "For TEM-data of type 10, all data sets must be type 10"},
    {6, "For TEM-data of type 6, all data sets must be type 6"},
    {52, "For TEM-data of type 52, all data sets must be type 52"},
    {51, "For TEM-data of type 51, all data sets must be type 51"},
    {12, "For DCIP 2D-LCI all data sets must be of type 11"},  // the text names type 11
}};

constexpr int kMeshType = 12;

bool altitude_type(int t) { return (t >= 5 && t <= 8) || t == 51 || t == 52; }

[[noreturn]] void model_file_error(const std::string& text) {
  std::string message = trimmed(text) + " Model file: " + trimmed(MMODEL::Mod->ModelFile);
  if (message.size() > kMessageLength) message.resize(kMessageLength);
  MERROR::FATALEXIT(message, 1);
}

}  // namespace

void CHECKMODELTYPES() {
  MDATA::TDAT& dat = MDATA::Dat;
  MMODEL::TMOD& mod = *MMODEL::Mod;
  dat.HasAltPar = 0;
  dat.HasAngPar = 0;
  dat.HasTEM = 0;

  // Model numbers: each equals the one before or exceeds it by one.
  mod.NModels = 1;
  int r = 1;
  for (int i = 1; i <= dat.NDS; ++i) {
    const int m = dat.SetModel(1, i);
    if (m != r) {
      ++r;
      ++mod.NModels;
      if (m != r) model_file_error("Model number must increase by 1");
    }
  }

  // Summary fields; presence state per exclusive type: 0 absent, 1 present,
  // 2 present beside another model type.
  std::array<int, kExclusive.size()> state{};
  auto slot = [](int t) {
    const auto* e = std::find_if(kExclusive.begin(), kExclusive.end(),
                                 [t](const Exclusive& x) { return x.type == t; });
    return e == kExclusive.end() ? -1 : static_cast<int>(e - kExclusive.begin());
  };
  for (int i = 1; i <= dat.NDS; ++i) {
    const int t = dat.SetModel(2, i);
    const int d = dat.DataSet[i - 1].DType;
    if (altitude_type(t)) dat.HasExtraPar = 1;
    if (t == 5 || t == 51 || t == 52) dat.HasAltPar = 1;
    if (t == 6 || t == 8) dat.HasAngPar = 1;
    if (const int k = slot(t); k >= 0) state[k] = 1;
    if (t == kMeshType) ModelType12Present = true;
    if (d == MDATA::kDTypeTEM) dat.HasTEM = 1;
    if (d == MDATA::kDTypeSheetTEM) dat.HasSheetTEM = true;
    if (d == MDATA::kDTypeMRS) {
      dat.HasMRS = true;
      UseDenseAlgebra = true;
    }
  }
  if (dat.HasSheetTEM) MDATA::Type9Flag = 1;

  if (state[slot(kMeshType)] != 0 && LNBLNK(MeshFile) == 0)
    MERROR::FATALEXIT("Mesh file must be present for 2D data types", 1);

  for (int i = 1; i <= dat.NDS; ++i) {
    const int t = dat.SetModel(2, i);
    for (std::size_t k = 0; k < kExclusive.size(); ++k)
      if (state[k] == 1 && kExclusive[k].type != t) state[k] = 2;
    if (dat.HasExtraPar == 1 && !altitude_type(t)) dat.HasExtraPar = 2;
  }

  for (std::size_t k = 0; k < kExclusive.size(); ++k)
    if (state[k] == 2) model_file_error(kExclusive[k].message);
}
