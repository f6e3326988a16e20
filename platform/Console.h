#pragma once

// The console a command-line program writes to.
namespace vitrano::platform {

// Makes the console show the program's UTF-8 output as such: on Windows it would otherwise read
// the bytes in the OEM code page and garble every accent; the console gets its code page back when
// the program ends (returns from main or calls exit). Nothing to do on Linux.
void useUtf8Console();
// Gives the console its code page back now, before an end that runs no exit handlers
// (endProcessAtOnce).
void restoreConsoleCodePage();

// Whether the standard error output is a terminal (a console window on Windows) rather than a file
// or a pipe: only a terminal is shown a progress bar that redraws its line.
bool errorOutputIsTerminal();

// From now on Ctrl+C (and on Linux SIGTERM and SIGHUP) only sets a flag that interrupted() reads,
// instead of ending the process at once: the program stops at its next check and removes what it
// had begun. On Windows the console's close button still ends the process once the system's grace
// time has passed.
void noteInterruptions();
bool interrupted();

} // namespace vitrano::platform
