/*
 * Turns a vkmd-ctl argument list into an action on the simulation and gives back a reply text with
 * 0 or a VKM_ERR_* code. run answers help first, then requires a loopback peer, brings the
 * simulation up to date and dispatches on the first word. status reads facts from the Simulation
 * and the ServerInfo. refuse switches new opens, and every other command first resolves a crate by
 * serial and a slot number before acting on them. The file-local parsers reject malformed words,
 * so each of these failures returns VKM_ERR_INVALID_PARAM with a usage line, and each change that
 * succeeds is also written to the server log.
 */
#include "platform/vkmd/ControlCommands.h"

#include "platform/vkmapi/vkmapi.h"
#include "platform/vkmd/ClientLink.h"
#include "platform/vkmd/ServerLog.h"
#include "platform/vkmd/SimCrate.h"
#include "platform/vkmd/SimSlot.h"
#include "platform/vkmd/Simulation.h"
#include "platform/vkmd/StatusFacts.h"

#include <cstdlib>

namespace vkmd {

namespace {
// Accepts only a decimal number in [min, VKM_SLOT_COUNT] with nothing after it: "3x" leaves end on
// 'x' and fails, and "0" passes with min 0 but fails with min 1. The empty check is needed because
// strtol of "" gives 0 with end already on '\0'. The same bound also applies to LINE numbers of
// di.
bool parseSlot(const std::string &text, int min, int &slot)
{
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < min || v > VKM_SLOT_COUNT)
        return false;
    slot = int(v);
    return true;
}

// Case-sensitive: "ON" or "2" returns false and leaves on unchanged.
bool parseOnOff(const std::string &text, bool &on)
{
    if (text == "on" || text == "1") {
        on = true;
        return true;
    }
    if (text == "off" || text == "0") {
        on = false;
        return true;
    }
    return false;
}

// A linear search of the table with exact, case-sensitive matches; "0" and "1" are aliases of low
// and high, and on no match action is left unchanged.
bool parseAction(const std::string &text, DigitalInputAction &action)
{
    static const struct
    {
        const char *name;
        DigitalInputAction action;
    } names[] = {{"low", DigitalInputAction::Low},    {"0", DigitalInputAction::Low},
                 {"high", DigitalInputAction::High},  {"1", DigitalInputAction::High},
                 {"rise", DigitalInputAction::Rise},  {"fall", DigitalInputAction::Fall},
                 {"pulse", DigitalInputAction::Pulse}};
    for (const auto &n : names) {
        if (text == n.name) {
            action = n.action;
            return true;
        }
    }
    return false;
}
} // namespace

ControlCommands::ControlCommands(Simulation &sim, const ServerInfo &serverInfo)
    : m_sim(sim)
    , m_serverInfo(serverInfo)
{}

std::string ControlCommands::usage()
{
    return "commands:\n"
           "  status [--format=text|kv]               server, crates and modules; kv: one\n"
           "                                          key=value line a fact, for scripts\n"
           "  di SERIAL SLOT LINE low|high|rise|fall|pulse\n"
           "                                          digital input of a module (SLOT 0: the\n"
           "                                          crate controller's inputs)\n"
           "  drop SERIAL SLOT                        close the client's module channel\n"
           "  stall SERIAL SLOT on|off                stop or resume the module's intake\n"
           "  refuse on|off                           refuse new crate and module opens\n"
           "  module SERIAL SLOT ARGS...              command of the module simulation";
}

