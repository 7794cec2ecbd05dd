// The interface of libkv_process, the library that holds what the package's extension modules
// share in a process: one copy of it, whichever module loads first. Its other symbols are hidden.
#pragma once

#define KV_PROCESS_API __attribute__((visibility("default")))
