#pragma once

#include <QFile>
#include <QTemporaryDir>

// A runtime folder of the test program's own, in place before anything asks
// for it. The download slots live there: test programs running side by side
// would otherwise share them, as copies of the program do, and wait on each
// other's downloads.
class TPrivateRuntime
{
public:
    TPrivateRuntime()
    {
        if (Folder.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Folder.path()));
    }
    bool IsValid() const { return Folder.isValid(); }

private:
    QTemporaryDir Folder;
};
