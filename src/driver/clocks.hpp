// The clocks of the run: the wall clock of the timing table with its
// accumulators, and the coarse clock that seeds the noise generators. The
// processor-time stopwatch is MTICTOC (driver/mtictoc.hpp).
#pragma once

// Run start and the time accumulators of the closing table (wall-clock seconds).
// Each accumulator is added to by its owner, outside parallel regions.
struct TRUNTIMES {
  double Start = 0.0;         // wall clock at the start of the input phase (s); 0 before it
  double ForwardDeriv = 0.0;  // forward responses and Jacobians (s)
  double LinearSolves = 0.0;  // damped step solves (s)
  double Analysis = 0.0;      // posterior analysis (s)
  double InputOutput = 0.0;   // model, data and voxel input, result files (s)
  double VoxelInit = 0.0;     // voxel model-space set-up (s)
};

// Reset by the main program at the start of the run.
extern TRUNTIMES RunTimes;

// Wall clock (s) on the scale of RunTimes.
double RUNCLOCK();

// The clock in seconds in single-precision resolution (arbitrary origin), as a
// 32-bit millisecond count divided by its rate; used to seed noise generators.
double SECOND();
