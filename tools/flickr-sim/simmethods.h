#pragma once

#include <QHash>
#include <QString>

#include <functional>

#include "simform.h"

class SimState;
struct SimPhoto;
struct SimUser;

// One call after the key, signature and token checks: its parameters, the
// account of its token (null when unsigned or without token) and the address
// the client reached us under, used in the addresses of answers.
struct SimCall
{
    SimForm form;
    SimUser *caller = nullptr;
    QString perms;
    QString baseUrl;
    QString httpMethod;
    QString url;        // the address without query, as OAuth signs it
    QString baseString; // the OAuth base string computed, for the log
};

// The outcome of a method: the inner XML of a successful answer, or a
// Flickr error code with its message.
struct SimResult
{
    bool ok = true;
    QString inner;
    int code = 0;
    QString message;
    QString oauthProblem; // set: HTTP 401 "oauth_problem=…" instead of an XML answer

    static SimResult success(const QString &inner) { return {true, inner, 0, {}, {}}; }
    static SimResult failure(int code, const QString &message) { return {false, {}, code, message, {}}; }
    static SimResult oauthRefusal(const QString &problem) { return {false, {}, 0, {}, problem}; }
};

// What a REST method asks of a call before it runs.
struct SimMethodRule
{
    bool known = false;
    bool needsSignature = false;
    int permsRank = 0; // 0 none, 1 read, 2 write, 3 delete
};

// The REST methods, upload and replace, run against the state.
class SimMethods
{
public:
    explicit SimMethods(SimState &state) : m_state(state) {}

    static SimMethodRule rule(const QString &method);
    SimResult run(const QString &method, SimCall &call);
    // ticketFails: an async upload's processing fails (a fault).
    SimResult upload(SimCall &call, bool ticketFails = false);
    SimResult replace(SimCall &call, bool ticketFails = false);

    // Helpers shared with the web pages.
    static QString photoPageUrl(const QString &baseUrl, const SimUser &owner, const QString &photoId);
    static QString profileUrl(const QString &baseUrl, const SimUser &user);
    static QString photosUrl(const QString &baseUrl, const SimUser &user);
    static QString cleanTag(const QString &raw);
    static QStringList splitTags(const QString &text);

private:
    struct Entry
    {
        bool needsSignature;
        int permsRank;
        std::function<SimResult(SimMethods &, const SimCall &)> handler;
    };
    static const QHash<QString, Entry> &table();

    SimResult echo(const SimCall &call);
    SimResult getFrob(const SimCall &call);
    SimResult getToken(const SimCall &call);
    SimResult checkToken(const SimCall &call);
    SimResult oauthCheckToken(const SimCall &call);
    SimResult testLogin(const SimCall &call);
    SimResult peopleGetInfo(const SimCall &call);
    SimResult peopleGetUploadStatus(const SimCall &call);
    SimResult photosGetInfo(const SimCall &call);
    SimResult photosGetNotInSet(const SimCall &call);
    SimResult photosGetSizes(const SimCall &call);
    SimResult photosSetMeta(const SimCall &call);
    SimResult photosSetTags(const SimCall &call);
    SimResult photosetsAddPhoto(const SimCall &call);
    SimResult photosetsCreate(const SimCall &call);
    SimResult photosetsGetInfo(const SimCall &call);
    SimResult photosetsGetPhotos(const SimCall &call);
    SimResult photosetsGetList(const SimCall &call);
    SimResult urlsGetUserProfile(const SimCall &call);
    SimResult prefsGet(const SimCall &call, const QString &attribute);

    QString authBlock(const QString &token, const QString &element = QStringLiteral("auth"));
    SimPhoto *visiblePhoto(const SimCall &call, const QString &id);
    SimPhoto *ownPhoto(const SimCall &call, const QString &id);
    SimUser *userOrCaller(const SimCall &call);
    SimResult storeUpload(SimCall &call, SimPhoto *replaced, bool ticketFails);
    SimResult checkTickets(const SimCall &call);

    SimState &m_state;
};
