#pragma once

// The agent's own process.
namespace vitrano::platform {

// Ends the process with exitCode now, after flushing the standard streams: no exit handlers and
// no static destructors run, the libraries' own included. For an end while another thread may
// still be inside a library that cannot be told to give up (whose exit handlers would wait for it
// or tear its state down under it). Everything the agent keeps must be closed first.
[[noreturn]] void endProcessAtOnce(int exitCode);

// Has the system start the agent again when it ended the agent to update files in use (the Restart
// Manager) or found it crashed, once it had run for a minute (the system's own rule); not when the
// computer restarts, where the agent starts with the user's logon anyway. Nothing on Linux, where
// no such service stands behind a desktop program.
void restartWhenEndedBySystem();

} // namespace vitrano::platform
