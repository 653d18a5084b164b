#pragma once

#include "app/settings/WindowSettings.h"

#include <QString>

#include <optional>

// A signal set ("набор"): a named INI file that holds the whole signal set-up in the group
// "Signal" with the keys of the settings file, read and written by WindowSettings' one piece of
// code for that group. Unlike the settings file a set is all or nothing: a set that cannot be
// used is refused with the reason, and the caller changes nothing. Qt Core only, so that a
// program without a window reads the same files.
namespace SignalSetFile {

// The set in path. On refusal returns nothing and why says, in Russian, what is wrong: the file
// cannot be read or is no INI file, it has no group "Signal", or a value (key and value named)
// is not one the window accepts.
std::optional<WindowSettings::Signal>
read(const QString &path, const WindowSettings::SignalBounds &bounds, QString &why);
// Writes s as the only content of path; false with why when the file cannot be written.
bool write(const QString &path, const WindowSettings::Signal &s, QString &why);

} // namespace SignalSetFile
