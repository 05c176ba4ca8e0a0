// Entry of the damped Gauss-Newton inversion driver, as the run sequence calls it.
//
// This file holds only the entry; the inversion driver replaces its body with
// the first forward response, the forward-data output or the iterations, the
// analysis and the result files.
#pragma once

// Runs the whole job on Mod and Dat with the current settings (SolverType <= 99).
void EMINV();
