#pragma once

#include <QStringList>

// ombrelle-cli upload [--title T] [--description D] [--tags "a b"] [--set NAME]
//                     [--public|--private|--friends|--family] FILE...
int RunUpload(const QStringList &arguments);
extern const char *const UploadUsage;

// ombrelle-cli sets
int RunSets(const QStringList &arguments);
extern const char *const SetsUsage;