int ControlCommands::run(const std::vector<std::string> &args, bool fromLoopback,
                         std::string &reply)
{
    // Answered before the loopback check, so any peer gets the usage text; an empty list still
    // returns an error code with it, while "help" returns 0.
    if (args.empty() || args[0] == "help") {
        reply = usage();
        return args.empty() ? VKM_ERR_INVALID_PARAM : 0;
    }
    // Status names every client and what it holds: like every other command it is for the
    // server's own computer only.
    if (!fromLoopback) {
        reply = "vkmd-ctl commands are accepted only from the server's own computer";
        return VKM_ERR_PERMISSION;
    }
    // What the modules show and what a command changes starts from now.
    m_sim.catchUp();
    const std::string &cmd = args[0];
    if (cmd == "status") {
        int code = 0;
        reply = status(args, code);
        return code;
    }
    // Unknown words are turned away here, before any argument parsing, so the reply can carry the
    // full usage text.
    if (cmd != "di" && cmd != "drop" && cmd != "stall" && cmd != "refuse" && cmd != "module") {
        reply = "unknown command \"" + cmd + "\"\n" + usage();
        return VKM_ERR_INVALID_PARAM;
    }
    if (cmd == "refuse") {
        bool on = false;
        if (args.size() != 2 || !parseOnOff(args[1], on)) {
            reply = "usage: refuse on|off";
            return VKM_ERR_INVALID_PARAM;
        }
        m_sim.setRefuseOpens(on);
        reply = on ? "new crate and module opens are refused" : "opens are accepted";
        ServerLog::write(LogLevel::Info, "control: " + reply);
        return 0;
    }

    // The rest names a crate and a slot.
    const int minSlot = cmd == "di" ? 0 : 1;
    int slotNo = 0;
    // The slot is checked before the crate is looked up, so a malformed slot gets the usage reply
    // even when the serial names no crate. Only di takes slot 0.
    if (args.size() < 3 || !parseSlot(args[2], minSlot, slotNo)) {
        reply = "usage: " + cmd + " SERIAL SLOT ...";
        return VKM_ERR_INVALID_PARAM;
    }
    SimCrate *crate = m_sim.crate(args[1]);
    if (!crate) {
        reply = "no crate " + args[1];
        return VKM_ERR_CRATE_NOT_FOUND;
    }
    // Slot 0 can only come from di and leaves slot null, so the crate itself takes the input; a
    // slot above 0 must hold a module.
    SimSlot *slot = slotNo > 0 ? crate->slot(slotNo) : nullptr;
    if (slotNo > 0 && !slot) {
        reply = "no module in slot " + args[2] + " of crate " + args[1];
        return VKM_ERR_NO_MODULE;
    }
    // Echoes the operator's own words, so a slot typed as "04" stays "04" in the reply.
    const std::string where = "crate " + args[1] + " slot " + args[2];

    if (cmd == "di") {
        DigitalInputAction action{};
        int line = 0;
        if (args.size() != 5 || !parseSlot(args[3], 1, line) || !parseAction(args[4], action)) {
            reply = "usage: di SERIAL SLOT LINE low|high|rise|fall|pulse";
            return VKM_ERR_INVALID_PARAM;
        }
        std::string error;
        // A module slot gets the input through its module, while slot 0 goes to the crate
        // controller; the slot is woken whether or not the input was accepted.
        const bool ok = slot ? slot->module()->setDigitalInput(line, action, error)
                             : crate->setInput(line, action, error);
        if (slot)
            slot->wake();
        if (!ok) {
            reply = error;
            return VKM_ERR_INVALID_PARAM;
        }
        reply = where + ": input " + args[3] + " " + args[4];
        ServerLog::write(LogLevel::Info, "control: " + reply);
        return 0;
    }
    if (cmd == "drop") {
        if (args.size() != 3) {
            reply = "usage: drop SERIAL SLOT";
            return VKM_ERR_INVALID_PARAM;
        }
        // slot is non-null here because drop's minimum slot is 1. An unheld channel is reported
        // but is not an error.
        ClientLink *holder = slot->holder();
        if (!holder) {
            reply = where + ": no client holds the channel";
            return 0;
        }
        // The reply is built before closeWithNotice, so the peer name is read while the link is
        // still open.
        reply = where + ": dropped client " + holder->peerName();
        holder->closeWithNotice(VKM_ERR_CHANNEL_DROPPED);
        ServerLog::write(LogLevel::Info, "control: " + reply);
        return 0;
    }
    if (cmd == "stall") {
        bool on = false;
        if (args.size() != 4 || !parseOnOff(args[3], on)) {
            reply = "usage: stall SERIAL SLOT on|off";
            return VKM_ERR_INVALID_PARAM;
        }
        slot->setStalled(on);
        reply = where + (on ? ": intake stalled" : ": intake resumed");
        ServerLog::write(LogLevel::Info, "control: " + reply);
        return 0;
    }
    // module SERIAL SLOT ARGS...
    const std::vector<std::string> moduleArgs(args.begin() + 3, args.end());
    // Everything after SLOT goes to the slot, which may be an empty list, and the slot writes the
    // reply itself; a false result maps to VKM_ERR_INVALID_PARAM.
    const bool ok = slot->control(moduleArgs, reply);
    return ok ? 0 : VKM_ERR_INVALID_PARAM;
}

std::string ControlCommands::status(const std::vector<std::string> &args, int &code) const
{
    // At most one argument, which must be one of the two format words; with none, the text form is
    // used.
    const std::string format = args.size() == 2 ? args[1] : std::string("--format=text");
    if (args.size() > 2 || (format != "--format=text" && format != "--format=kv")) {
        code = VKM_ERR_INVALID_PARAM;
        return "usage: status [--format=text|kv]";
    }
    code = 0;
    if (format == "--format=text")
        return m_sim.statusText() + "\n" + m_serverInfo.infoText();
    // kv output: the simulation's and the ServerInfo's facts both go under "server", then the
    // crate facts go to the top level, all appended to text.
    std::string text;
    StatusFacts facts(text);
    StatusFacts server = facts.under("server");
    m_sim.serverFacts(server);
    m_serverInfo.infoFacts(server);
    m_sim.crateFacts(facts);
    if (!text.empty())
        text.pop_back(); // vkmd-ctl ends the reply with a newline of its own
    return text;
}

} // namespace vkmd
