#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An ini file held in memory: sections and keys keep their file order,
// values are plain text, comment and blank lines survive a rewrite.
// Section and key names match without regard to case. Saving writes the
// whole file through a temporary file and a rename, so the file on disk is
// always either the old or the new content, never a truncated mix.
class IniDocument
{
public:
    explicit IniDocument(const QString &fileName = QString());

    QString fileName() const { return m_fileName; }
    // Reads the file; a missing file is an empty document. False, with
    // errorString set, when the file exists but cannot be read.
    bool load();
    // Writes the whole document; false, with errorString naming the file,
    // when it cannot be written.
    bool save();
    QString errorString() const { return m_error; }
    // The file is written readable by its owner alone (for files with secrets).
    void setOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }

    void setText(const QString &text);
    QString text() const;

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Line breaks in names and values become spaces: one key is one line.
    void writeString(const QString &section, const QString &key, const QString &value);
    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    bool eraseSection(const QString &section);
    bool deleteKey(const QString &section, const QString &key);

private:
    struct Line
    {
        bool isKey = false;
        QString key;   // isKey: the key; otherwise the raw comment or blank line
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Line> lines;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static int findKey(const Section &section, const QString &key);

    QString m_fileName;
    QString m_error;
    bool m_ownerOnly = false;
    QStringList m_preamble; // lines before the first section
    QList<Section> m_sections;
};
