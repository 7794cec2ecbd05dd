/* The Kinevo engine's public C interface. Test-only knobs are in <kinevo/kvtest.h>. */
#ifndef KINEVO_KINEVO_H_
#define KINEVO_KINEVO_H_

#include <kinevo/kv_batch.h>
#include <kinevo/kv_callbacks.h>
#include <kinevo/kv_data.h>
#include <kinevo/kv_engine.h>
#include <kinevo/kv_export.h>
#include <kinevo/kv_log.h>
#include <kinevo/kv_math.h>
#include <kinevo/kv_model.h>
#include <kinevo/kv_query.h>
#include <kinevo/kv_render_support.h>
#include <kinevo/kv_resource.h>
#include <kinevo/kv_spec.h>
#include <kinevo/kv_types.h>
#include <kinevo/kv_vis.h>
#include <kinevo/kv_visual.h>

#endif
