#pragma once

// vkmd on a free loopback port for one benchmark, with its own configuration file; while it runs
// its crate service is known to the resolver, so discovery (the window's or the library's) finds
// its crate. Stopped, and the resolver's services cleared, when the object goes.

#include "kvaro/vkm/VKMResolver.h"
#include "kvaro/vkm/VKMServiceRef.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryFile>

class BenchVkmd
{
public:
    // One VKM-N16 crate (serial N16S0001) with a VKM58 of modification 1 in slot 1.
    static QByteArray oneModuleConfig(const QByteArray &serverLines = QByteArray())
    {
        return "[server]\nversion = 2.1.0.0\n" + serverLines
               + "\n[crate N16S0001]\ntype = VKM-N16\ninterface = ethernet\nstate = 2\n\n"
                 "[slot N16S0001 1]\nid = 0x2323\nmodification = 1\nchannels = 8\n";
    }

    ~BenchVkmd()
    {
        if (m_service)
            Kvaro::VKMResolver::resolver()->clearServices();
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
    }

    // Starts `binary` with `config`, learns its port and adds its service to the resolver.
    bool start(const QString &binary, const QByteArray &config)
    {
        if (!m_cfgFile.open())
            return false;
        m_cfgFile.write(config);
        m_cfgFile.flush();
        m_proc.start(binary, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--config"), m_cfgFile.fileName()});
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_proc.canReadLine() && t.elapsed() < 10000)
            m_proc.waitForReadyRead(100);
        // The first line names the port, alone or after an address.
        const QByteArray line = m_proc.readLine().trimmed();
        bool ok = false;
        m_port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt(&ok));
        if (!ok || m_port == 0)
            return false;
        Kvaro::VKMServiceRef ref;
        ref.setCustomTcpPort(m_port);
        ref.setUseCustomTcpPort(true);
        m_service = Kvaro::VKMResolver::resolver()->addService(ref);
        return bool(m_service);
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_proc.processId(); }
    QSharedPointer<Kvaro::VKMService> service() const { return m_service; }

private:
    QProcess m_proc;
    QTemporaryFile m_cfgFile;
    quint16 m_port = 0;
    QSharedPointer<Kvaro::VKMService> m_service;
};
