// Entry of the limited-memory quasi-Newton inversion, as the run sequence calls it.
//
// This file holds only the entry; the quasi-Newton inversion replaces its body.
// Until then a run that selects it ends naming the routine (exit status 1).
#pragma once

namespace MBFGSINV {

// Runs the whole job as a limited-memory quasi-Newton inversion
// (SolverType >= 100; the line-search variant is SolverType - 100).
void BFGSINV();

}  // namespace MBFGSINV
