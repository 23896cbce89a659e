#include "inidocument.h"

#include <QFile>

#include "platform/shell/wholefile.h"

namespace {

QString OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsComment(const QString &trimmed)
{
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

} // namespace

TIniDocument::TIniDocument(const QString &fileName)
    : FFileName(fileName)
{
}

bool TIniDocument::Load()
{
    FError.clear();
    QFile file(FFileName);
    if (!file.exists()) {
        SetText(QString());
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        FError = QStringLiteral("Could not read the file \"%1\": %2").arg(FFileName, file.errorString());
        return false;
    }
    SetText(QString::fromUtf8(file.readAll()));
    return true;
}

bool TIniDocument::Save()
{
    FError.clear();
    QString why;
    if (WriteWholeFile(FFileName, Text().toUtf8(), &why, FOwnerOnly))
        return true;
    FError = QStringLiteral("Could not write the file \"%1\": %2. Check that the folder exists, "
                            "that you may write to it and that the disk is not full.")
                 .arg(FFileName, why);
    return false;
}

void TIniDocument::SetText(const QString &text)
{
    FPreamble.clear();
    FSections.clear();
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            FSections.append({trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        if (FSections.isEmpty())
            FPreamble.append(line);
        else if (key.isEmpty() || IsComment(trimmed))
            FSections.last().Lines.append({false, line, {}});
        else
            FSections.last().Lines.append({true, key, line.mid(equals + 1)});
    }
}

QString TIniDocument::Text() const
{
    QStringList out = FPreamble;
    for (const TSection &section : FSections) {
        // A blank line between sections keeps hand-read files tidy; one
        // that came from the file is kept, never doubled.
        if (&section != &FSections.first() && !out.last().trimmed().isEmpty())
            out.append(QString());
        out.append(u'[' + section.Name + u']');
        for (const TLine &line : section.Lines)
            out.append(line.IsKey ? line.Key + u'=' + line.Value : line.Key);
    }
    return out.isEmpty() ? QString() : out.join(u'\n') + u'\n';
}

const TIniDocument::TSection *TIniDocument::FindSection(const QString &name) const
{
    for (const TSection &section : FSections)
        if (SameName(section.Name, name))
            return &section;
    return nullptr;
}

TIniDocument::TSection *TIniDocument::FindSection(const QString &name)
{
    return const_cast<TSection *>(std::as_const(*this).FindSection(name));
}

int TIniDocument::FindKey(const TSection &section, const QString &key)
{
    for (int i = 0; i < section.Lines.size(); ++i)
        if (section.Lines[i].IsKey && SameName(section.Lines[i].Key, key))
            return i;
    return -1;
}

QString TIniDocument::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const TSection *found = FindSection(section);
    const int index = found ? FindKey(*found, key) : -1;
    return index < 0 ? defaultValue : found->Lines[index].Value;
}

void TIniDocument::WriteString(const QString &section, const QString &key, const QString &value)
{
    TSection *found = FindSection(OneLine(section));
    if (!found) {
        FSections.append({OneLine(section), {}});
        found = &FSections.last();
    }
    const int index = FindKey(*found, OneLine(key));
    if (index >= 0) {
        found->Lines[index].Value = OneLine(value);
        return;
    }
    // New keys go after the last key, before trailing blank or comment lines.
    int at = int(found->Lines.size());
    while (at > 0 && !found->Lines[at - 1].IsKey)
        --at;
    found->Lines.insert(at, {true, OneLine(key), OneLine(value)});
}

bool TIniDocument::HasSection(const QString &section) const
{
    return FindSection(section) != nullptr;
}

bool TIniDocument::HasKey(const QString &section, const QString &key) const
{
    const TSection *found = FindSection(section);
    return found && FindKey(*found, key) >= 0;
}

QStringList TIniDocument::Sections() const
{
    QStringList names;
    for (const TSection &section : FSections)
        if (!names.contains(section.Name, Qt::CaseInsensitive))
            names.append(section.Name);
    return names;
}

QStringList TIniDocument::Keys(const QString &section) const
{
    QStringList keys;
    if (const TSection *found = FindSection(section))
        for (const TLine &line : found->Lines)
            if (line.IsKey && !keys.contains(line.Key, Qt::CaseInsensitive))
                keys.append(line.Key);
    return keys;
}

bool TIniDocument::EraseSection(const QString &section)
{
    const qsizetype before = FSections.size();
    FSections.removeIf([&section](const TSection &s) { return SameName(s.Name, section); });
    return FSections.size() != before;
}

bool TIniDocument::DeleteKey(const QString &section, const QString &key)
{
    TSection *found = FindSection(section);
    const int index = found ? FindKey(*found, key) : -1;
    if (index < 0)
        return false;
    found->Lines.removeAt(index);
    return true;
}
