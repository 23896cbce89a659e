/*
 * Asks Flickr about one stored token on a worker thread; run() leaves its outcome in ReturnValue
 * and Failure, which the owner reads after finished().
 */
#include "flickrloginthread.h"

#include "account/frm_flickr.h"
#include "flickr/dflickr.h"
#include "flickr/flickruserlist.h"
#include "flickr/flickrxml.h"

TFlickrLoginThread::TFlickrLoginThread(QObject *parent)
    : QThread(parent)
{
}

namespace {

QString Withdrawn(const TFlickrUserInfo &user)
{
    return QStringLiteral("Flickr no longer accepts the sign-in of %1: it was withdrawn on Flickr or has expired. "
                          "Sign in to Flickr again.")
        .arg(user.DisplayName);
}

} // namespace

void TFlickrLoginThread::run()
{
    ReturnValue = 0;
    Failure.clear();
    if (!User || !Frame)
        return;
    try {
        if (Frame->Flickr->CheckToken(User->Token, User->Perms, User->TokenSecret)) {
            Frame->FillUserInfo(User);
            ReturnValue = 1;
        } else if (!User->Token.isEmpty()) {
            // An account without a token had nothing to withdraw, so Failure stays empty.
            Failure = Withdrawn(*User);
        }
    } catch (const EFlickrError &error) {
        // A refused sign-in reads the same whether it arrives as false or as an exception.
        Failure = RefusesSignIn(error) ? Withdrawn(*User) : error.Message;
    } catch (...) {
        // A dead network: signed out for now, the account stays as it is.
    }
}
