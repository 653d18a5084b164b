#pragma once

#include "kvaro/core/DeviceConfig.h"
#include "kvaro/core/Error.h"

#include <QFlags>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <type_traits>

namespace Kvaro {

class DeviceInfo;
class DeviceInterface;
class DeviceRef;
class DeviceTypeInfo;
class DevicesResolver;
class DevOutSyncConfig;

// Capability interfaces; they are defined by the libraries that implement them.
class DevOutSync;
class DevOutSyncEchoTracker;
class DevOutAsyncDac;
class DevOutAsyncDig;
class DevOutDacConverter;
class DevAdc;
class DevAdcTare;
class DevInAsyncDig;
class DevTedsAccess;
class DevSyncMarksGen;
class DevSyncMarksRecv;

// The base of every device object: crate server connection, crate, module, module driver. It
// owns the identity, the current configuration and the parent device's configuration, and runs
// open, close and configure as template methods around the protected hooks that the concrete
// device implements. Capabilities come through the dev...() accessors, null unless the device
// provides the interface.
//
// Threads: configure(), setParentConfig() and setDeviceInfo() serialise on the device lock, and
// protConfigure() runs under it (so it must not call those two on the same device). open(),
// close() and their hooks take no lock and belong to the thread that owns the device. config()
// may be called from any thread. The identity is replaced only under the lock; read it on the
// owning thread, or where no identity change can run (the stream thread during generation).
class Device : public QObject
{
    Q_OBJECT

public:
    enum class OpenFlag : int {
        // A failed open does not call protClose(); the device may keep its API connection.
        KeepOpenOnError = 0x1
    };
    Q_DECLARE_FLAGS(OpenFlags, OpenFlag)

    // Argument of opProgress(); value 2 is not used.
    enum class OpStatus : int {
        Started = 0,  // description is the title, size the step count, done the steps done
        Finished = 1, // the long operation is over
        Progress = 3  // done steps so far
    };
    Q_ENUM(OpStatus)

    // Takes ownership of cfg (may be null for a device without configuration).
    Device(DeviceConfig *cfg, const DeviceInfo &info, const DeviceInterface &iface,
           QObject *parent = nullptr);
    // Does not close the device: each concrete device releases its hardware in its own destructor.
    ~Device() override;

    // Where the device sits, for display; empty by default.
    virtual QString location() const;
    // The modification name, then ", " and the serial when it is known.
    virtual QString devStr() const;
    // devStr(), then " (location)" when the location is not empty.
    virtual QString devStrFull() const;
    virtual bool isOpened() const = 0;
    // Whether the device still answers; isOpened() by default.
    virtual bool checkConnection() const;
    // A new reference owned by the caller; by default a plain DeviceRef of the identity and
    // interface, without flags or parent.
    virtual DeviceRef *createRef() const;
    // True when the serial number is known.
    virtual bool devInfoValid() const;
    // Resolver of the devices attached to this one; null by default.
    virtual DevicesResolver *childResolver();

    virtual DevOutSync *devOutSync();
    virtual DevOutSyncEchoTracker *devOutSyncEchoTracker();
    virtual DevOutAsyncDac *devOutAsyncDac();
    virtual DevOutAsyncDig *devOutAsyncDig();
    virtual DevOutDacConverter *devOutDacConverter();
    virtual DevAdc *devAdc();
    virtual DevAdcTare *devAdcTare();
    virtual DevInAsyncDig *devInAsyncDig();
    virtual DevTedsAccess *devTedsAccess();
    virtual DevSyncMarksGen *devSyncMarksGen();
    virtual DevSyncMarksRecv *devSyncMarkRecv();

    const DeviceTypeInfo *devTypeInfo() const;
    // The current identity (see the thread rule above).
    const DeviceInfo &devInfo() const { return *m_info; }
    const DeviceInterface &iface() const { return *m_iface.load(); }
    // Type name of the current identity.
    QString name() const;
    QString modificationName() const;
    // Empty while unknown.
    QString serial() const;
    // The current configuration; null for a device without one. Any thread.
    QSharedPointer<const DeviceConfig> config() const;

    // Opening an open device does nothing and logs nothing; otherwise the result is logged.
    void open(Error &err);
    void open(OpenFlags flags, Error &err);
    // Closing a closed device does nothing and logs nothing; otherwise generation is stopped
    // first and the result is logged.
    void close(Error &err);
    // For destructors and clean-up paths: the result is only logged.
    void close();
    // Applies a copy of cfg (cfg itself is neither kept nor changed). On failure the previous
    // configuration stays current and nothing is emitted.
    void configure(const DeviceConfig &cfg, Error &err);

