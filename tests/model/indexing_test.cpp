// Positions and kinds of the parameters in the global parameter vector.
#include "model/eminv_indexing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/model_fixture.hpp"

namespace {

using Indexing = ModelSetTest;

TEST_F(Indexing, WorkedPositionsAndKinds) {
  EXPECT_EQ(GETINDEX(11, 4, 1, 1, 0, 1), 11);
  EXPECT_EQ(GETINDEX(11, 4, 1, 2, 0, 1), 15);
  EXPECT_EQ(GETINDEX(11, 4, 1, 1, 1, 1), 1);
  EXPECT_EQ(GETINDEX(11, 4, 1, 2, 1, 1), 5);
  EXPECT_EQ(GETINDEX(1, 1, 1, 2, 0, 1), 2);  // one layer: the thickness position is the next model's

  SheetModelling = true;
  const int want_index[][2] = {{3, 1}, {1, 2}, {2, 5}, {101, 7}};
  for (auto [code, pos] : want_index) EXPECT_EQ(GETINDEX(1, 3, 5, code, 0, 1), pos) << code;
  const int want_type[] = {3, 1, 1, 1, 2, 2, 101};
  for (int p = 1; p <= 7; ++p) EXPECT_EQ(GETPARTYPE(p, 1, 3, 5, 1), want_type[p - 1]) << p;
  SheetModelling = false;
  EXPECT_EQ(fatal_message([] { GETPARTYPE(7, 1, 3, 5, 1); }),
            "Idx out of range for current model. Fatal ERROR in subroutine GetParType.");

  // Thin-sheet parameters of type 10 have their code, with or without SheetModelling.
  for (int p = 1; p <= 8; ++p) EXPECT_EQ(GETPARTYPE(p, 1, 2, 10, 1), 101);
  EXPECT_EQ(GETINDEX(1, 2, 10, 101, 0, 1), 1);
}

// Every kind that GETPARTYPE names is accepted by GETINDEX and leads back to the
// same kind, layer by layer, for every fixed type.
TEST_F(Indexing, KindsAndPositionsAgreeForEveryFixedType) {
  const int S = 7;
  for (int type : {1, 2, 3, 4, 5, 6, 7, 8, 10, 51, 52}) {
    for (int N : {1, 2, 4}) {
      const int np = fixed_npar(type, N);
      std::map<int, int> seen;  // code -> number of positions of that kind
      for (int p = S; p < S + np; ++p) {
        const int code = GETPARTYPE(p, S, N, type, 1);
        const int first = GETINDEX(S, N, type, code, 0, 1);
        const int l = p - first + 1;
        EXPECT_EQ(l, ++seen[code]) << "type " << type << " N " << N << " position " << p;
        EXPECT_EQ(GETINDEX(S, N, type, code, 1, 1), first - S + 1);
      }
      EXPECT_FALSE(fatal_message([&] { GETPARTYPE(S + np, S, N, type, 1); }).empty()) << type;
    }
  }
}

// The descriptors of the types 2 and 8 lay their models out as the fixed tables.
TEST_F(Indexing, DescriptorsOfTypesTwoAndEightMatchTheFixedTables) {
  for (int type : {2, 8}) {
    make_models({{type, 3}});
    const MTMODID::TMODIDEXTENDED& id = mod_.ID[0];
    ASSERT_EQ(id.NPar, fixed_npar(type, 3));
    for (int p = 1; p <= id.NPar; ++p) {
      const int code = GETPARTYPE(p, 1, 3, type, 1);
      EXPECT_EQ(MTMODID::MTMODIDGETTYPE(id, p), code) << type << " " << p;
      EXPECT_EQ(MTMODID::MTMODIDPARINDEX(id, code), GETINDEX(1, 3, type, code, 0, 1));
    }
  }
}

TEST_F(Indexing, AnalysisCounts) {
  make_models({{1, 3}, {52, 4}});
  EXPECT_EQ(NANALYSISPAR(1), 11);
  EXPECT_EQ(NANALYSISPAR(2), 18);
  EXPECT_EQ(NANALYSISPAR(0), 29);
  // Descriptor types: parameter count plus three per boundary.
  make_models({{1, 1}, {2, 5}, {501, 3}, {111, 4}});
  EXPECT_EQ(NANALYSISPAR(1), 1);
  for (int i = 2; i <= 4; ++i)
    EXPECT_EQ(NANALYSISPAR(i), mod_.ID[i - 1].NPar + 3 * (mod_.ID[i - 1].NLay - 1));
  mod_ = MMODEL::TMOD{};
  EXPECT_EQ(NANALYSISPAR(0), 0);
}

TEST_F(Indexing, Failures) {
  struct Case {
    int type, code, local;
    bool sheets;
    const char* message;
  };
  const Case cases[] = {
      {1, 3, 0, false, "ParType must be 1 or 2 Fatal ERROR in subroutine GetIndex."},
      {5, 101, 0, false, "ParType must be between 1 and 14 Fatal ERROR in subroutine GetIndex."},
      {8, 15, 0, false, "ParType must be 1, 2, 3, 8, 9, 10 or 11 Fatal ERROR in subroutine GetIndex."},
      {1, 1, 2, false, "Local must be either 1 or 0 Fatal ERROR in subroutine GetIndex."},
      {1, 20, 2, false, "ParType must be between 1 and 14 Fatal ERROR in subroutine GetIndex."},
      {1, 20, 0, true, "ParType must be 1 or 2 Fatal ERROR in subroutine GetIndex."},
      {3, 5, 0, false, "ParType must be 1, 2, 6 or 7 Fatal ERROR in subroutine GetIndex."},
      {7, 4, 0, false, "ParType must be 1, 2, 3 or 5 Fatal ERROR in subroutine GetIndex."},
      {10, 3, 0, false, "ParType must be 1, 2 or 101 Fatal ERROR in subroutine GetIndex."},
  };
  for (const Case& c : cases) {
    SheetModelling = c.sheets;
    EXPECT_EQ(fatal_message([&] { GETINDEX(1, 3, c.type, c.code, c.local, 1); }), c.message);
  }
  SheetModelling = false;
  EXPECT_EQ(fatal_message([] { GETPARTYPE(4, 5, 3, 99, 1); }),
            "Idx must be larger than IdxFirst. Fatal ERROR in subroutine GetParType.");
  make_models({{111, 3}});  // descriptor type: the accessor's own message
  EXPECT_NE(fatal_message([] { GETINDEX(1, 3, 111, 99, 0, 1); }).find("mTModIDParIndex"), std::string::npos);
}

}  // namespace
