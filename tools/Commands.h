#pragma once
// The one-call commands, discover and listen. Each returns the exit code;
// errors travel as exceptions to main, which prints them to standard error.

#include <iosfwd>

#include "ClientOptions.h"
#include "Discovery.h"

// --host/--port when given, else the first server that answers discovery.
ServerAddress LocateServer(const ClientOptions& options);

int RunDiscover(const ClientOptions& options, std::ostream& out);
int RunSingleCall(const ClientOptions& options, std::ostream& out);
int RunListen(const ClientOptions& options, std::ostream& out);
