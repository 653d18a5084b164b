/*
 * Sets the application object's organization name, application name, organization domain and
 * version from fixed strings, in one call.
 */
#include "app/ProgramIdentity.h"

#include <QCoreApplication>

void setProgramIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velmar"));
    QCoreApplication::setApplicationName(QStringLiteral("VKM58Pulsar"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmar.ru"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.7.8"));
}
