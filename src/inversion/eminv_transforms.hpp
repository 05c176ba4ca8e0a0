// Moving models and data between linear values and natural logarithms, the
// parameter bounds of the models, and the elevation reference of altitudes.
//
// Vectors are changed in place. A LogLin flag of 0 means the vector is inverted
// as natural logarithms; any other value means linear (LOGEXP leaves it alone).
// Callers pass the setting variables themselves (LogModel, LogData, LogDepth,
// LogNeg), so a change made here is the run's new setting. Called from serial
// driver code; LOGEXP opens parallel loops of its own.
#pragma once

#include <span>
#include <string>
#include <vector>

// Mode 0: linear -> log; Mode 1: log -> linear (exponential clamped to
// exp(+-300)); any other Mode ends the run. Nothing happens while LogLin != 0.
// In log direction a value 0 becomes ln(double(1e-20f)) and a negative value is
// handled by LogNeg:
//   0  its absolute value is taken; one warning line gives the share changed;
//   1  the run ends ("Can not take log to negative data. ...");
//   2  the vector stays linear, LogNeg becomes -1 (a request to switch the run
//      to linear data space), LogLin becomes 1 and one warning line is written;
//   other values: the vector is left unchanged.
// In voxel mode the whole job goes to the voxel engine's transform.
void LOGEXP(std::span<double> Vec, int& LogLin, int Mode, int& LogNeg);

// Clamps every parameter of every model of Mod (linear values, global order)
// into the bounds of its kind and writes one log line per bound applied (a
// value below a lower bound above the upper bound gets two). Legacy model types
// use the settings MinRes/MaxRes (MinVel/MaxVel, MinDens/MaxDens, MinPois/
// MaxPois for the surface-wave types 3 and 4) and MinThick/MaxThick; their extra
// parameters and the permittivities of type 7 are not bounded. Other types use
// their descriptor's limits and MinThick/MaxThick. NaN values pass silently. In
// voxel mode the voxel engine clamps instead.
//
// With `Moves`, the values moved are also counted per parameter kind (its label
// of the log lines and its bounds; a value moved twice counts once), in the
// order the kinds are first met; nothing is counted in voxel mode.
struct TBOUNDMOVES {
  struct Kind {
    std::string label;  // "Res.", "Thk.", or a descriptor short name
    double lo = 0.0;    // bounds (unit of the parameter)
    double hi = 0.0;
    int count = 0;  // values moved (-)
    int high = 0;   // of them, values moved to the upper bound (-)
  };
  std::vector<Kind> kinds;
  int total() const;
  // "-> WARNING: start model outside its bounds: 3 values of Res. moved into
  // 0.1 .. 50; ..." (one line for every kind), or "" when nothing moved.
  std::string summary() const;
  // "-> WARNING: trial model of iteration 2 held at its bounds: 2 values of
  // Thk. at the upper bound 500; ..." (one line for every kind and bound), or
  // "" when nothing moved.
  std::string held_summary(int Ite) const;
};
void CHECKPARBOUNDS(std::span<double> Model, TBOUNDMOVES* Moves = nullptr);

// The start model (linear values) moved into its bounds before its first
// forward: CHECKPARBOUNDS with its log lines, then the summary line of the
// moves on the console and, when it is another unit, on LogUnit. True when a
// value moved. Does nothing in voxel mode, where the voxel engine clamps.
bool clamp_start_model(std::span<double> Model);

// Elevation reference of transmitter altitudes: Mode 1 adds ZAboveBottom of
// each model to its first parameter, Mode 0 subtracts it, any other Mode does
// nothing. Only a first parameter of kind 3 (transmitter altitude) is shifted.
void ALTCONSTRAINTS(std::span<double> Model, int Mode);
