// Setting value types and the registry's structure.
#include <cmath>
#include <limits>
#include <set>

#include "driver/mtcon.hpp"
#include "driver/string_helpers.hpp"
#include "settings_fixture.hpp"

namespace {

using MTCON::TGENERAL_CONVAL;

// Full text of the fatal message for a scalar of the wrong kind; the tests compare it exactly.
constexpr const char* kMismatch = "Mismatch between AllCon%value type and assignment type";

using ValueTypes = SettingsTest;

// A scalar outside its limits is ignored, neither clamped nor reported, and the entry keeps its
// value.
TEST_F(ValueTypes, ScalarLimitsIncludeTheBounds) {
  TGENERAL_CONVAL e;
  MTCON::CONSTRUCT_SINGLE(e, "x", 5.0, "help", 2, 0.0, 10.0);
  ASSERT_NE(dynamic_cast<MTCON::TLIMITED_REAL_PAR*>(e.value[0].get()), nullptr);
  struct Case {
    double set;
    double expect;
  } cases[] = {{10.0, 10.0}, {10.5, 10.0}, {std::nan(""), 10.0}, {0.0, 0.0}, {-1e-300, 0.0}};
  // The cases share one entry, so their order matters: 10.5 and NaN leave the 10.0 of the first
  // case, and -1e-300 leaves the 0.0 set just before it.
  for (const auto& c : cases) {
    MTCON::SET(e, c.set);
    // -1 lies outside the limits, so a read that left the target untouched would show.
    double v = -1;
    MTCON::SETVALUES(v, e);
    EXPECT_EQ(v, c.expect) << "after setting " << c.set;
  }
  EXPECT_EQ(e.group, 2);
  EXPECT_FALSE(e.isarray);
}

// Unlike a scalar, an array element equal to a bound is ignored. Setting {10.0, 0.0, 9.99}
// therefore keeps the default 5.0 in the first two elements and changes only the third.
TEST_F(ValueTypes, ArrayLimitsExcludeTheBounds) {
  TGENERAL_CONVAL e;
  MTCON::CONSTRUCT_ARRAY(e, "a", std::vector<double>{5.0, 5.0, 5.0}, "h", 1,
                         std::vector<double>{0.0, 0.0, 0.0}, std::vector<double>{10.0, 10.0, 10.0});
  MTCON::SET_ARRAY(e, std::vector<double>{10.0, 0.0, 9.99, 123.0});  // 4th value not read
  std::vector<double> v;
  MTCON::SETVALUES_ARRAY(v, e);
  EXPECT_EQ(v, (std::vector<double>{5.0, 5.0, 9.99}));
  // SET touches element 1 only and includes the bound; SETVALUES reads element 1.
  MTCON::SET(e, 10.0);
  MTCON::SETVALUES_ARRAY(v, e);
  EXPECT_EQ(v, (std::vector<double>{10.0, 5.0, 9.99}));
  double first = 0;
  MTCON::SETVALUES(first, e);
  EXPECT_EQ(first, 10.0);
}

// The C++ type of the argument must match the entry's kind exactly; nothing is converted, not even
// an integer to a real. The literal's form therefore matters: 1, 1.0 and 1.0f are three different
// kinds here.
TEST_F(ValueTypes, KindMismatchesStopTheRun) {
  TGENERAL_CONVAL r, i, l;
  MTCON::CONSTRUCT_SINGLE(r, "r", 1.0, "h", 1, 0.0, 2.0);
  MTCON::CONSTRUCT_SINGLE(i, "i", 1, "h");
  MTCON::CONSTRUCT_SINGLE(l, "l", true, "h");
  std::int32_t iv = 0;
  double rv = 0;
  bool lv = false;
  const std::function<void()> bad[] = {
      [&] { MTCON::SET(r, 1); },     // integer for a real entry
      [&] { MTCON::SET(i, 1.0); },   // real for an integer entry
      [&] { MTCON::SET(r, 1.0f); },  // 32-bit real: no intrinsic kind
      [&] { MTCON::SET(i, std::int64_t{1}); },
      [&] { MTCON::SET(l, 1); },
      [&] { MTCON::SETVALUES(iv, r); },  // integer target on a limited real
      [&] { MTCON::SETVALUES(lv, i); },
      [&] { MTCON::SETVALUES(rv, l); },
  };
  // Each call ends in the fatal exit, which the handler installed by SetUp turns into an
  // exception, so the loop can go on to the next case.
  for (std::size_t k = 0; k < std::size(bad); ++k)
    EXPECT_EQ(fatal_message(bad[k]), kMismatch) << "case " << k;
  MTCON::SETVALUES(rv, r);  // real target on a limited real entry
  EXPECT_EQ(rv, 1.0);
  MTCON::SET(l, false);
  MTCON::SETVALUES(lv, l);
  EXPECT_FALSE(lv);
}

// Each case breaks one construction rule, and the message tells which. Scalars and arrays have
// separate texts.
TEST_F(ValueTypes, ConstructionFailures) {
  TGENERAL_CONVAL e;
  struct Case {
    std::function<void()> f;
    const char* message;
  } cases[] = {
      {[&] { MTCON::CONSTRUCT_SINGLE(e, "x", 1.0, "h", 1, 0, 2); },
       "Limits are not the same type as defaultvalue in constructor_single"},
      {[&] { MTCON::CONSTRUCT_SINGLE(e, "x", true, "h", 1, false, true); },
       "Mismatch between AllCon%value limited type and assignment type"},
      {[&] { MTCON::CONSTRUCT_SINGLE(e, "x", 1.0f, "h"); }, kMismatch},
      {[&] {
         // The lengths agree, one default and one pair of limits, so only the kind of the limits
         // is wrong.
         MTCON::CONSTRUCT_ARRAY(e, "a", std::vector<double>{1.0}, "h", 1, std::vector<int>{0},
                                std::vector<int>{2});
       },
       "Limits are not the same type as defaultvalue in constructor_array"},
      {[&] {
         // The kinds agree, but two defaults need two minima and two maxima; a single limit is not
         // spread over the elements.
         MTCON::CONSTRUCT_ARRAY(e, "a", std::vector<int>{1, 2}, "h", 1, std::vector<int>{0},
                                std::vector<int>{5});
       },
       "Number of inputs in limits are not the same length as defaultvalue in constructor_array"},
      {[&] { MTCON::CONSTRUCT_ARRAY(e, "a", std::vector<bool>{true}, "h"); },
       "Mismatch between AllCon%value without limits type and assignment type for arrays"},
      {[&] {
         // Kind and length both agree here. It still fails because logical values have no limited
         // form.
         MTCON::CONSTRUCT_ARRAY(e, "a", std::vector<bool>{true}, "h", 1, std::vector<bool>{false},
                                std::vector<bool>{true});
       },
       "Mismatch between AllCon%value limited type and assignment type for arrays"},
  };
  for (const auto& c : cases) EXPECT_EQ(fatal_message(c.f), c.message);
}

TEST_F(ValueTypes, ArrayShapesAndRebuilding) {
  TGENERAL_CONVAL e;
  // isarray records how the entry was built, not its size, so it is true for zero elements and for
  // one.
  MTCON::CONSTRUCT_ARRAY(e, "empty", std::vector<int>{}, "h");
  EXPECT_TRUE(e.isarray);
  EXPECT_EQ(e.size(), 0);
  // Reading an empty array leaves the target as it was, so the 7 survives, and setting one does
  // nothing instead of stopping the run.
  std::vector<int> v{7};
  MTCON::SETVALUES_ARRAY(v, e);
  MTCON::SET_ARRAY(e, std::vector<int>{1});
  EXPECT_EQ(v, std::vector<int>{7});

  MTCON::CONSTRUCT_ARRAY(e, "one", std::vector<int>{3}, "h");
  EXPECT_TRUE(e.isarray);
  EXPECT_EQ(e.size(), 1);

  // Building again keeps only the second construction.
  MTCON::CONSTRUCT_SINGLE(e, "NameLongerThanTwentyFiveCharacters", 2.5, std::string(300, 'h'), 3, 0.0, 3.0);
  EXPECT_FALSE(e.isarray);
  // The name is cut at 25 characters and the help text at 256.
  EXPECT_EQ(e.name, "NameLongerThanTwentyFiveC");
  EXPECT_EQ(e.help.size(), 256u);
  MTCON::SET(e, 4.0);  // above the new maximum
  double r = 0;
  MTCON::SETVALUES(r, e);
  EXPECT_EQ(r, 2.5);
  // The entry held integers before it was rebuilt as a real, so an integer is now a mismatch.
  EXPECT_EQ(fatal_message([&] { MTCON::SET(e, 1); }), kMismatch);
}

using Registry = SettingsTest;

TEST_F(Registry, KindsLimitsGroupsAndNames) {
  int integers = 0, reals = 0, lim_int = 0, lim_real = 0;
  std::vector<int> arrays;
  // Groups are numbered from 1, so the extra element lets the group number serve as index; element
  // 0 stays unused.
  std::vector<int> per_group(MPARVELOINC::kNumGroups + 1, 0);
  std::set<std::string> names;
  auto lower = [](std::string s) {
    LOWCASE(s);
    return s;
  };
  // Seeding the set with the names in OldCon makes the duplicate check also catch a current name
  // that repeats one of them. Names are lowered because lookups ignore case.
  for (const auto& e : MPARVELOINC::OldCon) names.insert(lower(e.name));
  ASSERT_EQ(MPARVELOINC::AllCon.size(), 187u);
  for (int p = 1; p <= 187; ++p) {
    const auto& e = at(p);
    ASSERT_FALSE(e.value.empty()) << p;
    EXPECT_LE(e.name.size(), 25u);
    EXPECT_TRUE(names.insert(lower(e.name)).second) << "duplicate " << e.name;
    // This also guards the index into per_group on the next line.
    ASSERT_TRUE(e.group >= 1 && e.group <= 18) << p;
    ++per_group[e.group];
    if (e.isarray) arrays.push_back(p);
    const auto* el = e.value[0].get();
    // The limited types derive from the plain ones, so a limited entry is counted here and again
    // by the casts below. That is why 97 integers and 90 reals already make up all 187 entries,
    // with the 23 and 11 limited ones among them.
    if (auto* li = dynamic_cast<const MTCON::TLIMITED_INTEGER_PAR*>(el)) {
      ++lim_int;
      EXPECT_TRUE(li->min <= li->defaultvalue && li->defaultvalue <= li->max) << e.name;
    } else if (auto* lr = dynamic_cast<const MTCON::TLIMITED_REAL_PAR*>(el)) {
      ++lim_real;
      EXPECT_TRUE(lr->min <= lr->defaultvalue && lr->defaultvalue <= lr->max) << e.name;
    }
    if (dynamic_cast<const MTCON::TINTEGER_PAR*>(el)) ++integers;
    if (dynamic_cast<const MTCON::TREAL_PAR*>(el)) ++reals;
  }
  EXPECT_EQ(integers, 97);
  EXPECT_EQ(lim_int, 23);
  EXPECT_EQ(reals, 90);
  EXPECT_EQ(lim_real, 11);
  EXPECT_EQ(arrays, (std::vector<int>{107, 127, 128, 149}));
  // Entries per group, indexed by group number with an unused 0 in front; the numbers add up to
  // 187. A new entry changes its group's number here as well as the totals above.
  const int expected[] = {0, 4, 29, 6, 10, 8, 38, 11, 5, 14, 2, 12, 4, 13, 9, 5, 8, 8, 1};
  for (int g = 1; g <= 18; ++g) EXPECT_EQ(per_group[g], expected[g]) << MPARVELOINC::ConGroups[g - 1].name;
}

// A lookup ignores case and trailing blanks but not a leading blank, and it needs the whole name,
// so "NCPU" does not find NCPUs. Positions start at 1, which leaves 0 free to mean not found.
TEST_F(Registry, FixedPositionsAndNameLookups) {
  struct Case {
    const char* name;
    int pos;
  } cases[] = {{"NCPUs", 1},
               {"ncpus", 1},
               {"NCPUS   ", 1},
               {"bfgslinesearchtau", 149},
               {"3DAirResistivity", 173},
               {"dsigma/dtemp", 177},
               {"Sigma2ndSurf/Sigma1stSurf", 181},
               {"IRLSType", 186},
               {"ApproxCPAtrans", 187},
               {" NCPUs", 0},
               {"NCPUInner", 0},
               {"NCPU", 0}};
  for (const auto& c : cases) EXPECT_EQ(MPARVELOINC::AllConPosition(c.name), c.pos) << c.name;
  // The lookup returns the address of the registry's own entry, not of a copy, and null for an
  // unknown name.
  EXPECT_EQ(MPARVELOINC::AllConByName("maxeps"), &at(150));
  EXPECT_EQ(MPARVELOINC::AllConByName("nothing"), nullptr);
  // A few entries read by position elsewhere, with their defaults.
  EXPECT_EQ(real_at(MPARVELOINC::Pos::MinImagSigma), 1e-4);
  EXPECT_EQ(int_at(MPARVELOINC::Pos::DOINCM), 100);
  EXPECT_EQ(real_at(MPARVELOINC::Pos::AirResistivity3D), 1e7);
  EXPECT_EQ(real_at(MPARVELOINC::Pos::Sigma2ndSurf_Sigma1stSurf), 0.042);
  EXPECT_EQ(int_at(MPARVELOINC::Pos::Solver3DNStepsPrDecDeriv), 5);
  EXPECT_EQ(int_at(MPARVELOINC::Pos::Version), 21);
}

}  // namespace
