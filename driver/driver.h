// The program driver: the run from banner to completion message. The
// values it owns for the whole run are in run_values.h.
#pragma once

#include <string_view>

// The name rule for the output argument: at most 8 characters before the
// first '.', or in all when there is none.
bool IsValidListName(std::string_view argument);

// The whole run; returns the exit code of a completed run.
int RunPalvorn(int argc, char** argv);
