// The control pipe (Windows): lets another process drive the simulator with text commands.
#pragma once

namespace tolvexsim {

class Simulator;

// Serves the pipe named by TOLVEX_SIM_PIPE (default \\.\pipe\TolvexSim) on a thread of its own:
// one client at a time, one reply line for each command line, until the client goes.
void StartPipeServer(Simulator &simulator);

} // namespace tolvexsim
