#pragma once

#include <QtGlobal>

// What is known of a running generation at one moment: the window's status line and the
// command-line player report it.
struct RunStatus
{
    bool running = false;
    bool stream = false;
    double genFreqHz = 0;       // the module's real rate
    int cycleSize = 0;          // frames in the cycle (cycle mode)
    bool moduleKnown = false;   // the module's own status below was read (stream mode)
    quint32 fifoFill = 0;       // words in the module's stream buffer
    quint32 underflows = 0;     // times the buffer ran empty since the start
    bool notTakingData = false; // stream mode: the module has taken no data for a while
};
