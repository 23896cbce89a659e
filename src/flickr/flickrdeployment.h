#pragma once

#include <QString>

#include <memory>

#include "flickr/dflickr.h"
#include "flickr/flickruploadjob.h"

// The deployment settings of the Flickr client: the application's API key
// and shared secret, and the service hosts. They live in "deployment.ini"
// (section [Flickr]) in the data folder, else beside the executable; none
// of them is in the source. Hosts that are not set are Flickr's own, and
// the sign-in scheme defaults to OAuth, the one Flickr's service accepts
// ("AuthScheme" = "frob" picks the old scheme for a service that has it).
struct TFlickrDeployment
{
    QString ApiKey;
    QString SharedSecret;
    TFlickrHosts Hosts;
    TFlickrAuthScheme AuthScheme = asOAuth;
    // Calls this program makes in an hour at most ("CallsPerHour"; 0 no pacing).
    int CallsPerHour = TFlickrPacer::DefaultCallsPerHour;
    // Seconds without any byte moving after which a transfer is given up
    // ("StallSeconds").
    int StallSeconds = 40;
    // How photos are sent and confirmed; its store waits come from
    // "LostAnswerWaits" (seconds, comma-separated).
    TFlickrRetryPolicy RetryPolicy;
    QString FileName;    // the file read, empty when there is none
    QString ErrorString; // why the file could not be read

    // Reads the file that FindFile picks from the data folder and the program's folder.
    static TFlickrDeployment Load();
    static TFlickrDeployment Load(const QString &fileName);
    // The data folder's file when it exists, else the one beside the program,
    // else empty.
    static QString FindFile(const QString &dataFolder, const QString &programDir);

    // Whether key and secret look like Flickr's (32 and 16 hexadecimal digits).
    bool HasCredentials() const;
    std::unique_ptr<TFlickr> CreateClient() const;
};
