// Coprocessor offload: the split of the model set over the device threads of
// the forward response and the Jacobian.
//
// No coprocessor exists on the machines this program runs on: a device's copies
// of the model and data records are made in host memory (mmodeloffload.hpp,
// mdataoffload.hpp), where nothing reads them; the range split is what the
// callers use.
#pragma once

#include <cstdint>

#include "model/mtmodid.hpp"

namespace MOFFLOAD {

// Models FirstMod..LastMod (1-based, empty when LastMod < FirstMod).
struct TMODELRANGE {
  int FirstMod = 1;
  int LastMod = 0;
};

// The range of device thread ThreadNo (0-based) when NModelSet models are split
// over NDevices device threads. NDevices > NModelSet counts as NModelSet; below 2
// every thread gets 1..NModelSet. Otherwise thread k gets k·q + 1 .. (k + 1)·q,
// q = NModelSet / NDevices, the last one up to NModelSet; a thread number outside
// the team gets an empty range.
TMODELRANGE model_range(int NModelSet, int NDevices, int ThreadNo);

// Sum of NData over the data sets FirstSet..LastSet of a model (0 when none).
int model_data_count(const MTMODID::TMODIDEXTENDED& id);

// Free parameters of a model: all but those whose a-priori standard-deviation
// factor lies strictly between 0 and 0.00101 (0 and negative values, and
// parameters beyond the table of factors, are free).
int model_free_parameters(const MTMODID::TMODIDEXTENDED& id);

// The calling thread's share of the model set Mod for NXeonPhis device threads
// (setting NXeonPhis, reduced to at most the number of models): ThreadNo its
// number in its team (0-based), FirstMod..LastMod its models (model_range),
// FirstG..LastG its rows × columns of the Jacobian (data count × free
// parameters summed over the models before FirstMod, plus one; LastG = FirstG − 1
// + that sum over the range) and MaxNData the largest data count of a model in
// the range (−1 when the range is empty). Reads Mod and Dat only.
// With NXeonPhis above 0, the first call of each device number in the run
// keeps the line "Transfering data to Xeon Phi #" with the device, the range
// and its entry count for WRITETRANSFERLINES and makes the device's copies of
// the model set and of the range's data sets; later calls copy nothing.
void COPYTODEVICEANDGETMODELRANGE(int& FirstMod, int& LastMod, std::int64_t& FirstG, std::int64_t& LastG,
                                  int& MaxNData, int& ThreadNo);

// Writes the transfer lines kept since the last call, each on a line of its
// own and in device order, to `Unit`. The caller writes them after its own
// (partial) log line is complete, outside the device threads.
void WRITETRANSFERLINES(int Unit);

// Tests only: forgets which devices have their copies, and the copies.
void RESETDEVICECOPIES();

}  // namespace MOFFLOAD
