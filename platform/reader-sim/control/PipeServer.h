// The control pipe (Windows): lets another process of the same user drive the simulator with text
// commands, one command line in, one reply line out.
#pragma once

#include <cstddef>
#include <string>

namespace tolvexsim {

class Simulator;

// How many clients the pipe serves at once; one more is told so and let go.
constexpr int kPipeClients = 8;
// The longest command line the pipe takes, its "\n" not counted.
constexpr size_t kPipeLineLimit = 4096;

// Serves the pipe `name` on threads of its own, for the current user only. When another process
// holds the name already, says so on stderr and serves nothing.
void StartPipeServer(Simulator &simulator, const std::string &name);

} // namespace tolvexsim
