// Entry of the two-dimensional mesh reader, as the run sequence calls it.
//
// This file holds the least the run sequence needs (the log lines and the test
// that the file opens); the mesh reader replaces its body with the reading of
// the low- and high-resolution meshes and the checks against the data sets.
#pragma once

#include <string>

// Writes "Mesh file                   :" and "Configuration file          :"
// with the trimmed names to the run log and reads the ".msh" file; a file that
// cannot be opened stops the run ("Error opening file " + name).
void MESHREAD(const std::string& mesh_file);
