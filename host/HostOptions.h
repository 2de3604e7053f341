#pragma once
// The command line of pelm-server.

#include <optional>
#include <string>

#include "PelmHost.h"

struct TCommandLine {
  THostOptions host;
  bool headless = false;
};

// Looks at the raw arguments before the application object exists: runs
// that must not need a display (--headless, --help, --version) are put on
// Qt's offscreen platform.
void ChoosePlatform(int argc, char** argv);

// Parses the options of the running application. --help and --version print
// and end the process; a bad value prints the error and ends it with code 2.
TCommandLine ParseCommandLine();
