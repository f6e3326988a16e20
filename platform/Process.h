#pragma once

// The agent's own process.
namespace vitrano::platform {

// Ends the process with exitCode now, after flushing the standard streams: no exit handlers and
// no static destructors run, the libraries' own included. For an end while another thread may
// still be inside a library that cannot be told to give up (whose exit handlers would wait for it
// or tear its state down under it). Everything the agent keeps must be closed first.
[[noreturn]] void endProcessAtOnce(int exitCode);

} // namespace vitrano::platform
