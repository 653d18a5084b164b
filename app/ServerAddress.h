#pragma once

#include "kvaro/vkm/VKMServiceRef.h"

#include <QString>

#include <optional>

// A crate server as the user names it: "HOST[:PORT]", HOST an IPv4 address or a host name that
// resolves to one, PORT 1 .. 65535 (11111 when left out). The command lines, the window's server
// list and the settings file use this one form.
namespace ServerAddress {

// The server text names; nothing, with why in Russian (naming the text), when it names none.
// Looks a host name up (blocking, as long as the system's resolver takes).
std::optional<Kvaro::VKMServiceRef> parse(const QString &text, QString &why);
// Whether text has that form, without looking a host name up (a name that does not resolve now
// may tomorrow); when not, why in Russian (what is wrong, without the text).
bool wellFormed(const QString &text, QString &why);
// "ADDRESS:PORT" of ref, which parse() reads back.
QString text(const Kvaro::VKMServiceRef &ref);

} // namespace ServerAddress
