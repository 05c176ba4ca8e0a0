// The finiteness guard of forward responses: a datum that is NaN or infinite
// never reaches the inversion or a file as if it were a result.
#include "job/finite_response.hpp"

#include <algorithm>
#include <cmath>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

namespace MCALCFIELDS {

// The scan stops at the first hit, so a message names one place even when many values are bad. An
// empty span gives -1, which both checks below take as finite.
std::ptrdiff_t first_nonfinite(std::span<const double> v) {
  for (std::size_t k = 0; k < v.size(); ++k)
    if (!std::isfinite(v[k])) return static_cast<std::ptrdiff_t>(k);
  return -1;
}

TDATUMPLACE locate_datum(std::ptrdiff_t row) {
  const MDATA::TDAT& dat = MDATA::Dat;
  const std::ptrdiff_t datum = row + 1;  // 1-based row of the work arrays
  // The smaller of the two counts keeps the index s - 1 inside DataSet.
  const int nsets = std::min<int>(dat.NDSAlloc, static_cast<int>(dat.DataSet.size()));
  for (int s = 1; s <= nsets; ++s) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    // Empty sets are passed over before their range counts. With IDataFirst 11 and IDataLast 20,
    // row 12 is datum 13 of the work arrays and becomes datum 3 of its set.
    if (set.NData < 1 || datum < set.IDataFirst || datum > set.IDataLast) continue;
    TDATUMPLACE p;
    p.Set = s;
    p.Datum = static_cast<int>(datum - set.IDataFirst + 1);
    p.Model = dat.SetModel(1, s);
    p.File = trimmed(set.DataFile);
    return p;
  }
  return {};
}

std::string nonfinite_name(double v) {
  if (std::isnan(v)) return "NaN";
  // Only the sign is tested here, so v must already be known to be non-finite; a finite value
  // would be named an infinity too.
  return v > 0.0 ? "+Infinity" : "-Infinity";
}

std::string nonfinite_place(double v, std::ptrdiff_t row, int Ite) {
  const TDATUMPLACE p = locate_datum(row);
  std::string text = nonfinite_name(v);
  if (p.Set == 0) text += " at row " + std::to_string(row + 1) + " (no data set)";
  else
    text += " at datum " + std::to_string(p.Datum) + " of data set " + std::to_string(p.Set) +
            " (file: " + p.File + "), model " + std::to_string(p.Model);
  if (Ite >= 0) text += ", iteration " + std::to_string(Ite);
  return text;
}

void check_finite_response(std::span<const double> Fwr, int Ite) {
  const std::ptrdiff_t k = first_nonfinite(Fwr);
  if (k < 0) return;
  MERROR::FATALEXIT("Forward response is not finite: " +
                    nonfinite_place(Fwr[static_cast<std::size_t>(k)], k, Ite));
}

std::string nonfinite_parameter(double v, std::ptrdiff_t k, int Ite) {
  std::string text = nonfinite_name(v) + " at parameter ";
  const MMODEL::TMOD* mod = MMODEL::Mod;
  const std::ptrdiff_t p = k + 1;  // 1-based position in the vector
  int model = 0, index = 0;
  // In voxel mode, or without a model set, no model is searched and the message gives the position
  // in the whole vector.
  if (mod != nullptr && !MVOXELVARIABLES::VoxelMode)
    for (int m = 1; m <= std::min<int>(mod->NModels, static_cast<int>(mod->ID.size())); ++m) {
      const MTMODID::TMODIDEXTENDED& id = mod->ID[static_cast<std::size_t>(m - 1)];
      // ParOffset is the 1-based position of a model's first parameter, and the upper bound is
      // exclusive. With ParOffset 6 and NPar 5 the model holds positions 6 to 10, so k = 7 gives p
      // = 8 and index 3.
      if (p >= id.ParOffset && p < id.ParOffset + id.NPar) {
        model = m;
        index = static_cast<int>(p - id.ParOffset + 1);
        break;
      }
    }
  if (model > 0) text += std::to_string(index) + " of model " + std::to_string(model);
  else text += std::to_string(p);
  if (Ite >= 0) text += ", iteration " + std::to_string(Ite);
  return text;
}

void check_finite_model(std::span<const double> Par, int Ite) {
  const std::ptrdiff_t k = first_nonfinite(Par);
  if (k < 0) return;
  MERROR::FATALEXIT("Model is not finite: " + nonfinite_parameter(Par[static_cast<std::size_t>(k)], k, Ite));
}

}  // namespace MCALCFIELDS
