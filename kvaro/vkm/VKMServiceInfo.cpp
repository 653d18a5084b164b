/*
 * Holds a crate server's reported version as one 32-bit word and persists it as dotted text:
 * saving formats four bytes, loading parses them back and keeps the old value on malformed text.
 */
#include "kvaro/vkm/VKMServiceInfo.h"

#include "kvaro/core/StdConfigKeys.h"
#include "kvaro/vkm/VKMServiceTypeInfo.h"

#include <QJsonObject>
#include <QStringList>

namespace Kvaro {

VKMServiceInfo::VKMServiceInfo(quint32 version)
    : DeviceInfo(VKMServiceTypeInfo::defaultInfo(), QString())
    , m_version(version)
{}

QString VKMServiceInfo::versionStr() const
{
    if (m_version == 0)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg((m_version >> 24) & 0xFF)
        .arg((m_version >> 16) & 0xFF)
        .arg((m_version >> 8) & 0xFF)
        .arg(m_version & 0xFF);
}

DeviceInfo *VKMServiceInfo::clone() const
{
    return new VKMServiceInfo(*this);
}

void VKMServiceInfo::protSave(QJsonObject &obj) const
{
    obj.insert(StdConfigKeys::version(), versionStr());
}

void VKMServiceInfo::protLoad(const QJsonObject &obj)
{
    const QStringList parts
        = obj.value(StdConfigKeys::version()).toString().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return;
    quint32 version = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        if (!ok)
            return; // a text that is no version leaves the known one
        version = (version << 8) | (value & 0xFF);
    }
    m_version = version;
}

} // namespace Kvaro
