// Process-wide threads: the few threads a library starts on first use and keeps for the whole
// process (the network I/O threads, the browser opener's reaper), and the call that stops them.
//
// No such thread may outlive `main`. After `main` returns, the exit handlers run static
// destructors and the exit-time cleanups of the C libraries (OpenSSL frees its global and
// per-thread state there); a thread still running then uses freed state, and under the
// sanitizers a live thread can also deadlock the leak checker's stop-the-world. So:
//
// - every program and test main calls `stop_threads()` before it returns (after the last
//   executor, connection and client it made are gone);
// - each owner registers its stop function with `on_stop` when it starts its thread, after it
//   has initialised the libraries its thread uses. `on_stop` also installs the function as an
//   exit handler, which therefore runs before those libraries' own cleanups (exit handlers run in
//   the reverse order of their registration): a main that returns without the call, or a call of
//   `exit`, still joins the threads before OpenSSL cleans up.
//
// Stop functions join their thread and leave the owner ready to start a new one on next use, so
// a test may stop them between cases. They are idempotent. `std::_Exit` (the program's Quit) runs
// no exit handler and needs none of this.
#pragma once

namespace kq_runtime::threads {

using StopFn = void (*)();

// Any thread. Registers `stop` once (later calls with the same function do nothing): it is called
// by `stop_threads` and by an exit handler installed now.
void on_stop(StopFn stop);

// Stops and joins every registered thread, the latest registered first. Call it on a thread of
// the program's own (main), never from one of the threads it stops.
void stop_threads();

}  // namespace kq_runtime::threads
