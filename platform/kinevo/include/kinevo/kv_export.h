/* Linkage and small portability macros shared by every public header. */
#ifndef KINEVO_KV_EXPORT_H_
#define KINEVO_KV_EXPORT_H_

#ifdef __cplusplus
#define KV_EXTERN_C_BEGIN extern "C" {
#define KV_EXTERN_C_END }
#define KV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KV_EXTERN_C_BEGIN
#define KV_EXTERN_C_END
#define KV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#define KV_API __attribute__((visibility("default")))

#endif
