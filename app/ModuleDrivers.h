#pragma once

// Registers with discovery the driver of every module kind this program drives, so that a slot
// holding such a module becomes its driver object. Call once at start-up, before the first
// discovery; calling it again changes nothing.
void registerModuleDrivers();
