#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// An ini file held in memory: sections and keys keep their file order,
// values are plain text, comment and blank lines survive a rewrite.
// Section and key names match without regard to case; finding a section
// takes the same time however many there are. Saving writes the file
// through a temporary file and a rename, so the file on disk is always
// either the old or the new content, never a truncated mix.
//
// Another running copy of the program may have changed the file since it
// was read: saving re-reads it under a lock and makes only the changes made
// here since the last load or save, so the other copy's keys survive. A
// file that cannot be read is never written over.
class IniDocument
{
public:
    explicit IniDocument(const QString &fileName = QString());

    QString fileName() const { return m_fileName; }
    // Reads the file; a missing file is an empty document. False, with
    // errorString set, when the file exists but cannot be read (anything but
    // a regular file, or one larger than MaxFileSize).
    bool load();
    // Writes the changes made since the last load or save into the file as
    // it is now (the whole text after setText); false, with errorString
    // naming the file, when it cannot be read or written; the changes then
    // stay for the next save. Without changes nothing is written.
    bool save();
    bool hasChanges() const { return m_replaced || !m_changes.isEmpty(); }
    QString errorString() const { return m_error; }
    // The file is written readable by its owner alone (for files with secrets).
    void setOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }

    // Makes text the whole document; a save then writes it as it is.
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

    // Settings files are small; this leaves room for thousands of accounts
    // or presets and refuses a device or a stray huge file.
    static constexpr qint64 MaxFileSize = 16 << 20;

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

    // One edit as the caller made it, replayed on the file's newer content.
    struct Change
    {
        enum Kind { Write, DeleteKey, EraseSection } kind;
        QString section;
        QString key;
        QString value;
    };

    void parse(const QString &text);
    void apply(const Change &change);
    void rebuildIndex();
    bool readFile(QString *text);
    bool saveLocked();
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static int findKey(const Section &section, const QString &key);

    QString m_fileName;
    QString m_error;
    bool m_ownerOnly = false;
    QStringList m_preamble; // lines before the first section
    QList<Section> m_sections;
    QHash<QString, qsizetype> m_sectionIndex; // case-folded name -> first section of that name
    QList<Change> m_changes;
    bool m_replaced = false;
};
