// How a process made by fork() ends when the process that forked it, or an ancestor, used the
// OpenGL driver. Mesa registers exit handlers as it loads and first starts its parts: on the
// thread that makes a context, and on an engine's driver thread as it first compiles. They join
// the driver's worker threads (the shader cache's writers among them). A child has none of those
// threads, and glibc hands their stacks to the child's new threads, so the join waits for
// whichever thread of the child now has the stack, or for one that never ends: exit() never
// returns, or crashes. In such a child an exit handler that runs before every handler of the
// driver ends the process at exit() with the status it was given, after flushing stdout and
// stderr where that needs no wait (flush_without_waiting.h), and skips the handlers registered
// before it and the static destructors, as multiprocessing's forked children do with os._exit().
// The process that first used the driver exits as usual.
#pragma once

namespace kinevo {

// This process uses the driver from now on: called as every stretch of driver work begins
// (fork_gate.h), before the driver is touched. The first call in a process tree names the process
// that exits as usual; its descendants end through the handler.
void NoteDriverUse();

// Registers the handler once per process tree, once an engine has been made: children forked
// from then on inherit it, registered after what the driver registered while the engine was made.
void EndForkedChildrenAtExit();

// For the start of this process's exit, before exit() runs the C library's exit handlers: in a
// descendant of the process that used the driver, registers the handler again, after every
// handler registered so far, so that it runs first. That covers what the driver registered
// whatever stage its work had reached when the fork came (a child forked amid the making of a
// context once the fork's wait had run out) and what it registered later (on a driver thread's
// first compile). Once per process; does nothing in the process that used the driver, nor where
// none did.
void EndThisForkedChildFirstAtExit();

}  // namespace kinevo
