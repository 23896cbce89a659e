#pragma once

#include <QList>
#include <QString>

struct TFlickrParam
{
    QString Name;
    QString Value;
};
// Parameters keep the order in which the caller lists them.
using TFlickrParamArray = QList<TFlickrParam>;
