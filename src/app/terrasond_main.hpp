// The main program: command line, file discovery, run logs, thread set-up, the
// hand-over to the input and inversion drivers, the timing table and the banner.
//
// Command line (arguments after the program name):
//   none  the prompt "Enter input file name:" asks for the model file
//   1     the model file, or "version" / "help" (any case), or "-h" / "--help"
//         (the usage on the console)
//   2     the model file and either a mesh file (".msh") or the configuration file
//   3+    the model file, the configuration file and the mesh file
// Without a configuration file on the command line, "Terrasond.con" and then
// "parvelo.con" in the working directory are used, else a prompt asks for one.
//
// Exit status: 0 after a completed job (or "version", "help", the usage, a
// blank answer at a prompt); 1 when a start-up file is missing (the run still
// ends with the timing table and the banner) or when the error exit stops the
// run. A missing mesh or
// voxel project file ends through the error exit, with an ".err" beside the
// model file.
#pragma once

// Runs one job from the command line; returns the process exit status.
int terrasond_main(int argc, char** argv);
