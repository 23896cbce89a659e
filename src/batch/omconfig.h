#pragma once

#include <QString>

#include <stdexcept>

#include "platform/ini/inidocument.h"

// Raised when the settings file cannot be written; the message names it.
class EConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The settings the program remembers between runs (the folders last chosen
// in its dialogs), kept in memory and written to disk on every change, as
// a merge with what another running copy may have written meanwhile.
class TOMConfig
{
public:
    // An empty file name means "ombrelle.ini" in the data folder.
    explicit TOMConfig(const QString &fileName = QString());
    // Writes the changes a failed write left (unless the file could not be
    // read); a failure is reported, never thrown.
    ~TOMConfig();
    Q_DISABLE_COPY(TOMConfig)

    QString FileName() const { return FIni.fileName(); }
    // Why the file could not be read at start (the defaults are in force
    // and the file is left as it is), once: empty when it was read, or was
    // told already here or by a WriteString.
    QString TakeLoadError();
    // The stored value, or defaultValue when the key is missing or empty.
    QString ReadString(const QString &key, const QString &defaultValue, const QString &section) const;
    // Stores the value and writes it to the file before returning; throws
    // EConfigError when the file cannot be written, or could not be read at
    // start and that was not told yet (the value stays in memory).
    void WriteString(const QString &key, const QString &value, const QString &section);
    // The user's pictures folder, else documents folder, with a trailing
    // '/'; empty when the desktop knows neither.
    static QString GetPicturesFolder();

private:
    IniDocument FIni;
    QString FLoadError; // why the file could not be read; it is then never written
    bool FLoadErrorTold = false;
};
