#pragma once

#include <QStringList>

// ombrelle-cli watermark --layers FILE.json --out DIR PHOTO...
int RunWatermark(const QStringList &arguments);
extern const char *const WatermarkUsage;
