#pragma once

#include "kvaro/vkm/VKMServiceRef.h"

#include <QString>
#include <QStringList>

#include <optional>

// The window program's command line: a crate server to reach, the module to open, a signal set
// to open and whether to set its signal at once. Read before the window is built, so that bad
// arguments end the program before any window appears.
struct StartOptions
{
    enum class Outcome {
        Run,     // build the window with these options
        Help,    // the help text was asked for: print it and end
        Version, // the version was asked for: print it and end
        Bad      // bad arguments: print why and end with badArgumentsExit
    };
    static constexpr int badArgumentsExit = 2;

    std::optional<Kvaro::VKMServiceRef> server; // none: the servers of the settings file only
    QString crateSerial;                        // empty: the saved or the first crate
    int slot = 0;                               // 0: the saved or the first module
    QString preset;                             // a signal set opened at start
    bool start = false;                         // set the signal once the module is open

    // args as the application has them (the program's name first, Qt's own options taken
    // out). text: the help or version text, or why the arguments are bad (in Russian).
    static Outcome parse(const QStringList &args, StartOptions &opt, QString &text);
};
