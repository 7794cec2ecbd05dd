/* Model specifications: a parsed description whose settings can be edited before compiling. */
#ifndef KINEVO_KV_SPEC_H_
#define KINEVO_KV_SPEC_H_

#include <kinevo/kv_model.h>
#include <kinevo/kv_resource.h>

struct kvSpec_ {
  kvOption option; /* copied into every model compiled from this spec */
  kvVisual visual;
  kvStatistic stat;
  void* _impl; /* the parsed description */
};
typedef struct kvSpec_ kvSpec;

KV_EXTERN_C_BEGIN

/* Parses a JSON description; null on failure, with a message naming the field in `error`. */
KV_API kvSpec* kv_parseSpec(const char* json, char* error, int nerror);
KV_API kvSpec* kv_loadSpec(const char* filename, const kvVFS* vfs, char* error, int nerror);
KV_API kvModel* kv_compile(const kvSpec* spec, char* error, int nerror);
KV_API void kv_deleteSpec(kvSpec* spec);

KV_EXTERN_C_END

#endif
