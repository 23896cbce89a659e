/*
 * Parses ini text into a list of sections and lines, edits it in memory and writes it back merged
 * with what is on disk. Lookups go through findSection, which uses m_sectionIndex, and then
 * findKey. writeString, eraseSection and deleteKey each build a Change that apply carries out at
 * once and m_changes keeps; a save parses the file again and runs the kept changes through that
 * same apply. setText drops the kept changes and sets m_replaced, which makes the save skip the
 * merge. m_sectionIndex holds positions in m_sections, so code that adds or removes sections must
 * keep the two in step.
 */
#include "inidocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <unistd.h>

#include "platform/shell/filelock.h"
#include "platform/shell/wholefile.h"

namespace {

QString oneLine(QString text)
{
    // The pair goes first, so that a Windows line end gives one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

// m_sectionIndex is filled and searched with this form of a name; a lookup with the plain name
// would miss sections written with capitals.
QString indexName(const QString &name)
{
    return name.toCaseFolded();
}

// Writers of one file take turns through a lock file beside it; the file
// itself cannot carry the lock, since every save puts a new file in its
// place. A writer holds it for a read and a write of a small file, so a
// few seconds is far more than a live one needs.
constexpr int LockWaitMs = 5000;

// "/home/a/app.ini" gives "/home/a/.app.ini.lock".
QByteArray lockFileName(const QString &fileName)
{
    const QFileInfo info(fileName);
    return QFile::encodeName(info.dir().filePath(u'.' + info.fileName() + QStringLiteral(".lock")));
}

} // namespace

IniDocument::IniDocument(const QString &fileName)
    : m_fileName(fileName)
{
}

// A missing file counts as success with empty text. On failure the caller's text is left untouched
// and m_error says why.
bool IniDocument::readFile(QString *text)
{
    QByteArray data;
    QString why;
    switch (readWholeFile(m_fileName, MaxFileSize, &data, &why)) {
    case ReadResult::Missing:
        text->clear();
        return true;
    case ReadResult::Read:
        *text = QString::fromUtf8(data);
        return true;
    case ReadResult::Failed:
        break;
    }
    m_error = QStringLiteral("Could not read the settings file: %1 It is left as it is.").arg(why);
    return false;
}

bool IniDocument::load()
{
    m_error.clear();
    QString content;
    // Returning before parse keeps the earlier content and the unsaved changes when the read
    // fails.
    if (!readFile(&content))
        return false;
    parse(content);
    m_changes.clear();
    m_replaced = false;
    return true;
}

bool IniDocument::save()
{
    m_error.clear();
    if (!hasChanges())
        return true;
    const int lock = openLockedWaiting(lockFileName(m_fileName), LockWaitMs);
    if (lock < 0) {
        // errno is read straight after the failed open, before another call can change it.
        m_error = errno == EWOULDBLOCK
            ? QStringLiteral("Could not write the file \"%1\": another running copy of the program kept it busy. "
                             "Try again.")
                  .arg(m_fileName)
            : QStringLiteral("Could not write the file \"%1\": %2. Check that the folder exists and that you may "
                             "write to it.")
                  .arg(m_fileName, qt_error_string(errno));
        return false;
    }
    // The lock is held over the read, the merge and the write, so another writer that takes it
    // cannot save in between. The result is kept in a variable so that the lock is closed on
    // failure too.
    const bool saved = saveLocked();
    ::close(lock);
    return saved;
}

bool IniDocument::saveLocked()
{
    if (!m_replaced) {
        QString onDisk;
        if (!readFile(&onDisk))
            return false;
        // parse rebuilds the sections from the file and so drops the edits already made in memory;
        // the replay puts them back. With a=1 loaded, a=3 written here and b=2 added on disk
        // meanwhile, the result holds a=3 and b=2.
        const QList<Change> changes = m_changes;
        parse(onDisk);
        for (const Change &change : changes)
            apply(change);
    }
    QString why;
    if (writeWholeFile(m_fileName, text().toUtf8(), &why, m_ownerOnly)) {
        m_changes.clear();
        m_replaced = false;
        return true;
    }
    m_error = QStringLiteral("Could not write the file \"%1\": %2. Check that the folder exists, "
                             "that you may write to it and that the disk is not full.")
                 .arg(m_fileName, why);
    return false;
}

void IniDocument::setText(const QString &text)
{
    // The changes made so far belonged to the old content, so they are dropped, not replayed on
    // this one.
    parse(text);
    m_changes.clear();
    m_replaced = true;
}

void IniDocument::parse(const QString &text)
{
    m_preamble.clear();
    m_sections.clear();
    QStringList lines = text.split(u'\n');
    // Text ending in a line break splits into one extra empty piece: "[a]\nx=1\n" gives three.
    // Without this, each load and save would add a blank line, as text() ends with a line break
    // itself.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Tested before the equals sign, so "[a=b]" is a section named "a=b".
        if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            m_sections.append({trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        // The first equals sign divides the line and only the key is trimmed: "a = x=y" gives the
        // key "a" and the value " x=y". A line such as "=x" has no key and is kept raw.
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        // Lines above the first section stay raw even if they look like keys, so lookups do not
        // find them.
        if (m_sections.isEmpty())
            m_preamble.append(line);
        else if (key.isEmpty() || isComment(trimmed))
            m_sections.last().lines.append({false, line, {}});
        else
            m_sections.last().lines.append({true, key, line.mid(equals + 1)});
    }
    rebuildIndex();
}

void IniDocument::rebuildIndex()
{
    m_sectionIndex.clear();
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        const QString name = indexName(m_sections[i].name);
        // The first of several sections with one name wins; the later ones stay in the list and
        // are still written out.
        if (!m_sectionIndex.contains(name))
            m_sectionIndex.insert(name, i);
    }
}

QString IniDocument::text() const
{
    QStringList out = m_preamble;
    // out.last() is reached only from the second section on, when out already holds a header, so
    // the list is not empty there.
    for (const Section &section : m_sections) {
        // A blank line between sections keeps hand-read files tidy; one
        // that came from the file is kept, never doubled.
        if (&section != &m_sections.first() && !out.last().trimmed().isEmpty())
            out.append(QString());
        out.append(u'[' + section.name + u']');
        for (const Line &line : section.lines)
            out.append(line.isKey ? line.key + u'=' + line.value : line.key);
    }
    return out.isEmpty() ? QString() : out.join(u'\n') + u'\n';
}

// The pointer leads into m_sections and holds only until that list changes.
const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    const auto found = m_sectionIndex.constFind(indexName(name));
    return found == m_sectionIndex.cend() ? nullptr : &m_sections[*found];
}

