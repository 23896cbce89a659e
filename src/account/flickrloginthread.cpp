#include "flickrloginthread.h"

#include "account/frm_flickr.h"
#include "flickr/dflickr.h"
#include "flickr/flickruserlist.h"

TFlickrLoginThread::TFlickrLoginThread(QObject *parent)
    : QThread(parent)
{
}

void TFlickrLoginThread::run()
{
    ReturnValue = 0;
    if (!User || !Frame)
        return;
    try {
        if (Frame->Flickr->CheckToken(User->Token, User->Perms, User->TokenSecret)) {
            Frame->FillUserInfo(User);
            ReturnValue = 1;
        }
    } catch (...) {
        // A rejected token, a weaker one or a dead network: signed out.
        ReturnValue = 0;
    }
}
