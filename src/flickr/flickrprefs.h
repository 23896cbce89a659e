#pragma once

#include "flickr/flickrxml.h"

class TFlickr;

// The account's upload defaults, in Flickr's codes. Every read asks Flickr.
class TFlickrPrefs : public TFlickrXml
{
public:
    explicit TFlickrPrefs(TFlickr *flickr)
        : Flickr(flickr)
    {
    }

    int GetContentType();
    int GetSafetyLevel();
    int GetPrivacy();
    int GetHidden();

protected:
    void Parse() override;

private:
    int Fetch(const QString &method, const int &member);

    TFlickr *Flickr;
    int ContentType = 0;
    int Hidden = 0;
    int Privacy = 0;
    int SafetyLevel = 0;
};
