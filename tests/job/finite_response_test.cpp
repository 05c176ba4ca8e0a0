// The finiteness guard: where a value that is not finite lies, named by data
// set, file, datum and model, and the fatal exit that names it.
#include "job/finite_response.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "job/job_fixture.hpp"

namespace {

using job_test::fatal_message;

// Values of both kinds are needed because the guard's message spells out which one it met.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The guard looks up the global data and model records to turn a bare index into a place. Over the
// zero-based rows the layout here is: 0 and 1 no set, 2 to 4 set 1, 5 and 6 set 2, 7 to 10 set 3.
struct FiniteGuard : ::testing::Test {
  job_test::Records rec;
  void SetUp() override {
    MERROR::install_throwing_handler();
    // Two positions of no set first; model 1 with sets of 3 and 2 data, model 2
    // with one set of 4 data (3 parameters each).
    rec.build({{{{MDATA::kDTypeFEM, 3}, {MDATA::kDTypeTEM, 2}}}, {{{MDATA::kDTypeMT, 4}}}}, 2);
    // The names end in blanks that the expected messages lack, so the message must trim them.
    for (int s = 1; s <= MDATA::Dat.NDS; ++s)
      MDATA::Dat.DataSet[std::size_t(s - 1)].DataFile = "set" + std::to_string(s) + ".dat  ";
  }
  // The handler, the data sets and the model pointer are globals that outlive the fixture.
  void TearDown() override {
    MERROR::set_test_handler(nullptr);
    MDATA::DEALLOCATETDAT(MDATA::Dat);
    MMODEL::Mod = nullptr;
  }
};

TEST_F(FiniteGuard, NamesTheSetTheDatumAndTheModelOfARow) {
  // Rows go in zero-based and come out one-based within their set: row 10 gives 10 - 7 + 1 = datum
  // 4 of set 3. Iteration -1 leaves out the iteration text, while 0 is still named.
  struct Case {
    double value;
    std::ptrdiff_t row;
    int ite;
    const char* text;
  } cases[] = {
      {kNaN, 2, -1, "NaN at datum 1 of data set 1 (file: set1.dat), model 1"},
      {kInf, 4, 0, "+Infinity at datum 3 of data set 1 (file: set1.dat), model 1, iteration 0"},
      {-kInf, 5, 7, "-Infinity at datum 1 of data set 2 (file: set2.dat), model 1, iteration 7"},
      {kNaN, 6, -1, "NaN at datum 2 of data set 2 (file: set2.dat), model 1"},
      {kNaN, 10, -1, "NaN at datum 4 of data set 3 (file: set3.dat), model 2"},
      {kNaN, 1, -1, "NaN at row 2 (no data set)"},
      {kNaN, 11, 3, "NaN at row 12 (no data set), iteration 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(MCALCFIELDS::nonfinite_place(c.value, c.row, c.ite), c.text);

  // Parameters are counted through the models, 3 each: index 5 gives 5 - 3 + 1 = parameter 3 of
  // model 2. Index 6 lies past the last model, so only its one-based number appears.
  struct ParCase {
    std::ptrdiff_t k;
    const char* text;
  } pars[] = {{0, "NaN at parameter 1 of model 1, iteration 2"},
              {3, "NaN at parameter 1 of model 2, iteration 2"},
              {5, "NaN at parameter 3 of model 2, iteration 2"},
              {6, "NaN at parameter 7, iteration 2"}};
  for (const ParCase& c : pars) EXPECT_EQ(MCALCFIELDS::nonfinite_parameter(kNaN, c.k, 2), c.text);
}

TEST_F(FiniteGuard, TheFirstValueThatIsNotFiniteEndsTheRun) {
  std::vector<double> fwr(std::size_t(rec.ndata_total), 1.0);
  EXPECT_EQ(MCALCFIELDS::first_nonfinite(fwr), -1);
  EXPECT_NO_THROW(MCALCFIELDS::check_finite_response(fwr, 0));
  EXPECT_NO_THROW(MCALCFIELDS::check_finite_model(rec.model, 0));
  // The later position holds a different kind of value, so both the index 7 and the text NaN show
  // that the lowest index wins.
  fwr[9] = kInf;
  fwr[7] = kNaN;
  EXPECT_EQ(MCALCFIELDS::first_nonfinite(fwr), 7);
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::check_finite_response(fwr, 4); }),
            "Forward response is not finite: NaN at datum 1 of data set 3 (file: set3.dat), model 2, "
            "iteration 4");
  rec.model[4] = -kInf;
  EXPECT_EQ(fatal_message([&] { MCALCFIELDS::check_finite_model(rec.model, -1); }),
            "Model is not finite: -Infinity at parameter 2 of model 2");
}

}  // namespace
