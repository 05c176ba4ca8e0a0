// Run-wide flags that lower areas read and higher areas set. Each is false (0)
// at the start of the run.
#pragma once

// The run models thin sheets; set by the input driver when a data-set line
// carries a model-type code 1001..1099.
extern bool SheetModelling;

// While true the sparse sum and product take their dense paths and the solver
// selection chooses the dense solver; set when magnetic resonance data are
// present and by the damped step solver.
extern bool UseDenseAlgebra;

// A model of model type 12 (the two-dimensional DC/IP section on a mesh) is present; raised
// by the model-type checks of the input. The damped step solver then takes
// dense algebra.
extern bool ModelType12Present;

// The number of iterations of the run, read by the model reader; its meaning
// belongs to the inversion driver.
extern int NIte;

// Set by the model reader when NIte is 9999: the damped step solver then writes
// its per-iteration solver files.
extern bool SolverFileOutput;

namespace MVOXELVARIABLES {

// True when the model file is a voxel project file (".vox" or ".voo",
// case-sensitive); set by the main program.
extern bool VoxelMode;

}  // namespace MVOXELVARIABLES
