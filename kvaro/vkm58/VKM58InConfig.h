#pragma once

#include "kvaro/out/DevInDigConfig.h"

namespace Kvaro {

class VKM58Config;

// The digital-input part ("InDig") of a VKM58 configuration: what the module's input stream
// carries and the digital input sampling divider. Neither value is saved: the application sets
// them before every use. Threads: lives on the thread of its document.
class VKM58InConfig : public DevInDigConfig
{
    Q_OBJECT

public:
    enum class InMode {
        Disabled = 0, // "Disabled"
        Echo = 1,     // "Echo": one word per output point of the echo channel
        DI1 = 2,      // "DI1"
        DI2 = 3,      // "DI2"
        DI2DI1 = 4    // "DI2&DI1": both inputs
    };
    Q_ENUM(InMode)

    explicit VKM58InConfig(VKM58Config *parent);
    VKM58InConfig(const VKM58InConfig &other, VKM58Config *parent);

    static QString inModeText(InMode mode);
    static InMode inModeFromText(const QString &text);

    InMode inMode() const { return m_mode; }
    // Input bit rate = 9216000 / 2^divPow per input.
    int inDivPow() const { return m_divPow; }
    // Each does nothing for an unchanged value; otherwise stores it and notifies.
    void inSetMode(InMode mode);
    void inSetDivPow(int divPow);

private:
    InMode m_mode = InMode::Disabled;
    int m_divPow = 0;
    VKM58Config *m_parent; // not owned: the document owns this part
};

} // namespace Kvaro
