// Every built-in mesh builder in one include.
#pragma once

#include "studio/render/builtin/builtin_builder.h"
#include "studio/render/builtin/haze_builder.h"
#include "studio/render/builtin/line_builders.h"
#include "studio/render/builtin/planar_builders.h"
#include "studio/render/builtin/sphere_builders.h"
#include "studio/render/builtin/tube_builders.h"
