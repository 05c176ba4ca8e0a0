// The main program: command line, file discovery, run sequence and timing table.
#pragma once

// Runs one job from the command line; returns the process exit status.
int terrasond_main(int argc, char** argv);
