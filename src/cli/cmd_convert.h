/*
 * Declares the convert command's entry point and its usage text.
 */
#pragma once

#include <QStringList>

extern const char *const ConvertUsage;

int RunConvert(const QStringList &arguments);
