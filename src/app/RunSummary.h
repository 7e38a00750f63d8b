#pragma once
// What an unattended run leaves on the console when it ends: one line per port that ran
// (pass or fail, the failure code as the production log words it, the serial number) and
// where the logs are. Read after the message loop has ended; UI thread.
#include <cstdio>

// Prints the summary; returns the program's exit code: 0 when at least one port ran and
// every port passed, 1 otherwise.
int PrintRunSummary(std::FILE* out);
