#pragma once

#include <string>
#include <vector>

namespace vkmd {

class Simulation;
class StatusFacts;

// What the server process says of itself in a status: listen address, connections, memory held
// for clients.
class ServerInfo
{
public:
    virtual ~ServerInfo() = default;
    virtual std::string infoText() const = 0;
    // The same as facts, under "server".
    virtual void infoFacts(StatusFacts &server) const = 0;
};

// The commands of vkmd-ctl, run by the server for admin connections:
//   status [--format=text|kv] | help
//   di SERIAL SLOT LINE low|high|rise|fall|pulse   (SLOT 0 = the crate controller's inputs)
//   drop SERIAL SLOT | stall SERIAL SLOT on|off | refuse on|off | module SERIAL SLOT ARGS...
// Every command but status and help changes the simulation and is accepted only from a loopback
// peer. Thread rule: loop thread only.
class ControlCommands
{
public:
    ControlCommands(Simulation &sim, const ServerInfo &serverInfo);

    // Returns 0 or a VKM_ERR_* code; reply is the text for the operator either way.
    int run(const std::vector<std::string> &args, bool fromLoopback, std::string &reply);

    static std::string usage();

private:
    std::string status(const std::vector<std::string> &args, int &code) const;

    Simulation &m_sim;
    const ServerInfo &m_serverInfo;
};

} // namespace vkmd
