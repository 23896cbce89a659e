#pragma once

// Who may see an upload and how Flickr files it, in the codes of the
// account preferences: ContentType 1 photo, 2 screenshot, 3 other;
// SafetyLevel 1 safe, 2 moderate, 3 restricted; Privacy 1 anyone,
// 2 friends, 3 family, 4 friends and family, 5 only you; Hidden 1 no, 2 yes.
// 0 means not known.
struct TFlickrUploadOptions
{
    bool Loaded = false;
    int ContentType = 0;
    int SafetyLevel = 0;
    int Privacy = 0;
    int Hidden = 0;
};
