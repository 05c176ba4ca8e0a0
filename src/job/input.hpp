// Entry of the model and data-set input, as the run sequence calls it.
//
// This file holds the least the run sequence needs (the check of the model file
// type); the model input replaces its body with the reading of the model file,
// its data files and the bias file.
#pragma once

// Reads the model file named by Mod->ModelFile (".mod" or ".mo2") and
// the files it lists; any other extension stops the run at level 1 with "Wrong
// type of model file, only *.mod or *.mo2files are supported.". Adds its
// wall-clock time to RunTimes.InputOutput.
void INPUT();
