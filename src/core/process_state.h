#pragma once

#include <functional>

// Process-wide state (memos, caches, modes, engine bindings) that a module
// keeps for the life of the process registers how to go back to its state at
// start. A process that runs many independent jobs one after another (the
// test runner) calls reset_all() between them; the program itself never does.
namespace sorvane::core::process_state {

using Reset = std::function<void()>;

// Adds `reset` to the list; returns true, so a module can register from the
// initialiser of a namespace-scope constant next to the state it owns.
bool add_reset(Reset reset);

// Runs every registered reset, in the order they were added.
void reset_all();

}  // namespace sorvane::core::process_state
