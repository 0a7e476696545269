/*
 * Keeps one shared record, built on the first call and never replaced.
 */
#include "widgets/kithost.h"

KitHost& kitHost()
{
    static KitHost host;
    return host;
}
