#pragma once

#include <QString>

// A folder that one running copy of the program holds as its own: a lock on
// a hidden file beside it (".NAME.lock") says it is in use, and the kernel
// frees the lock when the holder ends or crashes. Other copies sharing the
// parent folder leave a held folder alone and may remove one nobody holds.
class LockedFolder
{
public:
    LockedFolder() = default;
    // Gives the folder up and leaves it where it is.
    ~LockedFolder();
    Q_DISABLE_COPY(LockedFolder)

    // Makes a new folder in `parent` named `prefix` and a number that no
    // folder or lock there has, and holds it. False with errorString() set
    // when it cannot be made.
    bool create(const QString &parent, const QString &prefix);
    bool isHeld() const { return m_lock >= 0; }
    QString name() const { return m_name; }
    // The folder's path, ending in '/'.
    QString path() const;
    QString errorString() const { return m_error; }
    // Removes the folder with everything in it and gives it up.
    void remove();

    // Removes everything in `parent` but the folders a running copy holds
    // and their locks: folders of copies that ended or crashed, and what
    // else was left there. Links are removed as links; what they point at
    // stays. False when something could not be removed.
    static bool removeUnheld(const QString &parent);

private:
    void release();

    QString m_parent;
    QString m_name;
    QString m_error;
    int m_lock = -1;
};
