#pragma once

#include "platform/vkmd/RequestTable.h"

// The handlers of the request table (RequestTable.cpp lists them), by area: questions about the
// server and its crates (QueryRequests.cpp), what changes a crate (CrateRequests.cpp), a module
// channel's words (ModuleRequests.cpp) and vkmd-ctl's commands (ControlRequest.cpp). Each one
// runs after the table's length and channel rules held (RequestRule).

namespace vkmd::handlers {

using Handler = bool(const RequestScope &scope, const vkmwire::FrameHeader &h,
                     const uint8_t *payload, std::string &error);

Handler getServerVersion;
Handler setParam;
Handler getCrates;
Handler getCratesEx;
Handler getCrateInfo;
Handler getCrateRecord; // GetCrateDescr, GetCrateStat, GetModuleStat
Handler getCrateModules;

Handler crateConfig;
Handler mark; // MakeStartMark, StartSecondMark
Handler stopSecondMark;

Handler send;
Handler recv; // Recv, RecvReady

Handler control;

// Payload shapes that a length alone does not give.
bool setParamShape(const uint8_t *payload, uint32_t length);
bool sendShape(const uint8_t *payload, uint32_t length);
bool recvShape(const uint8_t *payload, uint32_t length);
bool recvReadyShape(const uint8_t *payload, uint32_t length);
bool controlShape(const uint8_t *payload, uint32_t length);

} // namespace vkmd::handlers
