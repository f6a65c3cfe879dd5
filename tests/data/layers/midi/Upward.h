#pragma once

#include "app/MainForm.h"
#include "pad/PadState.h"
#include "setup/Setup.h"
