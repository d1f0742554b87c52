#pragma once
// Namespaces of the test program's own, so that a test can show a program
// needs nothing beyond this machine: a network that holds the loopback
// interface only, and a process table that lists only the test's processes
// (the program counts any other process named like it as a copy of itself).

#include <string>
#include <vector>

namespace demo {

// Moves the test program into new network, process and mount namespaces
// (through a user namespace of its own where it lacks the right), brings
// loopback up, mounts /proc afresh and an empty /tmp of its own. The process that calls it only waits
// and ends with the exit code of the one that returns here. Call it before
// the program starts any thread. Returns an empty text on success, else why
// the namespaces are not available: then nothing of them was entered and the
// program goes on in the namespaces it had.
std::string EnterPrivateNamespaces();

// The names of the network interfaces the process sees.
std::vector<std::string> NetworkInterfaces();

}  // namespace demo
