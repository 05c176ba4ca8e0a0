// The posterior model covariance of the last analysis step (the coupled, then
// the uncoupled analysis): a real sparse container of NPar x NPar in the global
// parameter order, written by the model analysis and read entry by entry by
// its readers (0-based rows and columns, as every container).
#pragma once

#include "sparse/msmat.hpp"

extern MSMAT::TSPARSEMATCONTAINER spMCov;
