#include "inidocument.h"

#include <QFile>

#include "platform/shell/wholefile.h"

namespace {

QString oneLine(QString text)
{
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

} // namespace

IniDocument::IniDocument(const QString &fileName)
    : m_fileName(fileName)
{
}

bool IniDocument::load()
{
    m_error.clear();
    QFile file(m_fileName);
    if (!file.exists()) {
        setText(QString());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Could not read the file \"%1\": %2").arg(m_fileName, file.errorString());
        return false;
    }
    setText(QString::fromUtf8(file.readAll()));
    return true;
}

bool IniDocument::save()
{
    m_error.clear();
    QString why;
    if (writeWholeFile(m_fileName, text().toUtf8(), &why, m_ownerOnly))
        return true;
    m_error = QStringLiteral("Could not write the file \"%1\": %2. Check that the folder exists, "
                             "that you may write to it and that the disk is not full.")
                 .arg(m_fileName, why);
    return false;
}

void IniDocument::setText(const QString &text)
{
    m_preamble.clear();
    m_sections.clear();
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            m_sections.append({trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        if (m_sections.isEmpty())
            m_preamble.append(line);
        else if (key.isEmpty() || isComment(trimmed))
            m_sections.last().lines.append({false, line, {}});
        else
            m_sections.last().lines.append({true, key, line.mid(equals + 1)});
    }
}

QString IniDocument::text() const
{
    QStringList out = m_preamble;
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

const IniDocument::Section *IniDocument::findSection(const QString &name) const
{
    for (const Section &section : m_sections)
        if (sameName(section.name, name))
            return &section;
    return nullptr;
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

QString IniDocument::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *found = findSection(section);
    const int index = found ? findKey(*found, key) : -1;
    return index < 0 ? defaultValue : found->lines[index].value;
}

void IniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    Section *found = findSection(oneLine(section));
    if (!found) {
        m_sections.append({oneLine(section), {}});
        found = &m_sections.last();
    }
    const int index = findKey(*found, oneLine(key));
    if (index >= 0) {
        found->lines[index].value = oneLine(value);
        return;
    }
    // New keys go after the last key, before trailing blank or comment lines.
    int at = int(found->lines.size());
    while (at > 0 && !found->lines[at - 1].isKey)
        --at;
    found->lines.insert(at, {true, oneLine(key), oneLine(value)});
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
    for (const Section &section : m_sections)
        if (!names.contains(section.name, Qt::CaseInsensitive))
            names.append(section.name);
    return names;
}

QStringList IniDocument::keys(const QString &section) const
{
    QStringList keys;
    if (const Section *found = findSection(section))
        for (const Line &line : found->lines)
            if (line.isKey && !keys.contains(line.key, Qt::CaseInsensitive))
                keys.append(line.key);
    return keys;
}

bool IniDocument::eraseSection(const QString &section)
{
    const qsizetype before = m_sections.size();
    m_sections.removeIf([&section](const Section &s) { return sameName(s.name, section); });
    return m_sections.size() != before;
}

bool IniDocument::deleteKey(const QString &section, const QString &key)
{
    Section *found = findSection(section);
    const int index = found ? findKey(*found, key) : -1;
    if (index < 0)
        return false;
    found->lines.removeAt(index);
    return true;
}
