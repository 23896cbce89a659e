// Sends one photo to the Flickr simulator the way the application does
// (SendWithRetries over the Flickr client), for bench/upload to measure.
// Usage: bench-upload BASE-URL API-KEY SHARED-SECRET TOKEN FILE
// Prints the new photo's id and the seconds the upload took.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include "flickr/dflickr.h"
#include "flickr/flickrphoto.h"
#include "flickr/flickruploadjob.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 6) {
        err << "usage: bench-upload BASE-URL API-KEY SHARED-SECRET TOKEN FILE\n";
        return 2;
    }
    const QString base = args[1];
    TFlickr flickr(args[2], args[3], TFlickrHosts{base, base, base, base, base}, asFrob);
    if (!flickr.CheckToken(args[4], QStringLiteral("write"))) {
        err << "the token was refused\n";
        return 1;
    }
    TFlickrUploadJob job;
    job.FileName = args[5];
    job.Title = QFileInfo(job.FileName).completeBaseName();
    QElapsedTimer clock;
    clock.start();
    const TFlickrSendResult result = SendWithRetries(flickr, job, TFlickrRetryPolicy());
    if (!result.Photo) {
        err << "upload failed: " << result.Error << '\n';
        return 1;
    }
    QTextStream(stdout) << result.Photo->Id() << ' ' << QString::number(clock.elapsed() / 1000.0, 'f', 2) << '\n';
    return 0;
}
