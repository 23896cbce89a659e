#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

struct SimFilePart
{
    QString name;
    QString fileName;
    QString contentType;
    QByteArray data;
};

// The parameters of one call, gathered from the address and the body.
struct SimForm
{
    QMap<QString, QString> params;
    QList<SimFilePart> files;

    QString value(const QString &name) const { return params.value(name); }
    const SimFilePart *file(const QString &name) const;

    // Adds the parts of a multipart/form-data body. Accepts what the desktop
    // client writes: a body that starts with CR LF, an empty Content-Type,
    // and a body with no part at all. Returns false with a reason otherwise.
    bool addMultipart(const QByteArray &body, const QByteArray &boundary, QString *error);

    // MD5 signature over the shared secret and every name+value pair except
    // api_sig, ordered by name, as Flickr computes it.
    QString signature(const QString &sharedSecret) const;
};

// The boundary parameter of a multipart Content-Type, or empty.
QByteArray simBoundaryOf(const QByteArray &contentType);
