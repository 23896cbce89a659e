/*
 * Turns each size element of a photo's getSizes answer into a list item, in answer order.
 */
#include "flickritems.h"

void TFlickrSizeList::Parse()
{
    while (NextPart()) {
        if (!AtTagWithAttributes(QStringLiteral("size")))
            continue;
        TFlickrSize *size = Add();
        size->Flickr = Flickr;
        // Marked as not loaded until the attributes are read, as Width and Height are by their
        // initialisers.
        size->Label = size->Source = size->Url = NotLoadedMark();
        SetAttr(QStringLiteral("label"), size->Label);
        SetAttr(QStringLiteral("source"), size->Source);
        SetAttr(QStringLiteral("url"), size->Url);
        SetAttr(QStringLiteral("media"), size->Media);
        SetAttr(QStringLiteral("width"), size->Width);
        SetAttr(QStringLiteral("height"), size->Height);
    }
}
