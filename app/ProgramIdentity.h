#pragma once

// Gives the application object the program's identity, which also locates the settings file
// (organization and application name) and makes the window title (application name and version).
// Call once, right after the application object exists.
void setProgramIdentity();
