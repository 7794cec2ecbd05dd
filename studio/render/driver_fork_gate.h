// fork() only between stretches of OpenGL driver work. While Mesa makes or ends a context or
// compiles a shader it holds locks of the whole process; a child forked meanwhile inherits them
// held by a thread it does not have, and its own first context or shader waits for them forever.
// A fork therefore waits, in a fork handler, until every such stretch has ended: the contexts
// being made or shut down, the waits for an engine, and the frames handed to an engine's driver
// thread (each marked by a fence behind its commands). New stretches wait for the fork. No
// stretch runs Python code or takes another lock of ours, so a fork from a thread that holds the
// interpreter lock (os.fork) waits for nothing that needs it.
#pragma once

namespace filament {
class Engine;
class Fence;
}  // namespace filament

namespace kinevo {

// A stretch of driver work on the calling thread (making an engine, waiting for one, shutting one
// down): forks wait for its end, and it waits for a fork under way to end first. Nested stretches
// of one thread count as the outer one.
class DriverWork {
 public:
  DriverWork();
  ~DriverWork();
  DriverWork(const DriverWork&) = delete;
  DriverWork& operator=(const DriverWork&) = delete;
};

// The frames an engine's driver thread may still be running, as a fence queued behind them; used
// from the engine's own thread. A fork waits for the fence.
class DriverTail {
 public:
  explicit DriverTail(filament::Engine* engine);
  // Forgets the fence; destroys it unless the engine is a parent's (after fork()).
  ~DriverTail();
  DriverTail(const DriverTail&) = delete;
  DriverTail& operator=(const DriverTail&) = delete;

  // Queues a fence behind every command queued so far, in place of the last one. Called just
  // before a frame ends, which hands the commands and the fence to the driver thread.
  void Mark();
  // The engine has been waited for: no frame is left to wait for.
  void Settled();

 private:
  void Replace(filament::Fence* fence);

  filament::Engine* engine_;
  filament::Fence* fence_ = nullptr;
};

}  // namespace kinevo
