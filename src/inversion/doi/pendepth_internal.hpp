// Helpers shared by the two DOI variants: the saved model-set fields, the
// first data set of a model, the fatal exit with the routines' tags and the
// lines of the result-file block.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/mmodel.hpp"

namespace doi_detail {

inline constexpr std::string_view kTagNewThk = " Error in subroutine PenDepthNewThick";
inline constexpr std::string_view kTagNewRes = " Error in subroutine PenDepthNewRes";

// Zero-based index of the 1-based position k.
inline std::size_t at(int k) { return static_cast<std::size_t>(k - 1); }

// Ends the run with message + tag at level 1.
[[noreturn]] void fail(std::string_view message, std::string_view tag);
// Ends the run (tag of the grid routine) when the DOI grid has fewer than 3 layers.
void require_grid_layers(int N);
// Ends the run (tag of the grid routine) unless DOIDepthN and DOIDepth1 are
// positive: without them the grid's layers are empty or its search never ends.
void require_grid_depths();

// The fields of Mod that a DOI call rewrites (per model the number of layers,
// parameter count and first position; the prior-STD vector; the total
// parameter count), saved on construction and put back on destruction, so that
// the caller sees the model set unchanged however the call ends.
class TMODELSETSAVE {
 public:
  explicit TMODELSETSAVE(MMODEL::TMOD& Mod);
  ~TMODELSETSAVE();
  TMODELSETSAVE(const TMODELSETSAVE&) = delete;
  TMODELSETSAVE& operator=(const TMODELSETSAVE&) = delete;

 private:
  MMODEL::TMOD& mod_;
  std::vector<std::array<int, 3>> ids_;  // NLay, NPar, ParOffset per model
  std::vector<double> std_;
  int npart_ = 0;
};

// Data-set number of the first data set of model m (1-based), clamped to the
// registered sets (1 when there are none).
int first_set(const MMODEL::TMOD& Mod, int m);
// Data type of the first data set of model m; 0 when no set is registered.
int first_set_dtype(const MMODEL::TMOD& Mod, int m);
// Model-type code recorded with the first data set of model m (the model's own
// code when no set is registered).
int first_set_model_type(const MMODEL::TMOD& Mod, int m);

// Data type of data set 1 (0 without data sets) and whether model 1 is
// two-dimensional (false without models).
int set1_dtype();
bool model1_is_2d(const MMODEL::TMOD& Mod);

// Global position (1-based) of the first thickness of model m of Mod.
int first_thickness(const MMODEL::TMOD& Mod, int m);
// Boundary depths D(1 .. M - 1) of thicknesses t(1 .. M - 1) (m): running sums.
std::vector<double> boundaries(std::span<const double> t, int M);

// Two depths (m) as blank 2, fix 9.3, fix 9.3.
std::string pair_line(double a, double b);
// Appends the head of the DOI block for N depths: the grid bounds, the two
// thresholds of the variant under their title (e.g. "  Abs_High  Abs_Low") and
// the relative thresholds.
void append_block_head(std::vector<std::string>& out, int N, std::string_view title, double high, double low);

}  // namespace doi_detail
