/*
 * Reads the account's upload defaults, one Flickr method per value. The getters pass their method
 * name and member to Fetch, which requests the answer and has it parsed into the members, where
 * one Parse serves all four methods.
 */
#include "flickrprefs.h"

#include "flickr/dflickr.h"

// The reference matters: member is read after parsing, so the new value is returned.
int TFlickrPrefs::Fetch(const QString &method, const int &member)
{
    const QString answer = Flickr->DoRequest(method, {}, alRead);
    GenerateFromXML(answer, Flickr->LastError);
    return member;
}

int TFlickrPrefs::GetContentType()
{
    return Fetch(QStringLiteral("flickr.prefs.getContentType"), ContentType);
}

int TFlickrPrefs::GetSafetyLevel()
{
    return Fetch(QStringLiteral("flickr.prefs.getSafetyLevel"), SafetyLevel);
}

int TFlickrPrefs::GetPrivacy()
{
    return Fetch(QStringLiteral("flickr.prefs.getPrivacy"), Privacy);
}

int TFlickrPrefs::GetHidden()
{
    return Fetch(QStringLiteral("flickr.prefs.getHidden"), Hidden);
}

void TFlickrPrefs::Parse()
{
    while (NextPart()) {
        if (AtTagWithAttributes(QStringLiteral("person"))) {
            SetAttr(QStringLiteral("content_type"), ContentType);
            SetAttr(QStringLiteral("safety_level"), SafetyLevel);
            SetAttr(QStringLiteral("privacy"), Privacy);
            SetAttr(QStringLiteral("hidden"), Hidden);
        }
    }
}
