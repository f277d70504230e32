#include "toolkit/ProgramIcon.h"

// The icon lives in a static library, which the linker would otherwise leave out.
static void initResources() {
    Q_INIT_RESOURCE(vornell);
}

const QIcon& programIcon() {
    static const QIcon icon = [] {
        initResources();
        return QIcon(QStringLiteral(":/vornell/icon.png"));
    }();
    return icon;
}
