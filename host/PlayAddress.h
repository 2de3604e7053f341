#pragma once
// Where people on the network point their browsers: the browser client's
// address on this machine, for the start-up output.

#include <string>

// "http://<address>:<port>/play/", with the first IPv4 address of an
// interface that is up and not the loopback, or "localhost" when there is none.
std::string PlayAddress(unsigned httpPort);
