/*
 * Hands out one shared icon, built on the first call.
 */
#include "platform/toolkit/ProgramIcon.h"

const QIcon& programIcon() {
    static const QIcon icon(QStringLiteral(":/vornell/icon.png"));
    return icon;
}
