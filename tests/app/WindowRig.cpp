/*
 * Builds the test's main window against a started vkmd. start runs the server first and opens the
 * window only if that succeeded, leaving the reason in m_error otherwise.
 */
#include "WindowRig.h"

#include "tests/support/TestSettings.h"

#include "app/ModuleDrivers.h"
#include "app/ProgramIdentity.h"
#include "tests/support/WavRecording.h"
#include "widgets/QLedIndicator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>

void WindowRig::prepareProgram(const QString &settingsDir)
{
    useTemporarySettings(settingsDir);
    setProgramIdentity();
    Q_INIT_RESOURCE(vkm58pulsar);
    registerModuleDrivers();
}

void WindowRig::removeSettingsFile(const QString &settingsDir)
{
    QFile::remove(settingsDir + QStringLiteral("/Velmar/VKM58Pulsar.ini"));
}

WindowRig::WindowRig() = default;

WindowRig::~WindowRig()
{
    // The window is destroyed first, while the server and the box closer still exist for whatever
    // its closing does.
    m_window.reset();
}

bool WindowRig::start(const QStringList &slotKeys)
{
    return startServer(slotKeys) && openWindow();
}

bool WindowRig::startServer(const QStringList &slotKeys)
{
    if (!m_rig.start(QStringList(), slotKeys)) {
        m_error = m_rig.errorString();
        return false;
    }
    return true;
}

bool WindowRig::openWindow()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    m_window->reset();
    // reset() must have opened a module; a window without one counts as a failed start.
    if (!m_window->curDev()) {
        m_error = QStringLiteral("the window opened no module");
        return false;
    }
    m_window->allChannelsRow().en->setCheckState(Qt::Unchecked);
    child<QCheckBox>("echoEn")->setChecked(false);
    return true;
}

bool WindowRig::selectSlot(int slot)
{
    auto *box = child<QComboBox>("vkm58_slot");
    // findData matches the slot number stored as item data, giving -1 when the box lists no such
    // slot.
    const int index = box->findData(slot);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    // Success needs an open module and the box still showing the slot after the change.
    return m_window->curDev() && box->currentData().toInt() == slot;
}

bool WindowRig::led() const
{
    return child<QLedIndicator>("SignalLed")->isChecked();
}

void WindowRig::press()
{
    child<QPushButton>("setSigButton")->click();
}

bool WindowRig::finishRun(WavRecording &rec, int slot)
{
    m_window->closeCurModule();
    // An empty path means the slot has no recording, and nothing is loaded.
    const QString path = m_rig.lastRecording(slot);
    if (path.isEmpty())
        return false;
    return rec.loadFinished(path);
}
