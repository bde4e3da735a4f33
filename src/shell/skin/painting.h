#pragma once

// The painting operations the skinned windows call at creation.
#include "shell/skin/background_drag.h"
#include "shell/skin/list_tweaks.h"
#include "shell/skin/transparent_edit.h"
#include "shell/skin/window_outline.h"
