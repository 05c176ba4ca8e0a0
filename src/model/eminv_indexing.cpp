// Positions and kinds of the parameters in the global parameter vector.
#include "model/eminv_indexing.hpp"

#include <string>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"

namespace {

[[noreturn]] void fail(const char* routine, const std::string& text) {
  // Callers' texts may end in a blank; trimming it leaves exactly one blank before "Fatal ERROR".
  std::string m = text;
  while (!m.empty() && m.back() == ' ') m.pop_back();
  MERROR::FATALEXIT(m + " Fatal ERROR in subroutine " + routine + ".");
}

// ModelNo counts from 1, so the 0 that NANALYSISPAR takes for "all models" must not get here.
const MTMODID::TMODIDEXTENDED& descriptor(int ModelNo) { return MMODEL::Mod->ID[ModelNo - 1]; }

// One kind of a fixed layout: its code and its first position's offset from S.
struct TKIND {
  int code;
  int offset;
};

// Global position of ParType in a fixed layout, or 0 when the layout lacks it.
template <std::size_t K>
int find_kind(const TKIND (&kinds)[K], int S, int ParType) {
  // Positions count from 1, which leaves 0 free to mean that the layout has no such kind.
  for (const TKIND& k : kinds)
    if (k.code == ParType) return S + k.offset;
  return 0;
}

}  // namespace

