#pragma once

#include <QString>
#include <QThread>

class TFrame_Flickr;
struct TFlickrUserInfo;

// Checks an account's stored token and fetches its details off the
// user-interface thread. Everything it needs is given before it starts;
// ReturnValue is 1 on success, 0 on failure. Its finished() signal reaches
// the area on the user-interface thread.
class TFlickrLoginThread : public QThread
{
    Q_OBJECT

public:
    explicit TFlickrLoginThread(QObject *parent = nullptr);

    TFlickrUserInfo *User = nullptr;
    TFrame_Flickr *Frame = nullptr;
    bool ReauthorizeOnFailure = false;
    int ReturnValue = 0;
    // After a failure: what the user should hear, empty when the network
    // failed (the next action tells that) or nothing was to be checked.
    QString Failure;

protected:
    void run() override;
};
