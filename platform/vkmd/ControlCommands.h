#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vkmd {

class Simulation;

// The commands of vkmd-ctl, run by the server for admin connections:
//   status | help
//   di SERIAL SLOT LINE low|high|rise|fall|pulse   (SLOT 0 = the crate controller's inputs)
//   drop SERIAL SLOT | stall SERIAL SLOT on|off | refuse on|off | module SERIAL SLOT ARGS...
// Every command but status and help changes the simulation and is accepted only from a loopback
// peer. Thread rule: loop thread only.
class ControlCommands
{
public:
    // serverInfo gives the status lines about the server process itself (listen address,
    // connections).
    ControlCommands(Simulation &sim, std::function<std::string()> serverInfo);

    // Returns 0 or a VKM_ERR_* code; reply is the text for the operator either way.
    int run(const std::vector<std::string> &args, bool fromLoopback, std::string &reply);

    static std::string usage();

private:
    Simulation &m_sim;
    std::function<std::string()> m_serverInfo;
};

} // namespace vkmd