    // The base stops generation on close and hands new settings and identities to the
    // synchronous output controller and the DAC value converter, which live in libraries built on
    // this one. Each of those classes makes its entry points known from its constructors, before
    // any accessor can return one:
    //     Device::linkOutSync<DevOutSync>();               in DevOutSync's constructors
    //     Device::linkOutDacConverter<DevOutDacConverter>(); in DevOutDacConverter's
    // They must offer outSyncGenStop(Error&), outSyncUpdateConfig(const DevOutSyncConfig*),
    // outSyncUpdateInfo(const DeviceInfo&), and updateInfo(const DeviceInfo&) respectively.
    // Idempotent and safe from any thread.
    template<typename OutSync>
    static void linkOutSync()
    {
        static_assert(std::is_same<OutSync, DevOutSync>::value, "DevOutSync links itself");
        s_outSyncGenStop.store(
            [](DevOutSync &sync, Error &err) { static_cast<OutSync &>(sync).outSyncGenStop(err); });
        s_outSyncUpdateConfig.store([](DevOutSync &sync, const DevOutSyncConfig *cfg) {
            static_cast<OutSync &>(sync).outSyncUpdateConfig(cfg);
        });
        s_outSyncUpdateInfo.store([](DevOutSync &sync, const DeviceInfo &info) {
            static_cast<OutSync &>(sync).outSyncUpdateInfo(info);
        });
    }
    template<typename Converter>
    static void linkOutDacConverter()
    {
        static_assert(std::is_same<Converter, DevOutDacConverter>::value,
                      "DevOutDacConverter links itself");
        s_outDacConverterUpdateInfo.store([](DevOutDacConverter &conv, const DeviceInfo &info) {
            static_cast<Converter &>(conv).updateInfo(info);
        });
    }

signals:
    void opProgress(Kvaro::Device::OpStatus status, QString descr, int done, int size,
                    Kvaro::Error err);
    void devDescrChanged();
    void configChanged(QSharedPointer<const DeviceConfig> cfg);

protected:
    virtual void protOpen(OpenFlags flags, Error &err) = 0;
    virtual void protClose(Error &err) = 0;
    // A configuration object of another class is refused with StdErrors::InvalidConfigType().
    virtual void protConfigure(const DeviceConfig &cfg, Error &err) = 0;

    // Replaces the identity with a copy of info and tells the configuration, the synchronous
    // output controller and the DAC value converter. Takes the device lock.
    void setDeviceInfo(const DeviceInfo &info);
    // For a device whose link changes while it lives (a crate found again over another link).
    // Takes the device lock.
    void setDeviceInterface(const DeviceInterface &iface);
    void sendOpProgess(Kvaro::Device::OpStatus status, QString descr, int done, int size,
                       Kvaro::Error err);

protected slots:
    // A child device connects its parent's configChanged() here. Takes the device lock.
    void setParentConfig(QSharedPointer<const DeviceConfig> cfg);

private:
    using OutSyncGenStop = void (*)(DevOutSync &, Error &);
    using OutSyncUpdateConfig = void (*)(DevOutSync &, const DevOutSyncConfig *);
    using OutSyncUpdateInfo = void (*)(DevOutSync &, const DeviceInfo &);
    using OutDacConverterUpdateInfo = void (*)(DevOutDacConverter &, const DeviceInfo &);

    static std::atomic<OutSyncGenStop> s_outSyncGenStop;
    static std::atomic<OutSyncUpdateConfig> s_outSyncUpdateConfig;
    static std::atomic<OutSyncUpdateInfo> s_outSyncUpdateInfo;
    static std::atomic<OutDacConverterUpdateInfo> s_outDacConverterUpdateInfo;

    void logResult(const Error &err, const char *okText, const char *errText);

    // Serialises configure, setParentConfig, setDeviceInfo and setDeviceInterface; guards the
    // fields marked *. Never held while logging or emitting.
    QMutex m_lock;
    // Guards only the copying and swapping of m_cfg, so that config() is safe from any thread
    // without m_lock (which protConfigure holds); never held while calling out.
    mutable QMutex m_cfgPtrLock;
    QSharedPointer<DeviceConfig> m_cfg;             // * may be null
    QSharedPointer<const DeviceConfig> m_parentCfg; // * null when none
    std::unique_ptr<DeviceInfo> m_info;             // * never null
    std::atomic<const DeviceInterface *> m_iface;   // * a singleton, never null
};

} // namespace Kvaro

Q_DECLARE_OPERATORS_FOR_FLAGS(Kvaro::Device::OpenFlags)
Q_DECLARE_METATYPE(QSharedPointer<const Kvaro::DeviceConfig>)
