/*
 * Checks the forward response by putting fake methods with known values behind the real path. The
 * fixture lays out the global data and model records, sends them through
 * detail::one_dimensional_path with a chosen calc and sheets callback, and works out the same
 * values serially from the same records. Comparing the two shows whether threads, nesting or
 * devices change a result or touch a position outside the models' sets. The last two tests call
 * MCALCFIELDS::FORWARDRESP itself, for its hand-offs, fatal exits and timing line. Thread
 * settings, OrgConValues and SheetModelling are globals, so a test sets those it varies before the
 * call.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "driver/clocks.hpp"
#include "job_fixture.hpp"

using namespace job_test;
using MCALCFIELDS::TMETHOD;
namespace detail = MCALCFIELDS::detail;

namespace {

// Marks positions that no method wrote; a stray write shows up as a difference from this value.
constexpr double kUntouched = -12345.0;

class ForwardRespTest : public DispatcherTest {
 protected:
  Records rec;

  // A few hundred models of FEM, MT and TEM sets of 0..5 data, some without any
  // set, behind 3 positions of no set and before 2 sets of no model.
  void build_mixed(int nmodels) {
    std::vector<ModelSpec> models;
    for (int m = 1; m <= nmodels; ++m) {
      ModelSpec s;
      s.NPar = 1 + m % 4;
      // Model 7 gets no set. Model 2 gets 1 + 2 = 3 sets, the first with (6 + 0) % 6 = 0 data, so
      // both kinds of empty work occur in the mix.
      const int nsets = m % 7 == 0 ? 0 : 1 + m % 3;
      for (int j = 0; j < nsets; ++j) {
        const int dtypes[3] = {MDATA::kDTypeFEM, MDATA::kDTypeMT, MDATA::kDTypeTEM};
        s.Sets.push_back({dtypes[(m + j) % 3], (m * 3 + j) % 6, 7});
      }
      s.ModType = m % 5 == 0 ? 1 : 11;  // some legacy types, which are not uploaded
      models.push_back(s);
    }
    rec.build(models, 3, 2);
  }

  // The values the stand-in methods give every set of every model; positions of
  // no model keep kUntouched.
  std::vector<double> expected() const {
    // The 4 positions past the last datum must also come back unchanged, which catches writes
    // beyond the data.
    std::vector<double> f(static_cast<std::size_t>(rec.ndata_total) + 4, kUntouched);
    for (int m = 1; m <= rec.mod.NModels; ++m) {
      const auto& id = rec.mod.ID[static_cast<std::size_t>(m - 1)];
      // ParOffset, like IDataFirst and the set numbers, counts from 1, hence the subtraction
      // before indexing.
      const std::span<const double> p(rec.model.data() + id.ParOffset - 1, static_cast<std::size_t>(id.NPar));
      for (int i = id.FirstSet; i <= id.LastSet; ++i) {
        const auto& d = MDATA::Dat.DataSet[static_cast<std::size_t>(i - 1)];
        const TMETHOD meth = MCALCFIELDS::choose_method(d.DType, 7, false);
        for (int k = 0; k < d.NData; ++k)
          f[static_cast<std::size_t>(d.IDataFirst - 1 + k)] = fake_value(meth, i, k, p);
      }
    }
    return f;
  }

  template <class Calc, class Sheets>
  std::vector<double> run(Calc&& calc, Sheets&& sheets, bool approx = true) {
    // The size and the filling must match those of expected(), since the tests compare whole
    // vectors.
    std::vector<double> f(static_cast<std::size_t>(rec.ndata_total) + 4, kUntouched);
    detail::one_dimensional_path(f, rec.model, rec.mod.NParT, approx, calc, sheets);
    return f;
  }
  // These sets need no sheet responses, so a call of the sheets callback is itself a failure.
  std::vector<double> run_fake() {
    return run(fake_calcfields, [](int, int) { FAIL() << "no sheets in this set"; });
  }
};

TEST_F(ForwardRespTest, SameValuesOnAnyThreadsDevicesAndNesting) {
  build_mixed(300);
  const std::vector<double> want = expected();
  // At least 2 and at most 8 threads, so the widest case stays parallel on a single processor and
  // small on a large machine.
  const int all = std::max(2, omp_get_num_procs() > 8 ? 8 : omp_get_num_procs());
  struct Case {
    int threads;
    bool nested;
    int devices;
  };
  const Case cases[] = {{1, false, 0}, {4, false, 0},  {all, false, 0}, {4, false, 2},
                        {4, true, 2},  {all, true, 3}, {1, true, 3},    {all, false, 1}};
  for (const Case& c : cases) {
    test_support::set_threads(c.threads, c.nested, 2);
    OrgConValues::NXeonPhis = c.devices;
    const std::vector<double> got = run_fake();
    ASSERT_EQ(got.size(), want.size());
    // The comparison is exact: a value may not depend on which thread or device computed it, not
    // even in the last digit.
    for (std::size_t j = 0; j < got.size(); ++j)
      ASSERT_EQ(got[j], want[j]) << "position " << j + 1 << " threads " << c.threads << " nested " << c.nested
                                 << " devices " << c.devices;
    for (const auto& id : rec.mod.ID) ASSERT_FALSE(id.Model.attached);  // no view of a freed work vector
  }
}

TEST_F(ForwardRespTest, EachModelOnceWholeSetCallAndMrsOnOneThread) {
  build_mixed(40);
  test_support::set_threads(4, true, 2);
  OrgConValues::NXeonPhis = 3;
  // Indexed by the one-based model number, so slot 0 stays unused. The counters are atomic because
  // the callback may run on several threads at once.
  std::vector<std::atomic<int>> calls(41);
  auto counting = [&](std::span<double>, std::span<const double>, int& nd, int, int mset, int first, int last,
                      int pert, int& init, bool high, bool, bool freew) {
    EXPECT_EQ(first, rec.mod.ID[static_cast<std::size_t>(mset - 1)].FirstSet);
    EXPECT_EQ(last, rec.mod.ID[static_cast<std::size_t>(mset - 1)].LastSet);
    EXPECT_TRUE(pert == -1 && init == 1 && high && freew && nd >= 0);
    ++calls[static_cast<std::size_t>(mset)];
  };
  run(counting, [](int, int) {});
  // Models without sets, such as 7 and 14, are counted too: they also get their one call.
  for (int m = 1; m <= 40; ++m) EXPECT_EQ(calls[static_cast<std::size_t>(m)].load(), 1) << m;

  // With MRS data a device thread computes its models alone.
  rec.build({{{{12, 2}}}, {{{12, 3}}}, {{{2, 1}}}, {{{12, 1}}}});
  OrgConValues::NXeonPhis = 0;
  test_support::set_threads(4, false, 1);
  // Starts at 0, so the final value 1 shows both that the callback ran and that it never saw a
  // wider team.
  std::atomic<int> widest{0};
  auto team = [&](std::span<double>, std::span<const double>, int&, int, int, int, int, int, int&, bool, bool,
                  bool) { widest = std::max(widest.load(), omp_get_num_threads()); };
  run(team, [](int, int) {});
  EXPECT_EQ(widest.load(), 1);

  // A two-dimensional DC section: one call for all data, no timing line.
  rec.build({{{{3, 4, 20}}, 3, 12, true}, {{{3, 2, 20}}, 3, 12, true}});
  int n_calls = 0;
  auto section = [&](std::span<double> f, std::span<const double> m, int& nd, int, int mset, int first,
                     int last, int, int&, bool, bool, bool) {
    ++n_calls;
    // Both models go into the one call, made in the name of model 1 and set 1: nd is 4 + 2 = 6
    // data, m holds 2 * 3 parameters and f is 6 + 4 long.
    EXPECT_TRUE(mset == 1 && first == 1 && last == 1 && nd == 6 && m.size() == 6u && f.size() == 10u);
  };
  const double before = RunTimes.ForwardDeriv;
  const std::size_t log_length = log_text().size();
  run(section, [](int, int) {});
  EXPECT_EQ(n_calls, 1);
  EXPECT_GE(RunTimes.ForwardDeriv, before);
  EXPECT_EQ(log_text().size(), log_length);
  // Only the first set changes its type, and that is enough to bring the line back. The search
  // starts at the old log length, so earlier text cannot satisfy it.
  MDATA::Dat.DataSet[0].DType = MDATA::kDTypeSIP;  // SIP sections keep the line
  run(section, [](int, int) {});
  EXPECT_NE(log_text().find(" responses/s", log_length), std::string::npos);
}

TEST_F(ForwardRespTest, ThinSheetsAddTheirPrePassAndAreReadyBeforeAnyRegion) {
  build_mixed(30);
  test_support::set_threads(4, false, 1);
  // Starts from the sets' own values; the loop below adds the sheet part. A sum of two doubles is
  // the same in either order, so the exact comparison further down still holds.
  std::vector<double> want = expected();
  // Every value is the thin-sheet value of the pre-pass plus the set's own.
  for (int m = 1; m <= rec.mod.NModels; ++m) {
    const auto& id = rec.mod.ID[static_cast<std::size_t>(m - 1)];
    const std::span<const double> p(rec.model.data() + id.ParOffset - 1, static_cast<std::size_t>(id.NPar));
    for (int i = id.FirstSet; i <= id.LastSet; ++i) {
      const auto& d = MDATA::Dat.DataSet[static_cast<std::size_t>(i - 1)];
      for (int k = 0; k < d.NData; ++k)
        want[static_cast<std::size_t>(d.IDataFirst - 1 + k)] += fake_value(TMETHOD::CALCTEMSHEETS, i, k, p);
    }
  }
  SheetModelling = true;
  int ready_calls = 0, first = 0, last = 0;
  // Level 0 means the call comes from outside any parallel region, which is also why plain
  // integers suffice for the counts.
  auto sheets = [&](int f, int l) {
    EXPECT_EQ(omp_get_level(), 0);
    ++ready_calls;
    first = f;
    last = l;
  };
  // CALCFIELDS finds the sheet responses ready (no sheet method exists here).
  auto ready_calcfields = [](std::span<double> f, std::span<const double> m, int& nd, int np, int mset,
                             int first_set, int last_set, int pert, int& init, bool high, bool approx,
                             bool freew) {
    // The models are uploaded before the sets are dispatched, because the fake methods take their
    // parameters from the model.
    detail::upload_models(m, mset);
    detail::dispatch_sets(f, m, nd, np, first_set, last_set, pert, init, high, approx, freew, fake_method);
  };
  std::vector<double> got(want.size(), kUntouched);
  detail::one_dimensional_path(got, rec.model, rec.mod.NParT, true, ready_calcfields, sheets);
  EXPECT_EQ(got, want);
  EXPECT_EQ(ready_calls, 1);
  EXPECT_EQ(first, 1);
  // The range ends at the last set of the last model; the 2 sets of no model behind it are left
  // out.
  EXPECT_EQ(last, rec.mod.ID.back().LastSet);
  // The pre-pass flag is global and must be down again afterwards, or a later call would still be
  // taken for the pre-pass.
  EXPECT_FALSE(MCALCFIELDS::SheetPrePass);

  // A set of data type 9 without sheet modelling: ready before the regions too.
  SheetModelling = false;
  MDATA::Dat.DataSet[1].DType = MDATA::kDTypeSheetTEM;
  ready_calls = 0;
  run(ready_calcfields, sheets);
  EXPECT_EQ(ready_calls, 1);
}

TEST_F(ForwardRespTest, HandOffsAndTheMissingMethodsEndTheRun) {
  rec.build({{{{7, 2}}, 3, 2, true}});
  std::vector<double> f(2, kUntouched);
  int aux = 1;
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::FORWARDRESP(f, rec.model, 2, 3, aux, false); }),
            "The two-dimensional HEM forward response is not available in this run.");

  MVOXELVARIABLES::VoxelMode = true;
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::FORWARDRESP(f, rec.model, 2, 3, aux, true); }),
            "Voxel routine MVOXELFORWARDRESP is not available in this run.");
  // Static, so that the hook below can count without a capture; it is set to 0 separately because
  // a static keeps its value when the test is repeated.
  static int voxel_calls;
  voxel_calls = 0;
  VoxelHooks.MVOXELFORWARDRESP = [](std::span<double> fw, std::span<const double>, int ndt, int np, int& a,
                                    bool approx) {
    ++voxel_calls;
    EXPECT_TRUE(fw.size() == 2u && ndt == 2 && np == 3 && a == 1 && approx);
    // The hook sees the caller's 1 and writes 5 back, which shows that aux is passed through by
    // reference.
    a = 5;
  };
  const double before = RunTimes.ForwardDeriv;
  const std::size_t log_length = log_text().size();
  MCALCFIELDS::FORWARDRESP(f, rec.model, 2, 3, aux, true);
  EXPECT_EQ(voxel_calls, 1);
  EXPECT_EQ(aux, 5);
  // Exact equality: at this level the voxel call adds nothing to the forward clock.
  EXPECT_EQ(RunTimes.ForwardDeriv, before);
  EXPECT_EQ(log_text().size(), log_length);  // no timing line at this level
  MVOXELVARIABLES::VoxelMode = false;
}

TEST_F(ForwardRespTest, RealPathOverSetsWithoutDataAndTheTimingLine) {
  // Sets without data and models without sets reach no method: the whole path
  // runs and writes nothing but the timing line.
  rec.build({{{{2, 0}, {4, 0}}}, {{}}, {{{1, 0, 7}}}}, 2);
  std::vector<double> f(3, kUntouched);
  int aux = 0;
  test_support::set_threads(4, false, 1);
  MCALCFIELDS::FORWARDRESP(f, rec.model, 2, rec.mod.NParT, aux, false);
  EXPECT_EQ(f, std::vector<double>(3, kUntouched));
  // One record (A,F8.2,A,F8.2,A): the two numbers in their eight columns (a rate
  // too large for them, as a fast machine gives, fills them with stars).
  auto one_timing_line = [](const std::string& t) {
    // The fixed parts fix the columns: 21 characters of text, 8 for the time, 10 of text, 8 for
    // the rate and 13 at the end make 60. The point of an F8.2 number is its sixth character,
    // hence positions 21 + 5 = 26 and 39 + 5 = 44.
    return t.size() == 60 && t.rfind(" - computation time: ", 0) == 0 && t.substr(29, 10) == " s; rate: " &&
           t.substr(47) == " responses/s\n" && t[26] == '.' &&
           (t[44] == '.' || t.substr(39, 8) == "Infinity" || t.substr(39, 8) == "********");
  };
  EXPECT_TRUE(one_timing_line(log_text())) << log_text();

  OrgConValues::MCMCType = 1;
  MCALCFIELDS::FORWARDRESP(f, rec.model, 2, rec.mod.NParT, aux, false);
  // The check takes the whole log at exactly 60 characters, so a second line would fail it.
  EXPECT_TRUE(one_timing_line(log_text()));  // still the one line

  // The rate is data over seconds: 3 / 0 prints Infinity, 5 / 2 prints 2.50, and 200 / 1e-6 =
  // 200000000.00 needs 12 columns, so its 8 fill with stars.
  detail::write_timing_line(0.0, 3);
  detail::write_timing_line(2.0, 5);
  detail::write_timing_line(1e-6, 200);
  const std::string text = log_text();
  EXPECT_NE(text.find(" - computation time:     0.00 s; rate: Infinity responses/s\n"), std::string::npos);
  EXPECT_NE(text.find(" - computation time:     2.00 s; rate:     2.50 responses/s\n"), std::string::npos);
  EXPECT_NE(text.find(" - computation time:     0.00 s; rate: ******** responses/s\n"), std::string::npos);
}

}  // namespace
