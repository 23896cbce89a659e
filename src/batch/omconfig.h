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
// in its dialogs), kept in memory and written to disk on every change.
class TOMConfig
{
public:
    // An empty file name means "ombrelle.ini" in the data folder.
    explicit TOMConfig(const QString &fileName = QString());
    // Writes the settings once more (unless the file could not be read);
    // a failure is reported, never thrown.
    ~TOMConfig();
    Q_DISABLE_COPY(TOMConfig)

    QString FileName() const { return FIni.fileName(); }
    // The stored value, or defaultValue when the key is missing or empty.
    QString ReadString(const QString &key, const QString &defaultValue, const QString &section) const;
    // Stores the value and writes the whole file before returning; throws
    // EConfigError when the file cannot be written, or could not be read at
    // start (the value stays in memory).
    void WriteString(const QString &key, const QString &value, const QString &section);
    // The user's pictures folder, else documents folder, with a trailing
    // '/'; empty when the desktop knows neither.
    static QString GetPicturesFolder();

private:
    IniDocument FIni;
    QString FLoadError; // why the file could not be read; it is then never written
};
