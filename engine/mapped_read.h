// SPDX-License-Identifier: MIT
// Reading a file's memory mapping without dying of SIGBUS when the file is
// cut short under it.
#ifndef TALVEX_ENGINE_MAPPED_READ_H
#define TALVEX_ENGINE_MAPPED_READ_H

namespace talvex::detail {

// Runs work(arg), which only reads a file's mapping and writes plain
// memory (no allocation, no locks, no C++ object with a destructor: a
// fault leaves it in the middle). Returns true when it ran to its end, or
// false when one of its reads faulted with SIGBUS, as a read of a mapped
// page that no longer lies inside the file does once the file has been
// truncated. Any thread; a SIGBUS outside such a call goes on to the
// handler that was installed before (or the default action).
//
// The process's SIGBUS handler is set at the first call of
// install_mapped_read_guard(); a handler installed after it by someone else
// takes precedence, and a cut file then ends the process as it would
// without this guard.
bool run_on_mapping(void (*work)(void *), void *arg);
void install_mapped_read_guard();

}  // namespace talvex::detail

#endif
