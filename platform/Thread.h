#pragma once

// The threads the agent starts for long background work.
namespace vitrano::platform {

// Lowers the calling thread to the system's background priority, for the processor and for the
// disk, so that the point of sale beside the agent keeps its speed: the thread runs on what the
// point of sale leaves. Best effort: a system that refuses leaves the thread as it was.
void enterBackgroundPriority();

} // namespace vitrano::platform
