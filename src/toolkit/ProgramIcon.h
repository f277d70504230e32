#pragma once

#include <QIcon>

// The program's 32 x 32 icon, decoded once and shared by every window that shows it.
const QIcon& programIcon();
