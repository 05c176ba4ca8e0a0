/*
 * Checks how CALCFIELDS chooses a forward method for each data set, which part of the forward
 * vector and which InitFlag the method gets, and how the run stops on input that can't be
 * computed. The tests build models with their data sets and pass detail::calcfields a callable in
 * place of the real methods; it notes the state at each call or throws. The fatal messages are
 * mostly provoked through the public CALCFIELDS with its real methods. Filter density, sheet flags
 * and the transient cache are global, so tests set them before a run and read them during or after
 * it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "forward/fem/source_state.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "job_fixture.hpp"

using namespace job_test;
using MCALCFIELDS::TMETHOD;
namespace detail = MCALCFIELDS::detail;

namespace {

TEST(MethodChoice, EveryRowOfTheDispatchTable) {
  struct Row {
    int dtype, stype;
    bool is2d;
    TMETHOD method;
  };
  // The 2D flag changes the method only for data types 3, 10 and 13. For type 3 in 2D the source
  // type is not looked at, so 99 passes; in 1D it decides, and 19 and 26, just outside 20 to 25,
  // have no method.
  const Row rows[] = {
      {1, 7, false, TMETHOD::CALCTEM},         {1, 7, true, TMETHOD::CALCTEM},
      {2, 1, false, TMETHOD::CALCFEM},         {3, 20, true, TMETHOD::CALCDCIP2D},
      {3, 99, true, TMETHOD::CALCDCIP2D},      {3, 20, false, TMETHOD::CALCDCP},
      {3, 23, false, TMETHOD::CALCDCP},        {3, 24, false, TMETHOD::CALCDCPSUB},
      {3, 25, false, TMETHOD::CALCDCPCYL},     {3, 19, false, TMETHOD::NotImplemented},
      {3, 26, false, TMETHOD::NotImplemented}, {4, 0, false, TMETHOD::CALCMTD},
      {6, 0, false, TMETHOD::CALCSWD},         {7, 0, true, TMETHOD::CALCHEM},
      {9, 72, false, TMETHOD::CALCTEMSHEETS},  {10, 20, true, TMETHOD::CALCDCIP2D},
      {10, 20, false, TMETHOD::CALCDCIP},      {12, 0, false, TMETHOD::CALCMRS},
      {13, 20, true, TMETHOD::CALCSIP2D},      {13, 20, false, TMETHOD::CALCSIP1D},
      {0, 1, false, TMETHOD::NotImplemented},  {5, 1, false, TMETHOD::NotImplemented},
      {8, 1, false, TMETHOD::NotImplemented},  {11, 1, false, TMETHOD::NotImplemented},
      {14, 1, true, TMETHOD::NotImplemented},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(MCALCFIELDS::choose_method(r.dtype, r.stype, r.is2d), r.method)
        << "DType " << r.dtype << " SType " << r.stype << " 2D " << r.is2d;
  }
  EXPECT_STREQ(MCALCFIELDS::method_name(TMETHOD::CALCDCPSUB), "CALCDCPSUB");
}

// Runs the dispatcher with a recorder instead of forward methods. A test fills rec and sizes fwr,
// calls run, then reads seen in call order; seen is not emptied by run, so a test with several
// runs clears it itself.
class CalcFieldsTest : public DispatcherTest {
 protected:
  Records rec;
  // Values copied at the moment of the call, because InitFlag and the filter density can change
  // before the next set.
  struct Seen {
    TMETHOD method;
    int iset, ndata, init;
    std::ptrdiff_t offset;  // of the set's part in Fwr
    int density;            // CSFilterDensity at the call
  };
  std::vector<Seen> seen;
  std::vector<double> fwr;

  // CALCFIELDS over a recorder that sets the InitFlag it is given to 7.
  void run(int mset, int first, int last, int init = 1, bool high = true, bool approx = false) {
    // The length of fwr is passed as the number of data, so fwr must have its size before run is
    // called.
    int ndata = static_cast<int>(fwr.size());
    int flag = init;
    caller_flag = &flag;
    detail::calcfields(fwr, rec.model, ndata, rec.mod.NParT, mset, first, last, -1, flag, high, approx, true,
                       [&](const detail::TMETHODCALL& c) {
                         // Each method gets a view into fwr and not a copy, so the pointer
                         // difference is the position of the set's first value.
                         seen.push_back({c.Method, c.iSet, c.NData, c.InitFlag, c.Fwr.data() - fwr.data(),
                                         CSFilterDensity()});
                         // Changed only after it was recorded. A later set that starts with 7 must
                         // therefore have received a flag that an earlier call wrote to.
                         c.InitFlag = 7;
                       });
    final_flag = flag;
    ndata_out = ndata;
  }
  int* caller_flag = nullptr;
  int final_flag = 0;
  int ndata_out = 0;
};

TEST_F(CalcFieldsTest, PacksSetsSkipsEmptyOnesAndGivesEachItsOwnInitFlag) {
  // The data counts 3, 0, 2, 2 and 1 are packed without gaps, which gives the offsets 0, 3, 5 and
  // 7 for the four sets computed. The vector is longer than the 8 values needed.
  rec.build({{{{2, 3}, {4, 0}, {1, 2, 7}, {13, 2, 20}, {2, 1}}}});
  fwr.assign(20, -1.0);
  run(1, 1, 5);
  ASSERT_EQ(seen.size(), 4u);  // the MT set without data is skipped
  const TMETHOD methods[] = {TMETHOD::CALCFEM, TMETHOD::CALCTEM, TMETHOD::CALCSIP1D, TMETHOD::CALCFEM};
  const int offsets[] = {0, 3, 5, 7};
  // The 7 written by the first FEM and the TEM call stays in their own copies, so the next sets
  // still start with 1. The SIP call writes through to the caller, and the last FEM set starts
  // from that.
  const int inits[] = {1, 1, 1, 7};  // the SIP method changed the caller's flag
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(seen[k].method, methods[k]);
    EXPECT_EQ(seen[k].offset, offsets[k]);
    EXPECT_EQ(seen[k].init, inits[k]) << k;
  }
  EXPECT_EQ(final_flag, 7);
  for (double v : fwr) EXPECT_EQ(v, -1.0);  // the recorder wrote nothing
  EXPECT_TRUE(rec.mod.ID[0].Model.attached);
  // Same address, so the attached model is a view of the caller's vector, which must outlive its
  // use.
  EXPECT_EQ(rec.mod.ID[0].Model.data, rec.model.data());
}

TEST_F(CalcFieldsTest, FilterDensityBeforeTransientAndInducedPolarisationSets) {
  // A DC/IP set between two transient ones: the density has to drop to 10 for it and return to the
  // transient value for the third set, so it is chosen per set and not once per run.
  rec.build({{{{1, 1, 7}, {10, 1, 20}, {1, 1, 7}}}});
  fwr.assign(3, 0.0);
  struct Case {
    bool high, approx;
    int tem;
  };
  for (const Case c :
       {Case{true, false, 20}, Case{false, true, 20}, Case{true, true, 20}, Case{false, false, 10}}) {
    seen.clear();
    // Zero is none of the expected densities, so a value left by the previous case can't make this
    // one pass.
    CSFilterDensity() = 0;
    run(1, 1, 3, 1, c.high, c.approx);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].density, c.tem);
    EXPECT_EQ(seen[1].density, 10);  // DC/IP: the low density
    EXPECT_EQ(seen[2].density, c.tem);
    EXPECT_EQ(CSFilterDensity(), c.tem);  // not restored
  }
}

TEST_F(CalcFieldsTest, SheetPrePassComputesEverySetAsThinSheetTransient) {
  rec.build({{{{2, 2}, {4, 1}}}});
  fwr.assign(3, 0.0);
  // In the pre-pass the usual choice by data type is overridden: the FEM and the MT set both go to
  // the thin-sheet method, and both count as transient for the filter density.
  MCALCFIELDS::SheetPrePass = true;
  CSFilterDensity() = 0;
  run(1, 1, 2);
  // Reset before the assertions, since a failing ASSERT leaves the test at once and would keep the
  // global flag set.
  MCALCFIELDS::SheetPrePass = false;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, TMETHOD::CALCTEMSHEETS);
  EXPECT_EQ(seen[1].method, TMETHOD::CALCTEMSHEETS);
  EXPECT_EQ(seen[1].density, 20);
}

TEST_F(CalcFieldsTest, SectionUploadsEveryModelAndHandsOverTheWholeVectors) {
  // Set 1 is DC/IP of a two-dimensional model; the second model's set has no data
  // but belongs to a section, so it is not skipped.
  rec.build({{{{10, 4, 20}}, 3, 12, true}, {{{10, 0, 20}}, 2, 12, true}});
  fwr.assign(4, 0.0);
  run(1, 1, 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, TMETHOD::CALCDCIP2D);
  EXPECT_EQ(seen[0].ndata, 4);
  EXPECT_EQ(ndata_out, 4);
  // Only model 1 was asked for, yet model 2 is attached too, because a section needs all its
  // models. Its part begins after the 3 parameters of model 1 and holds 2.
  EXPECT_EQ(rec.mod.ID[1].Model.data, rec.model.data() + 3);
  EXPECT_EQ(rec.mod.ID[1].Model.n, 2);
  seen.clear();
  run(2, 2, 2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, TMETHOD::CALCDCIP2D);
}

TEST_F(CalcFieldsTest, EmptyRangeUploadsAndCallsNothingLegacyTypeIsNotUploaded) {
  rec.build({{{{2, 2}}, 3, 11}, {{{2, 2}}, 3, 5}});
  fwr.assign(4, -1.0);
  // The last set lies before the first, so the loop over sets is empty, but the model is attached
  // all the same.
  run(1, 1, 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(rec.mod.ID[0].Model.attached);
  // Only the 3 parameters of the second model are passed on, with 3 as the parameter count, so the
  // vector starts at that model and not at model 1.
  std::vector<double> m2(rec.model.begin() + 3, rec.model.end());
  int n = 4, init = 1;
  detail::calcfields(fwr, m2, n, 3, 2, 2, 2, -1, init, true, false, true, fake_method);
  EXPECT_FALSE(rec.mod.ID[1].Model.attached);  // legacy type: not uploaded, still computed
  // The results start at fwr[0] although this is data set 2: offsets count from the first set of
  // the requested range. Its two data fill entries 0 and 1, and entry 2 keeps its -1.
  EXPECT_EQ(fwr[0], fake_value(TMETHOD::CALCFEM, 2, 0, m2));
  EXPECT_EQ(fwr[2], -1.0);
}

TEST_F(CalcFieldsTest, SharedTransientCacheForOneGeometryOfTheQualifyingSets) {
  // Model type 8 with a second qualifying set switches it on while the six
  // positions agree within 0.01 m; model type 6 needs RxType 8; others leave it off.
  struct Case {
    // stype2 is the source type of the second set, rx the receiver type of both, dz the shift in
    // metres of one position of the second set. A shift of 0.009 still counts as the same
    // geometry, 0.02 does not.
    int mtype, stype2, rx;
    double dz;
    bool on;
  } cases[] = {{8, 7, 3, 0.0, true}, {8, 7, 3, 0.009, true}, {8, 7, 3, 0.02, false}, {8, 12, 3, 0.0, false},
               {6, 1, 8, 0.0, true}, {6, 1, 3, 0.0, false},  {11, 7, 8, 0.0, false}};
  for (const Case& c : cases) {
    rec.build({{{{1, 1, 7}, {1, 1, c.stype2}}, 3, c.mtype}});
    MDATA::Dat.SetPar(20, 1) = MDATA::Dat.SetPar(20, 2) = c.rx;
    MDATA::Dat.SetPar(12, 2) = c.dz;
    bool during = false;
    int ndata = 2, flag = 1;
    fwr.assign(2, 0.0);
    // The cache is on only while the sets are computed, so its state has to be read inside the
    // method call; after the return it must be off again in every case.
    detail::calcfields(fwr, rec.model, ndata, rec.mod.NParT, 1, 1, 2, -1, flag, true, false, true,
                       [&](const detail::TMETHODCALL&) { during = SourceState().TEMRespCache.Active; });
    EXPECT_EQ(during, c.on) << c.mtype << " " << c.stype2 << " " << c.dz;
    EXPECT_FALSE(SourceState().TEMRespCache.Active);
  }
}

TEST_F(CalcFieldsTest, FatalMessages) {
  // Six models with one data set each, so set k belongs to model k and the calls below use the
  // same number for the model, the first and the last set.
  rec.build({{{{6, 1}}, 3, 3}, {{{2, 1}}}, {{{2, 1}}, 4, 99}, {{{5, 1}}}, {{{3, 1, 26}}}, {{{2, 2}}}});
  std::vector<double> f(2, 0.0), shortm(2, 1.0);
  int n = 2, init = 1;
  EXPECT_EQ(
      fatal_message([&] { MCALCFIELDS::CALCFIELDS(f, shortm, n, 2, 3, 3, 3, -1, init, true, false, true); }),
      "Error in UpLoading the model in the Mod%ID(MSet)%Model, MSet =     3 MType =  99. "
      "Fatal error in subroutine Calcfields");
  const std::string not_implemented =
      "Data type not implemented. Please report this problem. Fatal error in subroutine Calcfields";
  std::vector<double> m(3, 1.0);
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::CALCFIELDS(f, m, n, 3, 4, 4, 4, -1, init, true, false, true); }),
            not_implemented);
  // A DC source type that no method models writes nothing, so it must not pass.
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::CALCFIELDS(f, m, n, 3, 5, 5, 5, -1, init, true, false, true); }),
            not_implemented);
  // For this one-layer model the three values are velocity, density and Poisson's ratio, all 1.0.
  // The ratio breaks the limit of 0.5, and the method's own fatal message comes through without
  // the dispatcher's wording.
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::CALCFIELDS(f, m, n, 3, 1, 1, 1, -1, init, true, false, true); }),
            "Poissons ratio Greater than or equal to 0.5. Fatal ERROR in subroutine CalcSWD");
  // n still says 2, and set 6 has two data, but the vector holds one value. The message quotes the
  // real length, so the check does not rely on n.
  std::vector<double> one(1, 0.0);
  EXPECT_EQ(
      fatal_message([&] { MCALCFIELDS::CALCFIELDS(one, m, n, 3, 6, 6, 6, -1, init, true, false, true); }),
      "Forward vector of 1 values is too short for data set     6. Please report this problem. "
      "Fatal error in subroutine Calcfields");
  // An exception out of a method ends the run naming method and set; the fatal
  // exit's own passes unchanged.
  auto throwing = [&](auto thrown) {
    return fatal_message([&] {
      detail::calcfields(f, m, n, 3, 2, 2, 2, -1, init, true, false, true,
                         [&](const detail::TMETHODCALL&) { throw thrown; });
    });
  };
  EXPECT_EQ(throwing(std::length_error("vector too long")),
            "Forward routine CALCFEM failed on data set     2 (vector too long). Fatal error in subroutine "
            "Calcfields");
  EXPECT_EQ(throwing(MERROR::FatalError("own message", 1)), "own message");
  // Sheet responses that are not ready inside a parallel region: an initiation
  // there would rebuild what the other threads read.
  SheetModelling = true;
  MCALCFIELDS::SheetFreqRespReady = false;
  std::string inside;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    // An exception must not leave the OpenMP region, so it is caught here by the thread that
    // raised it. Only the master thread writes the string, and it is compared after the region has
    // ended.
    inside = fatal_message([&] {
      int n2 = 2, init2 = 1;
      MCALCFIELDS::CALCFIELDS(f, m, n2, 3, 2, 2, 2, -1, init2, true, false, true);
    });
  }
  EXPECT_EQ(inside, "Sheet responses of data set     2 are not ready. Please report this problem");
  SheetModelling = false;
}

}  // namespace
