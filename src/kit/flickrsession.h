#pragma once

// The state of the Flickr sign-in that every page reads; the account area
// sets it. Kept below the pages so that they need not know the account area.
enum TLoginState { lsLoggedOut, lsLoggedIn, lsLoggingIn };

// True exactly while an account is signed in.
extern bool FlickrLoggedIn;
// Set by a page while it runs a Flickr operation; the login action waits.
extern bool FlickrBusy;
