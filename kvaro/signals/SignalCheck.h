#pragma once

#include <QtGlobal>

// Soft assert of the signal library: a broken precondition (a programming error) is logged with
// its place and the given action runs (usually a return), instead of a crash.
#define SIGNAL_CHECK(cond, action)                                                                 \
    if (Q_LIKELY(cond)) {                                                                          \
    } else {                                                                                       \
        qWarning("SOFT ASSERT: \"%s\" in %s:%d", #cond, __FILE__, __LINE__);                       \
        action;                                                                                    \
    }                                                                                              \
    do {                                                                                           \
    } while (false)
