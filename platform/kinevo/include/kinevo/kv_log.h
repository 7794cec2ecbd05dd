/* Messages, log records and the error path. */
#ifndef KINEVO_KV_LOG_H_
#define KINEVO_KV_LOG_H_

#include <kinevo/kv_types.h>

#define kvLOGMESSAGE 1024 /* bytes of a record's message, terminator included */

/* One log record, handed to the handlers on the thread that logs. */
struct kvLogRecord_ {
  int level;                  /* kvtLogLevel */
  int topic;                  /* 1..kvNTOPIC; 0 or less: no topic */
  char message[kvLOGMESSAGE]; /* NUL-terminated */
  const char* prefix;         /* optional, may be null ("Error", "Warning", ...) */
  const char* extra;          /* optional second text, may be null */
  const char* file;           /* reporting source file, may be null */
  const char* func;           /* reporting function, may be null */
};
typedef struct kvLogRecord_ kvLogRecord;

/* A log handler. For a level-3 record it may leave by a long jump and never return. */
typedef void (*kvfLogHandler)(const kvLogRecord* record);

/* Log configuration, read and written whole. */
struct kvLogConfig_ {
  kvtByte terminal;    /* print records without a handler to stderr */
  kvtByte file;        /* also append them to KINEVO_LOG.TXT in the working folder */
  uint32_t topic_mask; /* bit i enables topic i+1 */
};
typedef struct kvLogConfig_ kvLogConfig;

/* What kvu_error does after the handlers returned. */
typedef enum kvtErrorMode_ {
  kvERRMODE_RETURN = 0, /* return to the caller, which goes on with its fallback */
  kvERRMODE_THROW = 1,  /* throw kinevo::EngineError (kinevo/kv_error.h) carrying the message */
  kvERRMODE_EXIT = 2    /* print the message and end the process with status 1 (the default) */
} kvtErrorMode;

KV_EXTERN_C_BEGIN

KV_API void kvu_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KV_API void kvu_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
KV_API void kvu_message(int level, int topic, const char* file, const char* func, const char* fmt,
                        ...) __attribute__((format(printf, 5, 6)));

/* Install the process-wide handler; returns the one it replaces. */
KV_API kvfLogHandler kvu_setLogHandler(kvfLogHandler handler);
KV_API void kvu_getLogConfig(kvLogConfig* config);
KV_API void kvu_setLogConfig(const kvLogConfig* config);

/* Select the error mode; returns the previous one. Unknown values are ignored. */
KV_API int kvu_setErrorMode(int mode);
KV_API int kvu_getErrorMode(void);

/* Per-thread handler hooks: a thread's own handler takes precedence over the global one. */
KV_API kvfLogHandler _kvPRIVATE_setTlsLogHandler(kvfLogHandler handler);
KV_API kvfLogHandler _kvPRIVATE_getGlobalLogHandler(void);

/* Name tables: topics (kvNTOPIC). */
KV_API extern const char* kvTOPICSTRING[kvNTOPIC];

KV_EXTERN_C_END

#endif
