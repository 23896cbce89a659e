#pragma once

#include <QStringList>

// ombrelle-cli resize [--width W] [--height H] --out DIR FILE...
int RunResize(const QStringList &arguments);
extern const char *const ResizeUsage;
