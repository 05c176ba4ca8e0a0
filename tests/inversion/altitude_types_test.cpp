// The parameter types the model reader records (ParTypeT, which the fast
// approximate transient reads for the transmitter altitude) agree with the
// inversion's index rule GETPARTYPE for every catalogued model type that has a
// transmitter altitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/eminv_indexing.hpp"
#include "model/reader_support.hpp"

namespace {

using MTMODID::kParTxAlt;

class AltitudeTypes : public ReaderTest {};

// Parameter lines of one model of `nlay` layers of this type in a model file.
int parameter_lines(const MTMODID::TMODIDEXTENDED& id, int nlay) {
  switch (id.ModType) {
    case 5: return 1 + nlay + (nlay - 1);
    case 6: return 2 + nlay + (nlay - 1);
    case 7: return 1 + 2 * nlay + (nlay - 1);
    case 51:
    case 52: return 2 + nlay + (nlay - 1);
    default: return id.NExtra + id.NParSec * nlay + (nlay - 1);
  }
}

bool has_altitude(const MTMODID::TMODIDEXTENDED& id) {
  if (id.ModType == 5 || id.ModType == 6 || id.ModType == 7 || id.ModType == 51 || id.ModType == 52)
    return true;
  if (MTMODID::MTMODIDOLDTYPE(id.ModType)) return false;
  return std::ranges::any_of(id.ExtraPar, [](const auto& e) { return e.ParType == kParTxAlt; });
}

TEST_F(AltitudeTypes, ReaderAndIndexRuleAgree) {
  int checked = 0;
  for (int code : MTMODID::CATALOGUECODES()) {
    MTMODID::TMODIDEXTENDED probe;
    ASSERT_TRUE(MTMODID::MTMODIDINIT(probe, code));
    if (!has_altitude(probe) || probe.Is2D) continue;
    SCOPED_TRACE("model type " + std::to_string(code));
    mod = MMODEL::TMOD{};
    mod.ModelFile = std::string("job.mod") + std::string(249, ' ');
    mod.ModFileKind = 1;
    types({code});
    const int nlay = 2;
    std::string text = "10\n" + std::to_string(nlay) + " 0 0 0\n";
    for (int i = 0; i < parameter_lines(probe, nlay); ++i) text += " 10 0.5\n";
    text += " -1 -1\n";
    read(text);
    const MTMODID::TMODIDEXTENDED& id = mod.ID[0];
    ASSERT_EQ(id.NPar, parameter_lines(probe, nlay));
    bool altitude = false;
    for (int p = id.ParOffset; p < id.ParOffset + id.NPar; ++p) {
      const int rule = GETPARTYPE(p, id.ParOffset, id.NLay, id.ModType, 1);
      EXPECT_EQ(mod.ParTypeT[static_cast<std::size_t>(p - 1)], rule) << "parameter " << p;
      altitude = altitude || rule == kParTxAlt;
    }
    EXPECT_TRUE(altitude);
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

}  // namespace
