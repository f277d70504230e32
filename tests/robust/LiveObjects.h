#pragma once

#include <QStringList>

// Counts live QObjects exactly, through the object hooks QtCore offers to debugging tools.
// Counting starts before main(), so every object the program makes is seen.
namespace liveobjects {

// False when this QtCore has no object hooks; the count then means nothing.
bool available();
qsizetype count();
// "ClassName xN" for the most common classes among the live objects.
QStringList census(int top);

}  // namespace liveobjects
