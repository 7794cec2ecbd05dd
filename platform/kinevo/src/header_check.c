/* Compiles the public headers as C, so they stay usable from C and ctypes-minded code. */
#include <kinevo/kinevo.h>
#include <kinevo/kvtest.h>
