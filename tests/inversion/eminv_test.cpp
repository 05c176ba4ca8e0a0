// The inversion driver on a toy forward d = a exp(-b t): one model of two
// parameters (a, b), one data set, no prior and no constraints.
#include "inversion/eminv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "inversion/jacobian_fixture.hpp"
#include "inversion/msaveoutput.hpp"
#include "model/meminv.hpp"

namespace {

namespace O = OrgConValues;

constexpr int kNData = 8;
constexpr double kTrueA = 40.0, kTrueB = 0.7;

double gate(int i) { return 0.25 * i; }  // abscissa of datum i (1-based)

// d_j = a exp(-b t_j) for the data of the model; a is the model's first
// parameter, b its second, t from column 1 of DataTable.
void exponential(std::span<double> Fwr, std::span<const double> x, int&, int, int, int, int, int, int&, bool,
                 bool, bool) {
  for (std::size_t j = 0; j < Fwr.size(); ++j)
    Fwr[j] = x[0] * std::exp(-x[1] * MEMINV::DataTable(static_cast<int>(j) + 1, 1));
}

struct Driver : Jacobian {
  void SetUp() override {
    Jacobian::SetUp();
    // Model type 5 of one layer: altitude (kind 3, unbounded) and resistivity.
    make_set({{5, 1}}, 0);
    mod_.ParPrior = {10.0, 2.0};
    mod_.ModelFile = (std::filesystem::temp_directory_path() / "toy.mod").string();
    add_data_set(kNData);
    mod_.ID[0].FirstSet = mod_.ID[0].LastSet = 1;
    MDATA::Dat.SetModel(1, 1) = 1;
    MDATA::Dat.SetModel(2, 1) = 5;
    work_arrays(2 * kNData);
    // Observed data with a +-3 % pattern around the true curve.
    for (int i = 1; i <= kNData; ++i) {
      MEMINV::DataTable(i, 1) = gate(i);
      MEMINV::DataTable(i, 2) = kTrueA * std::exp(-kTrueB * gate(i)) * (1.0 + 0.03 * ((i % 3) - 1));
      MEMINV::DataTable(i, 3) = 0.05;
    }
    O::LogData = O::LogModel = 0;
    O::MaxRes = 1e6;
  }
  void TearDown() override {
    O::Broyden = 0;
    O::NFullDeriv = 0;
    Jacobian::TearDown();
  }
};

TEST_F(Driver, BroydenUpdateInTheFirstIterationEndsTheRun) {
  NIte = 5;
  O::Broyden = 1;
  O::NFullDeriv = 0;
  O::RelNormChangeB = 0.01;
  EXPECT_EQ(fatal_message([] { EMINV(exponential); }),
            "You cannot use Broyden update in the first iteration. Check settings in Con-file.");
  // The first forward and the iteration-0 store happened before.
  ASSERT_EQ(MSAVEOUTPUT::MPar.last(), 0);
  EXPECT_DOUBLE_EQ(MSAVEOUTPUT::FData(1, 0), 10.0 * std::exp(-2.0 * gate(1)));
  const std::string log = log_text();
  EXPECT_NE(log.find("-> Iteration #  1\n"), std::string::npos) << log;
}

}  // namespace
