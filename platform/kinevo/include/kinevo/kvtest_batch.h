/* Test-only knobs of the batch interface and the queries (call log, scripted ray results). */
#ifndef KINEVO_KVTEST_BATCH_H_
#define KINEVO_KVTEST_BATCH_H_

#include <kinevo/kinevo.h>

KV_EXTERN_C_BEGIN

KV_EXTERN_C_END

#endif
