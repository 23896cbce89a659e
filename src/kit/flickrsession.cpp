/*
 * Defines the shared Flickr flags, plain globals that start out false.
 */
#include "flickrsession.h"

bool FlickrLoggedIn = false;
bool FlickrBusy = false;
