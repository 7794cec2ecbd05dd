// Flushing the C library's standard output streams where nothing may wait any more: after the
// exit's deadline, and in a child made by fork(). fflush(NULL) takes the lock of every stream, and
// a thread may hold one for good: a daemon thread blocked in fgets on stdin (as Python's input()
// is on a terminal without readline) holds stdin's until a line comes, and a child made by fork()
// finds a stream locked by a thread of its parent that it does not have. stdout and stderr are
// flushed where their locks can be taken at once; what is held, and every other stream, is left.
#pragma once

#include <stdio.h>

namespace kinevo {

inline void FlushStandardStreamsWithoutWaiting() {
  for (FILE* stream : {stdout, stderr}) {
    if (ftrylockfile(stream) != 0) continue;
    fflush_unlocked(stream);
    funlockfile(stream);
  }
}

}  // namespace kinevo
