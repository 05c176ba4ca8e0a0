// Model-type code of a model, taken from the data sets that belong to it.
#include "job/getmodeltype.hpp"

#include <algorithm>
#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"

void GETMODELTYPE(int ModelNumber, int& ModelType) {
  const MDATA::TDAT& d = MDATA::Dat;
  // The column count of SetModel caps NDS, so the loop cannot read past the table.
  const int nsets = std::min(d.NDS, d.SetModel.extent(1));
  for (int i = 1; i <= nsets; ++i) {
    // A matching set with code 0 does not end the search; a later set of the same model can still
    // supply the code.
    if (d.SetModel(1, i) == ModelNumber && d.SetModel(2, i) != 0) {
      ModelType = d.SetModel(2, i);
      return;
    }
  }
  ModelType = 0;
  // The null test lets the message be built even when no model set exists.
  const std::string file = MMODEL::Mod != nullptr ? trimmed(MMODEL::Mod->ModelFile) : std::string();
  MERROR::FATALEXIT("No data set associated with model # " + ffmt::I(ModelNumber, 4) +
                    " Error in model file: " + file);
}