int GETINDEX(int IdxFirst, int NLay, int ModelType, int ParType, int Local, int ModelNo) {
  const bool type10_sheet = ModelType == 10 && ParType == eminv::kParSheet;
  // The sheet code 101 lies outside 1..14, so it passes only for type 10 or while sheets are
  // modelled. A type 5 request for it therefore depends on SheetModelling, although the table
  // below lists the code regardless.
  if (!SheetModelling && MTMODID::MTMODIDOLDTYPE(ModelType) && (ParType < 1 || ParType > 14) && !type10_sheet)
    fail("GetIndex", "ParType must be between 1 and 14");
  if (Local != 0 && Local != 1) fail("GetIndex", "Local must be either 1 or 0");

  const int S = IdxFirst, N = NLay;
  int G = 0;
  const char* refusal = nullptr;
  switch (ModelType) {
    case 1:
    case 2:
    case 4: {
      // With S = 11 and N = 3, kind 1 starts at 11 and fills 11..13, and kind 2 starts at 14 and
      // fills 14..15.
      const TKIND k[] = {{1, 0}, {2, N}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1 or 2 ";
      break;
    }
    case 3: {
      const TKIND k[] = {{1, 0}, {6, N}, {7, 2 * N}, {2, 3 * N}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2, 6 or 7 ";
      break;
    }
    case 5: {
      // The sheet block begins after one altitude, N layer values and N - 1 thicknesses, that is
      // at offset 2N.
      const TKIND k[] = {{3, 0}, {1, 1}, {2, N + 1}, {eminv::kParSheet, 2 * N}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2 or 3 ";
      break;
    }
    case 6: {
      const TKIND k[] = {{3, 0}, {4, 1}, {1, 2}, {2, N + 2}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2, 3 or 4 ";
      break;
    }
    case 7: {
      const TKIND k[] = {{3, 0}, {1, 1}, {5, N + 1}, {2, 2 * N + 1}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2, 3 or 5 ";
      break;
    }
    case 8: {
      const TKIND k[] = {{3, 0}, {8, 1}, {9, 2}, {10, 3}, {11, 4}, {1, 5}, {2, N + 5}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2, 3, 8, 9, 10 or 11 ";
      break;
    }
    case 9: {
      // Kind 1 spans 2N values here, so a caller reaches the second block by adding N to the
      // result.
      const TKIND k[] = {{1, 0}, {2, 2 * N}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1 or 2 ";
      break;
    }
    case 10: {
      const TKIND k[] = {{eminv::kParSheet, 0}, {1, 8}, {2, N + 8}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2 or 101 ";
      break;
    }
    case 51:
    case 52: {
      // Both types share one layout and differ only in the code at offset 1.
      const TKIND k[] = {{3, 0}, {ModelType == 51 ? 13 : 14, 1}, {1, 2}, {2, N + 2}};
      G = find_kind(k, S, ParType);
      refusal = "ParType must be 1, 2 or 3 ";
      break;
    }
    // The descriptor's position counts from 1 within the model, so S - 1 makes it global: position
    // 3 of a model starting at 21 is 23.
    default: G = MTMODID::MTMODIDPARINDEX(descriptor(ModelNo), ParType) + S - 1; break;
  }
  if (G == 0) fail("GetIndex", refusal);
  return Local == 0 ? G : G - S + 1;
}

int GETPARTYPE(int Idx, int IdxFirst, int NLay, int ModelType, int ModelNo) {
  // Zero-based offset in the model; the ranges below mirror the offsets in GETINDEX, and the two
  // must change together.
  const int o = Idx - IdxFirst;
  if (o < 0) fail("GetParType", "Idx must be larger than IdxFirst. ");
  const int N = NLay;
  // Kinds of a fixed layout as consecutive ranges [first, last] of offsets.
  struct TRANGE {
    int first, last, code;
  };
  // Returns 0 when no range holds the offset, which no kind uses as its code. A range whose last
  // is below its first matches nothing, so a one-layer model simply has no thicknesses.
  auto lookup = [o](std::initializer_list<TRANGE> ranges) {
    for (const TRANGE& r : ranges)
      if (o >= r.first && o <= r.last) return r.code;
    return 0;
  };
  int t = 0;
  switch (ModelType) {
    case 1:
    case 2:
    // The last offset is 2N - 2 because there are only N - 1 thicknesses: for N = 4, offsets 0..3
    // give 1, 4..6 give 2, and 7 is refused.
    case 4: t = lookup({{0, N - 1, 1}, {N, 2 * N - 2, 2}}); break;
    case 3:
      t = lookup({{0, N - 1, 1}, {N, 2 * N - 1, 6}, {2 * N, 3 * N - 1, 7}, {3 * N, 4 * N - 2, 2}});
      break;
    case 5:
      t = lookup({{0, 0, 3}, {1, N, 1}, {N + 1, 2 * N - 1, 2}});
      // The sheet block has no upper end here: while sheets are modelled, every offset from 2N on
      // is reported as a sheet parameter.
      if (t == 0 && SheetModelling && o >= 2 * N) t = eminv::kParSheet;
      break;
    case 6: t = lookup({{0, 0, 3}, {1, 1, 4}, {2, N + 1, 1}, {N + 2, 2 * N, 2}}); break;
    case 7: t = lookup({{0, 0, 3}, {1, N, 1}, {N + 1, 2 * N, 5}, {2 * N + 1, 3 * N - 1, 2}}); break;
    case 8:
      t = lookup(
          {{0, 0, 3}, {1, 1, 8}, {2, 2, 9}, {3, 3, 10}, {4, 4, 11}, {5, N + 4, 1}, {N + 5, 2 * N + 3, 2}});
      break;
    case 10: t = lookup({{0, 7, eminv::kParSheet}, {8, N + 7, 1}, {N + 8, 2 * N + 6, 2}}); break;
    case 51:
    case 52:
      t = lookup({{0, 0, 3}, {1, 1, ModelType == 51 ? 13 : 14}, {2, N + 1, 1}, {N + 2, 2 * N, 2}});
      break;
    // The descriptor lookup counts from 1, hence o + 1. Its result is returned directly, without
    // the range check below.
    default: return MTMODID::MTMODIDGETTYPE(descriptor(ModelNo), o + 1);
  }
  if (t == 0) fail("GetParType", "Idx out of range for current model. ");
  return t;
}

int NANALYSISPAR(int ModelNo) {
  auto count = [](int i) {
    const MTMODID::TMODIDEXTENDED& id = descriptor(i);
    const int N = id.NLay;
    switch (id.ModType) {
      case 1:
      // 2N - 1 parameters plus 3(N - 1) boundary values: 11 for N = 3. The other cases differ by
      // their extra parameters and additional layer blocks.
      case 4: return 5 * N - 4;
      case 3: return 7 * N - 4;
      case 5: return 5 * N - 3;
      case 6:
      case 51:
      case 52: return 5 * N - 2;
      case 7: return 6 * N - 3;
      case 8: return 5 * N + 1;
      case 10: return 5 * N + 4;
      // NExtra, NParSec blocks of N values, N - 1 thicknesses and 3(N - 1) boundary values add up
      // to this. Type 2 has no case above and is counted here too.
      default: return id.NExtra + (id.NParSec + 4) * N - 4;
    }
  };
  if (ModelNo != 0) return count(ModelNo);
  int total = 0;
  for (int i = 1; i <= MMODEL::Mod->NModels; ++i) total += count(i);
  return total;
}

// Voxel mode returns before any model descriptor is looked at.
int NANALYSISVALUES(int NPar) { return MVOXELVARIABLES::VoxelMode ? NPar : NANALYSISPAR(0); }
