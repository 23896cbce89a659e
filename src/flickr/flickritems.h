#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "flickr/flickrxml.h"

class TFlickr;

struct TFlickrTag
{
    TFlickr *Flickr = nullptr;
    QString Id;
    QString Author;
    QString Raw;
    int Count = NotLoadedInt;
};

struct TFlickrSize
{
    TFlickr *Flickr = nullptr;
    QString Label;
    QString Source;
    QString Url;
    // "photo", or "video" for the sizes of a video (which may have no width).
    QString Media;
    int Width = NotLoadedInt;
    int Height = NotLoadedInt;
};

struct TFlickrNote
{
    TFlickr *Flickr = nullptr;
    QString Id;
    QString Author;
    QString AuthorName;
    int X = NotLoadedInt;
    int Y = NotLoadedInt;
    int W = NotLoadedInt;
    int H = NotLoadedInt;
    QString Text;
};

struct TFlickrUrl
{
    TFlickr *Flickr = nullptr;
    QString Type;
    QString Url;
};

// A list that owns its items, in answer order.
template <class T>
class TFlickrItemList
{
public:
    int Count() const { return int(Items.size()); }
    T *GetItem(int index) const { return Items.at(size_t(index)).get(); }
    T *Add()
    {
        Items.push_back(std::make_unique<T>());
        return Items.back().get();
    }

private:
    std::vector<std::unique_ptr<T>> Items;
};

using TFlickrTagList = TFlickrItemList<TFlickrTag>;
using TFlickrNoteList = TFlickrItemList<TFlickrNote>;
using TFlickrUrlList = TFlickrItemList<TFlickrUrl>;

// The sizes of a photo from a getSizes answer.
class TFlickrSizeList : public TFlickrXml, public TFlickrItemList<TFlickrSize>
{
public:
    explicit TFlickrSizeList(TFlickr *flickr)
        : Flickr(flickr)
    {
    }

protected:
    void Parse() override;

private:
    TFlickr *Flickr;
};
