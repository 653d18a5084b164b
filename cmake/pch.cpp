// The unit that builds the shared precompiled headers (cmake/Pch.cmake); it has no code.
