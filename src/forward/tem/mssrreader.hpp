// Reader of the measured system responses of a run: the ".ssr" file beside the
// model file (same directory and base name).
//
// Layout: line 1 a title; line 2 the number of responses NSR; then per response
// three lines: the pulse line (nPulses; when nPulses ≥ 2 followed by the pulse
// period in s and nPulses sign factors), the sample times (s) and the sample
// values. A times line holds as many samples as it has numbers before its first
// item that is not one; its values line must give as many. Numbers are in free
// format (blanks or commas between them); lines may be of any length.
#pragma once

namespace MSSRREADER {

// Reads the ".ssr" file of Mod->ModelFile into responses 1..NSR of the
// system-response table and sets Dat.NSysResp = NSR, writing one log line. No
// file: Dat.NSysResp = 0 and the table is left as it is, nothing written.
// Fatal (message, " SSR file: " and the file name): the file cannot be opened,
// a line is missing or does not start with what it must, NSR is negative, a
// values line gives another number of values than its times line.
void READSSRFILE();

}  // namespace MSSRREADER
