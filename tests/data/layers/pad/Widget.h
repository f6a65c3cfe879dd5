#pragma once

#include "pad/PadState.h"

#include <QObject>
#include <QWidget>
#include <QtGui/QColor>
