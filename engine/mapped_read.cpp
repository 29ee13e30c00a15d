// SPDX-License-Identifier: MIT
// A SIGBUS raised by a read inside run_on_mapping jumps back to it: the
// thread's jump buffer is set for the length of the call only, so a SIGBUS
// anywhere else goes to the handler that was there before ours.
#include "mapped_read.h"

#include <csetjmp>
#include <csignal>
#include <mutex>

namespace talvex::detail {
namespace {

thread_local sigjmp_buf *t_jump = nullptr;
struct sigaction g_previous = {};

extern "C" void on_sigbus(int sig, siginfo_t *info, void *context) {
    sigjmp_buf *jump = t_jump;
    if (jump != nullptr) {
        t_jump = nullptr;
        siglongjmp(*jump, 1);
    }
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(sig, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
        g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(sig);
        return;
    }
    // The default action: put it back; the faulting read runs again and
    // ends the process as it would have without us.
    ::sigaction(SIGBUS, &g_previous, nullptr);
}

}  // namespace

void install_mapped_read_guard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = on_sigbus;
        // SA_NODEFER: the jump out of the handler does not restore the
        // signal mask (sigsetjmp without it is cheap), so SIGBUS must not
        // be left blocked in the thread.
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previous);
    });
}

bool run_on_mapping(void (*work)(void *), void *arg) {
    sigjmp_buf jump;
    sigjmp_buf *volatile outer = t_jump;  // a nested call restores it
    if (sigsetjmp(jump, 0) != 0) {
        t_jump = outer;
        return false;
    }
    t_jump = &jump;
    work(arg);
    t_jump = outer;
    return true;
}

}  // namespace talvex::detail
