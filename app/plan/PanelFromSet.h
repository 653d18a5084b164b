#pragma once

#include "app/plan/SignalPlan.h"
#include "app/settings/WindowSettings.h"

// The panel's values that a signal set gives when the panel starts from its defaults: what the
// window's boxes show after opening the set (values rounded to the boxes' decimals, items by
// their index), and the samples of each row's file read as when the set is opened. A program
// without a window plans from it what the window would plan from its boxes.
namespace PanelFromSet {

// Decimals the panel's boxes keep of each value.
constexpr int rateDecimals = 2;
constexpr int ampDecimals = 3; // mV
constexpr int freqDecimals = 2;
constexpr int phaDecimals = 2;
constexpr int dutyDecimals = 3;
constexpr int digDecimals = 4; // µs

// A value as a box with that many decimals keeps it.
double rounded(double value, int decimals);

// The row's entry with what the set's channel names; the keys it lacks leave e as it is. Values
// as stored, the file named but not read (samples and reason cleared).
void takeChannel(SignalPlan::ChannelEntry &e, const WindowSettings::Signal::Channel &c);

// The panel as a new window shows it before any settings are read: eight rows.
SignalPlan::PanelValues defaults();
// base: the values that the set's absent keys leave as they are. A row's file that cannot be
// read leaves the row without samples and with the reason, which refuses a set-up that plays it.
SignalPlan::PanelValues panelValues(const WindowSettings::Signal &s,
                                    SignalPlan::PanelValues base = defaults());

} // namespace PanelFromSet
