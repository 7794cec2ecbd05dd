/* Resources: named byte streams served by prefix providers, a virtual file system or plain files.
 */
#ifndef KINEVO_KV_RESOURCE_H_
#define KINEVO_KV_RESOURCE_H_

#include <kinevo/kv_types.h>

struct kvpResourceProvider_;

/* An open resource. */
struct kvResource_ {
  char* name; /* full name, prefix included */
  void* data; /* the provider's slot */
  char timestamp[512];
  const struct kvpResourceProvider_* provider; /* null for the VFS and plain files */
  void* _impl;                                 /* engine-owned state */
};
typedef struct kvResource_ kvResource;

/* Returns the size in bytes, 0 when the resource cannot be opened. */
typedef int (*kvfOpenResource)(kvResource* resource);
/* Points *buffer at the content and returns its size in bytes; 0 or less on failure. */
typedef int (*kvfReadResource)(kvResource* resource, const void** buffer);
typedef void (*kvfCloseResource)(kvResource* resource);
typedef void (*kvfGetResourceDir)(kvResource* resource, const char** dir, int* ndir);
/* 1 when the resource changed since `timestamp`, 0 when not, -1 when unknown. */
typedef int (*kvfResourceModified)(const kvResource* resource, const char* timestamp);

struct kvpResourceProvider_ {
  const char* prefix; /* names "prefix:..." go to this provider */
  kvfOpenResource open;
  kvfReadResource read;
  kvfCloseResource close;
  kvfGetResourceDir getdir;     /* optional */
  kvfResourceModified modified; /* optional */
  void* data;                   /* the provider's own data */
};
typedef struct kvpResourceProvider_ kvpResourceProvider;

/* Virtual file system: named in-memory buffers, looked up before providers and files. */
struct kvVFS_ {
  void* _impl;
};
typedef struct kvVFS_ kvVFS;

KV_EXTERN_C_BEGIN

KV_API void kvp_defaultProvider(kvpResourceProvider* provider);
/* Keeps a copy of the record and of its prefix. Returns the provider's id (> 0); 0 when the
   record is invalid (empty prefix, a prefix with ':' or '/', missing open/read/close); -1 when
   another provider already serves the prefix. Registering an identical record again returns
   its id. */
KV_API int kvp_registerProvider(const kvpResourceProvider* provider);
/* The provider for the prefix of `name` (text before the first ':', case-insensitive), or null. */
KV_API const kvpResourceProvider* kvp_findProvider(const char* name);
KV_API int kvp_providerCount(void);

KV_API void kv_defaultVFS(kvVFS* vfs);
/* 0 on success, 1 when the name is taken, -1 on bad arguments. */
KV_API int kv_addBufferVFS(kvVFS* vfs, const char* name, const void* buffer, int nbuffer);
KV_API void kv_deleteVFS(kvVFS* vfs);

/* Opens `name`: from `vfs` when it holds it, else through its prefix's provider, else as the
   file `dir`/`name`. Null on failure, with the reason in `error` when nerror > 0. */
KV_API kvResource* kvu_openResource(const char* dir, const char* name, const kvVFS* vfs,
                                    char* error, size_t nerror);
/* Points *buffer at the content (valid until close) and returns its size; -1 on failure. */
KV_API int kvu_readResource(kvResource* resource, const void** buffer);
KV_API void kvu_closeResource(kvResource* resource);

KV_EXTERN_C_END

#endif
