#include "platform/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vitrano::platform {
namespace {

// From linux/ioprio.h, which not every C library installs.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;
constexpr int kIoprioClassShift = 13;

} // namespace

void enterBackgroundPriority() {
    // SCHED_IDLE: the thread gets a processor only when no normal thread wants it. Lowering needs
    // no privilege.
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
    // The idle I/O class: its reads wait while other processes use the disk. Who 0 is the calling
    // thread.
    syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
}

} // namespace vitrano::platform
