#pragma once

#include "setup/Setup.h"
