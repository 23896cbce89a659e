#include "appresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the resource's initialiser; that declaration must
// sit in the global namespace.
static void RegisterResources()
{
    Q_INIT_RESOURCE(app);
}

void InitAppResources()
{
    static const bool registered = [] {
        RegisterResources();
        return true;
    }();
    Q_UNUSED(registered);
}
