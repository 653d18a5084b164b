/*
 * Declares the crate controller's sync settings: modes for two digital outputs, start and second
 * mark sources, and whether children start in sync. Each setting has a setter that notifies only
 * when the value changes.
 */
#pragma once

#include "kvaro/vkm/DevSyncMarksGenConfig.h"

#include <array>

namespace Kvaro {

// The crate controller's part of a crate configuration: its two digital outputs and how it makes
// start and second marks. Nothing of it reaches the crate unless enabled.
class VKMCrateSyncConfig : public DevSyncMarksGenConfig
{
    Q_OBJECT

public:
    // The values index digOutTexts in the source file, so a new mode must be added there at the
    // same position.
    enum class DigOutMode : int {
        Const0 = 0,
        Const1 = 1,
        DigIn1 = 2,
        DigIn2 = 3,
        StartMarks = 4,
        SecMarks = 5
    };
    // Values 3..6 must stay contiguous digital-input modes, because startMarkIsExternal() tests
    // that range.
    enum class StartMarkMode : int {
        Off = 0,
        Manual = 1,
        OnStart = 2,
        DigIn1Rise = 3,
        DigIn1Fall = 4,
        DigIn2Rise = 5,
        DigIn2Fall = 6
    };
    // Values 2..5 form the external range that secondMarkIsExternal() tests; each value also
    // indexes secondTexts.
    enum class SecondMarkMode : int {
        Off = 0,
        PeriodicTmr = 1,
        DigIn1Rise = 2,
        DigIn1Fall = 3,
        DigIn2Rise = 4,
        DigIn2Fall = 5
    };
    // Sizes m_doutModes and bounds every index check and the load loop.
    static constexpr int doutCount = 2;

    VKMCrateSyncConfig() = default;
    void copyFrom(const VKMCrateSyncConfig &other);

    QString cfgIfaceName() const override;
    bool syncMarksGenEnabled(const DevSyncMarkType &type) const override;

    bool enabled() const { return m_enabled; }
    bool doutsEnabled() const { return m_doutsEnabled; }
    // Const0 for an index outside 0..1.
    DigOutMode doutMode(int index) const;
    StartMarkMode startMarkMode() const { return m_startMode; }
    SecondMarkMode secondMarkMode() const { return m_secondMode; }
    bool childrenSyncStart() const { return m_childrenSyncStart; }

    bool startMarkIsExternal() const;
    bool secondMarkIsExternal() const;
    // Any mode but Off counts as generating, including Manual for start marks.
    bool startMarkGenEnabled() const { return m_startMode != StartMarkMode::Off; }
    bool secondMarkGenEnabled() const { return m_secondMode != SecondMarkMode::Off; }
    bool childrenSyncStartAvailable() const { return startMarkGenEnabled(); }
    // The stored flag counts only while start marks are generated; with start Off this reads false
    // even if the flag is set.
    bool childrenSyncStartEnabled() const { return startMarkGenEnabled() && m_childrenSyncStart; }

    void setEnabled(bool en);
    void setDoutsEnabled(bool en);
    void setDoutMode(int index, DigOutMode mode); // an index outside 0..1 is ignored
    void setStartMarkMode(StartMarkMode mode);
    void setSecondMarkMode(SecondMarkMode mode);
    void setChildrenSyncStartEnabled(bool en);

    // JSON texts of the modes ("const0", "onstart", "periodictmr", ...).
    static QString digOutModeText(DigOutMode mode);
    static QString startMarkModeText(StartMarkMode mode);
    static QString secondMarkModeText(SecondMarkMode mode);

protected:
    void protSave(QJsonObject &obj) const override;
    void protLoad(const QJsonObject &obj) override;

private:
    bool m_enabled = false;
    bool m_doutsEnabled = false;
    // Both outputs start at constant zero.
    std::array<DigOutMode, doutCount> m_doutModes{DigOutMode::Const0, DigOutMode::Const0};
    StartMarkMode m_startMode = StartMarkMode::Off;
    SecondMarkMode m_secondMode = SecondMarkMode::Off;
    bool m_childrenSyncStart = false;
};

} // namespace Kvaro
