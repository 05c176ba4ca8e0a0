// The model set as a coprocessor device would receive it: the counts and
// parameter vectors of the whole set and the descriptors of one device's block
// of models, every real value carried in single precision.
//
// No device exists on the machines this program runs on: each copy is kept in
// host memory under its device number, and nothing in the run reads it.
#pragma once

#include "model/mmodel.hpp"

namespace MMODELOFFLOAD {

// One device's copy. Mod.ID holds the descriptors of models FirstMod..LastMod
// only: element k is model FirstMod + k. NModels, NParT, ParPrior and StdPar
// describe the whole model set.
struct TDEVICEMOD {
  int FirstMod = 1;  // model number of Mod.ID[0] (1-based)
  MMODEL::TMOD Mod;
};

// Builds the copy of the model set MMODEL::Mod for models FirstMod..LastMod
// (1 <= FirstMod <= LastMod <= NModels) and keeps it as the copy of device
// `Device` (0-based, the calling thread's number in its device team), replacing
// an earlier one. Per descriptor: the fifteen leading integers (NLay ..
// LastSet), NExtra and per extra parameter the perturbation (through float),
// SkipAlt and SkipAng; every other field keeps its default. Reads Mod only, so
// device threads may call it at the same time.
void MMODELOFFLOADCOPYGLOBALS(int FirstMod, int LastMod, int Device);

// The copy of device `Device`; null when none was made. Not for use while
// device threads are copying.
const TDEVICEMOD* DEVICEMODEL(int Device);

// Tests only: forgets every device's copy.
void RESETDEVICEMODELS();

}  // namespace MMODELOFFLOAD
