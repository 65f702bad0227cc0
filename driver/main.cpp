// palvorn: compiles one master file list of a bulletin-board host's file
// areas. The run itself is RunPalvorn, so that tests can link everything
// but this file.
#include "driver/driver.h"
#include "platform/host.h"

int main(int argc, char** argv) { HostExit(RunPalvorn(argc, HostArguments(argc, argv))); }
