#pragma once

namespace pellix {

/// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed. The application calls it
/// first thing in main(): a pipe or file opened later would otherwise land on a standard descriptor,
/// and a plugin's standard streams would be wired to the wrong ends.
void ensureStandardDescriptorsOpen();

/// Ignores SIGPIPE for the whole process (idempotent). Writing a request to a plugin that already
/// exited must fail with EPIPE instead of killing the application. Plugin children get the default
/// disposition back when they are spawned.
void ignoreBrokenPipeSignal();

} // namespace pellix
