// Helpers shared by the two DOI variants.
#include "inversion/doi/pendepth_internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/orgconvalues.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"

namespace doi_detail {

void fail(std::string_view message, std::string_view tag) {
  // The tag is joined without a separator, which is why the tag constants begin with a blank.
  std::string text(message);
  text += tag;
  MERROR::FATALEXIT(text, 1);
}

void require_grid_layers(int N) {
  if (N < 3) fail("Number of layers for penetration depth calculations must be 3 or more", kTagNewThk);
}

void require_grid_depths() {
  using namespace OrgConValues;
  // Written as a negated comparison so that a NaN depth is refused as well.
  if (!(DOIDepthN > 0.0)) fail("DOIDepthN must be greater than 0", kTagNewThk);
  if (!(DOIDepth1 > 0.0)) fail("DOIDepth1 must be greater than 0", kTagNewThk);
}

// Keeps a full copy of StdPar, so the call may resize or overwrite the vector. The object holds a
// reference to Mod and must not outlive it.
TMODELSETSAVE::TMODELSETSAVE(MMODEL::TMOD& Mod) : mod_(Mod), std_(Mod.StdPar), npart_(Mod.NParT) {
  ids_.reserve(static_cast<std::size_t>(std::max(Mod.NModels, 0)));
  for (int m = 1; m <= Mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = Mod.ID[static_cast<std::size_t>(m - 1)];
    ids_.push_back({id.NLay, id.NPar, id.ParOffset});
  }
}

TMODELSETSAVE::~TMODELSETSAVE() {
  // Runs over the number of models saved, not over the current NModels, so Mod.ID must still have
  // at least that many entries.
  for (std::size_t m = 0; m < ids_.size(); ++m) {
    MTMODID::TMODIDEXTENDED& id = mod_.ID[m];
    id.NLay = ids_[m][0];
    id.NPar = ids_[m][1];
    id.ParOffset = ids_[m][2];
  }
  mod_.StdPar = std::move(std_);
  mod_.NParT = npart_;
}

int first_set(const MMODEL::TMOD& Mod, int m) {
  const int s = Mod.ID[static_cast<std::size_t>(m - 1)].FirstSet;
  // The inner max keeps the upper bound at 1 or more, as std::clamp requires. Without sets the
  // result 1 is no valid set number, so the two functions below test NDSAlloc before they use it.
  return std::clamp(s, 1, std::max(MDATA::Dat.NDSAlloc, 1));
}

int first_set_dtype(const MMODEL::TMOD& Mod, int m) {
  if (MDATA::Dat.NDSAlloc < 1) return 0;
  return MDATA::Dat.DataSet[static_cast<std::size_t>(first_set(Mod, m) - 1)].DType;
}

int first_set_model_type(const MMODEL::TMOD& Mod, int m) {
  if (MDATA::Dat.NDSAlloc < 1) return Mod.ID[static_cast<std::size_t>(m - 1)].ModType;
  return MDATA::Dat.SetModel(2, first_set(Mod, m));
}

int set1_dtype() { return MDATA::Dat.NDSAlloc >= 1 ? MDATA::Dat.DataSet[0].DType : 0; }

bool model1_is_2d(const MMODEL::TMOD& Mod) { return Mod.NModels >= 1 && Mod.ID[0].Is2D; }

int first_thickness(const MMODEL::TMOD& Mod, int m) {
  const MTMODID::TMODIDEXTENDED& id = Mod.ID[at(m)];
  // The type code comes from the model's first data set and falls back to the model's own code
  // only when no set is registered.
  return GETINDEX(id.ParOffset, id.NLay, first_set_model_type(Mod, m), 2, 0, m);
}

std::vector<double> boundaries(std::span<const double> t, int M) {
  std::vector<double> D(static_cast<std::size_t>(std::max(M - 1, 0)));
  double s = 0.0;
  // Thicknesses 2, 3, 5 with M = 4 give depths 2, 5, 10; M = 1 gives an empty vector.
  for (int k = 1; k <= M - 1; ++k) D[at(k)] = s += t[at(k)];
  return D;
}

namespace {

// F9.3 where the value leaves a blank before it; else the value with three
// decimals behind one blank, as wide as it needs (depths from 10 km on would
// touch the field before, and asterisks hide them from 100 km on).
std::string spaced_depth(double v) {
  const std::string f = ffmt::F(v, 9, 3);
  // 1234.5 becomes " 1234.500" and is kept, while 12345.678 fills all nine places and is rewritten
  // with a blank in front, ten characters in total. Non-finite values stay as the fixed field
  // prints them.
  if (f[0] == ' ' || !std::isfinite(v)) return f;
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.3f", v);
  return " " + std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
}

}  // namespace

std::string pair_line(double a, double b) { return "  " + spaced_depth(a) + spaced_depth(b); }

void append_block_head(std::vector<std::string>& out, int N, std::string_view title, double high,
                       double low) {
  using namespace OrgConValues;
  // Label lines and value lines alternate, and the title must name the same two thresholds that
  // are passed as high and low.
  out.insert(out.end(), {"Depth Of Investigation (DOI)", "  DOI # of Depths", ffmt::I(N, 5),
                         "  Depth1, DepthN", pair_line(DOIDepth1, DOIDepthN), std::string(title),
                         pair_line(high, low), "  Rel_High  Rel_Low", pair_line(DOIRelHigh, DOIRelLow)});
}

}  // namespace doi_detail
