// The simulator's text commands, the same whether they come from TolvexSimControl, from the
// reader's command channel as "sim <command>", or through the control pipe.
#pragma once

#include <string>
#include <string_view>

namespace tolvexsim {

class Simulator;

struct ControlReply
{
    bool carriedOut;
    std::string text; // "OK..." or "ERROR: ..."
};

// Parses and checks the whole command first, so a rejected one changes nothing.
ControlReply RunControlCommand(Simulator &simulator, std::string_view command);

// Runs commands separated by ";" in order, skipping blank ones, as the library starts. A rejected
// command is reported on stderr and does not stop the rest: the library starts all the same.
void RunStartupCommands(Simulator &simulator, std::string_view commands);

// Whether a reader command is addressed to the simulator ("sim", then its command).
bool IsSimulatorCommand(std::string_view readerCommand);
std::string_view SimulatorCommandText(std::string_view readerCommand);

// The reader command as the journal keeps it: a key given to the simulator is left out.
std::string WithoutSecrets(std::string_view readerCommand);

} // namespace tolvexsim