IniDocument::Section *IniDocument::findSection(const QString &name)
{
    return const_cast<Section *>(std::as_const(*this).findSection(name));
}

int IniDocument::findKey(const Section &section, const QString &key)
{
    for (int i = 0; i < section.lines.size(); ++i)
        if (section.lines[i].isKey && sameName(section.lines[i].key, key))
            return i;
    return -1;
}

// The default stands in for an absent key only: a line "a=" gives an empty string.
QString IniDocument::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *found = findSection(section);
    const int index = found ? findKey(*found, key) : -1;
    return index < 0 ? defaultValue : found->lines[index].value;
}

void IniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    const Change change{Change::Write, oneLine(section), oneLine(key), oneLine(value)};
    apply(change);
    m_changes.append(change);
}

// Changes memory only and records nothing, because saveLocked replays the recorded changes through
// it.
void IniDocument::apply(const Change &change)
{
    switch (change.kind) {
    case Change::EraseSection:
        // Every section of that name goes, not just the indexed one. Those behind move up, so the
        // index is built anew.
        m_sections.removeIf([&change](const Section &s) { return sameName(s.name, change.section); });
        rebuildIndex();
        return;
    case Change::DeleteKey:
        if (Section *found = findSection(change.section)) {
            if (const int index = findKey(*found, change.key); index >= 0)
                found->lines.removeAt(index);
        }
        return;
    case Change::Write:
        break;
    }
    const QString &key = change.key;
    const QString &value = change.value;
    Section *found = findSection(change.section);
    if (!found) {
        // The size before the append is the position the new section will get.
        m_sectionIndex.insert(indexName(change.section), m_sections.size());
        m_sections.append({change.section, {}});
        // Taken after the append, which may move the list's elements.
        found = &m_sections.last();
    }
    const int index = findKey(*found, key);
    if (index >= 0) {
        found->lines[index].value = value;
        return;
    }
    // New keys go after the last key, before trailing blank or comment lines.
    int at = int(found->lines.size());
    // With the lines x=1, y=2, a blank and a comment, at goes from 4 to 2 and the new key lands
    // under y=2. In a section without keys it reaches 0, right below the header.
    while (at > 0 && !found->lines[at - 1].isKey)
        --at;
    found->lines.insert(at, {true, key, value});
}

bool IniDocument::hasSection(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniDocument::hasKey(const QString &section, const QString &key) const
{
    const Section *found = findSection(section);
    return found && findKey(*found, key) >= 0;
}

QStringList IniDocument::sections() const
{
    QStringList names;
    // A repeated name is listed once: the index gives the first position, which differs from i for
    // the later ones.
    for (qsizetype i = 0; i < m_sections.size(); ++i)
        if (m_sectionIndex.value(indexName(m_sections[i].name)) == i)
            names.append(m_sections[i].name);
    return names;
}

QStringList IniDocument::keys(const QString &section) const
{
    QStringList keys;
    QSet<QString> seen;
    if (const Section *found = findSection(section)) {
        for (const Line &line : found->lines) {
            // Of keys differing only in case the first spelling is listed, the same line findKey
            // returns.
            const QString name = indexName(line.key);
            if (line.isKey && !seen.contains(name)) {
                seen.insert(name);
                keys.append(line.key);
            }
        }
    }
    return keys;
}

bool IniDocument::eraseSection(const QString &section)
{
    // Nothing is recorded when there is nothing to erase, so hasChanges() is not set by it.
    if (!hasSection(section))
        return false;
    const Change change{Change::EraseSection, section, {}, {}};
    apply(change);
    m_changes.append(change);
    return true;
}

bool IniDocument::deleteKey(const QString &section, const QString &key)
{
    if (!hasKey(section, key))
        return false;
    const Change change{Change::DeleteKey, section, key, {}};
    apply(change);
    m_changes.append(change);
    return true;
}
