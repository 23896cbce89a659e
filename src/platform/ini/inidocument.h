#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An ini file held in memory: sections and keys keep their file order,
// values are plain text, comment and blank lines survive a rewrite.
// Section and key names match without regard to case. Saving writes the
// whole file through a temporary file and a rename, so the file on disk is
// always either the old or the new content, never a truncated mix.
class TIniDocument
{
public:
    explicit TIniDocument(const QString &fileName = QString());

    QString FileName() const { return FFileName; }
    // Reads the file; a missing file is an empty document. False, with
    // ErrorString set, when the file exists but cannot be read.
    bool Load();
    // Writes the whole document; false, with ErrorString naming the file,
    // when it cannot be written.
    bool Save();
    QString ErrorString() const { return FError; }
    // The file is written readable by its owner alone (for files with secrets).
    void SetOwnerOnly(bool ownerOnly) { FOwnerOnly = ownerOnly; }

    void SetText(const QString &text);
    QString Text() const;

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Line breaks in names and values become spaces: one key is one line.
    void WriteString(const QString &section, const QString &key, const QString &value);
    bool HasSection(const QString &section) const;
    bool HasKey(const QString &section, const QString &key) const;
    QStringList Sections() const;
    QStringList Keys(const QString &section) const;
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);

private:
    struct TLine
    {
        bool IsKey = false;
        QString Key;   // IsKey: the key; otherwise the raw comment or blank line
        QString Value;
    };
    struct TSection
    {
        QString Name;
        QList<TLine> Lines;
    };

    const TSection *FindSection(const QString &name) const;
    TSection *FindSection(const QString &name);
    static int FindKey(const TSection &section, const QString &key);

    QString FFileName;
    QString FError;
    bool FOwnerOnly = false;
    QStringList FPreamble; // lines before the first section
    QList<TSection> FSections;
};
