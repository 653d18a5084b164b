#pragma once

#include <QtGlobal>

namespace Kvaro {

// Observer of every word a module object moves, for diagnostics. Called on the thread that moves
// the words (the application or the stream thread), after the crate API returned them.
class VKMModuleRawWordsTracker
{
public:
    virtual ~VKMModuleRawWordsTracker() = default;

    // marks is null when the receive asked for none.
    virtual void rawWordsReceived(const quint32 *words, const quint32 *marks, int count) = 0;
    virtual void rawWordsSent(const quint32 *words, int count) = 0;
};

} // namespace Kvaro
