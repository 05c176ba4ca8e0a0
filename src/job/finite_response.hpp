// The finiteness guard of forward responses: a datum that is NaN or infinite
// never reaches the inversion or a file as if it were a result. The checks are
// one pass over the values after a forward response (nothing in the kernels).
//
// Rows are 0-based positions among all data (row k is datum k + 1 of the work
// arrays); messages give data sets, data and models with their 1-based numbers.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace MCALCFIELDS {

// Position of the first value of v that is NaN or infinite; -1 when all are finite.
std::ptrdiff_t first_nonfinite(std::span<const double> v);

// Where row `row` lies: its data set, the set's data file (trimmed), the
// datum's index in the set and the set's model. Set 0 when no data set holds
// the row (a depth-constraint row, or a row beyond the data).
struct TDATUMPLACE {
  int Set = 0;    // data set (1-based)
  int Datum = 0;  // index of the datum in its set (1-based)
  int Model = 0;  // model of the set (1-based)
  std::string File;
};
TDATUMPLACE locate_datum(std::ptrdiff_t row);

// "NaN", "+Infinity" or "-Infinity".
std::string nonfinite_name(double v);

// The place of a non-finite value `v` at row `row`: "NaN at datum 3 of data set
// 2 (file: <name>), model 1", and ", iteration 4" when Ite is 0 or more.
std::string nonfinite_place(double v, std::ptrdiff_t row, int Ite);

// Ends the run through the fatal exit when a value of Fwr (the forward response
// of the data rows) is not finite: "Forward response is not finite: <place>".
// Ite: the inversion's iteration, -1 for a run without one.
void check_finite_response(std::span<const double> Fwr, int Ite);

// The place of a non-finite parameter `v` at 0-based position `k` of the
// parameter vector of the model set: "NaN at parameter 2 of model 3", and ",
// iteration 4" when Ite is 0 or more (a position outside every model: "at
// parameter k" of the vector).
std::string nonfinite_parameter(double v, std::ptrdiff_t k, int Ite);

// Ends the run through the fatal exit when a parameter of Par (the parameter
// vector of the model set) is not finite: "Model is not finite: <place>".
void check_finite_model(std::span<const double> Par, int Ite);

}  // namespace MCALCFIELDS
