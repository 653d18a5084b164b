#pragma once

#include "platform/vkmapi/vkmapi.h"

#include <QByteArray>

// A crate API connection record that is initialised on construction and closed on destruction,
// so that a failing test never leaves a module channel held.
class ScopedVkm
{
public:
    ScopedVkm() { VKM_Init(&m_rec); }
    ~ScopedVkm() { VKM_Close(&m_rec); }
    ScopedVkm(const ScopedVkm &) = delete;
    ScopedVkm &operator=(const ScopedVkm &) = delete;

    TVKM *get() { return &m_rec; }
    TVKM *operator->() { return &m_rec; }

    // Opens the module channel of a slot on a server at 127.0.0.1:port.
    int openModule(quint16 port, const char *serial, uint16_t slot)
    {
        VKM_Close(&m_rec);
        VKM_Init(&m_rec);
        m_rec.port = port;
        qstrncpy(m_rec.serial, serial, sizeof m_rec.serial);
        m_rec.channel = slot;
        return VKM_Open(&m_rec);
    }

private:
    TVKM m_rec;
};
