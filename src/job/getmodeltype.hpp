// Model-type code of a model, taken from the data sets that belong to it.
#pragma once

// ModelType = the model-type code of the first data set 1..NDS of Dat whose
// model number is ModelNumber and whose code is not 0. When there is none,
// ModelType = 0 and the run ends with "No data set associated with model #"
// (number in four columns) and the model file's name. Main thread.
void GETMODELTYPE(int ModelNumber, int& ModelType);
