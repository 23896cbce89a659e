#pragma once

#include <QStringList>

// ombrelle-cli rotate (--cw | --ccw) --out DIR FILE...
int RunRotate(const QStringList &arguments);
extern const char *const RotateUsage;
