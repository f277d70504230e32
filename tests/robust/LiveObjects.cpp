/*
 * Keeps a set of the addresses of live QObjects. During static initialisation install() puts
 * added() and removed() into QtCore's hook table, and from then on they update the set under one
 * mutex, then pass the object on to whatever callback held the slot before. count() and census()
 * read the same set under that mutex.
 */
#include "LiveObjects.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <mutex>
#include <unordered_set>

// QtCore's hook table (a private interface, stable since Qt 5.4): slot 1 holds the table's
// size, slots 3 and 4 the callbacks run by every QObject constructor and destructor.
extern quintptr Q_CORE_EXPORT qtHookData[];

namespace liveobjects {
namespace {

constexpr int kHookDataSize = 1;
constexpr int kAddQObject = 3;
constexpr int kRemoveQObject = 4;
using Callback = void (*)(QObject*);

struct Registry {
    std::mutex mutex;
    std::unordered_set<QObject*> live;
    Callback previousAdd = nullptr;
    Callback previousRemove = nullptr;
};

// Never destroyed: objects still die during static destruction and must find it.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

void added(QObject* o) {
    Registry& r = registry();
    {
        const std::lock_guard guard(r.mutex);
        r.live.insert(o);
    }
    // Called after the lock is released: the mutex is not recursive, so a chained callback that
    // made a QObject would otherwise deadlock here.
    if (r.previousAdd) r.previousAdd(o);
}

void removed(QObject* o) {
    Registry& r = registry();
    {
        const std::lock_guard guard(r.mutex);
        // Erasing an address that is not in the set does nothing, as for an object built before
        // install() ran.
        r.live.erase(o);
    }
    if (r.previousRemove) r.previousRemove(o);
}

bool install() {
    Registry& r = registry();
    // Slot 4 exists only if the table has at least 5 slots; with a size of 4 nothing is changed.
    if (qtHookData[kHookDataSize] <= quintptr(kRemoveQObject)) return false;
    r.previousAdd = reinterpret_cast<Callback>(qtHookData[kAddQObject]);
    r.previousRemove = reinterpret_cast<Callback>(qtHookData[kRemoveQObject]);
    qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&added);
    qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&removed);
    return true;
}

const bool kInstalled = install();

}  // namespace

bool available() {
    return kInstalled;
}

qsizetype count() {
    Registry& r = registry();
    const std::lock_guard guard(r.mutex);
    return qsizetype(r.live.size());
}

QStringList census(int top) {
    QHash<QString, int> byClass;
    {
        Registry& r = registry();
        const std::lock_guard guard(r.mutex);
        // A class without Q_OBJECT is counted under its nearest base that has it.
        for (QObject* o : r.live) ++byClass[QString::fromLatin1(o->metaObject()->className())];
    }
    QList<std::pair<int, QString>> sorted;
    for (auto it = byClass.cbegin(); it != byClass.cend(); ++it)
        sorted.append({it.value(), it.key()});
    // Highest count first, ties by name, as the hash has no fixed order: QTimer 2, QAction 2,
    // QWidget 5 with top 2 gives "QWidget x5", "QAction x2".
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QStringList out;
    for (qsizetype i = 0; i < sorted.size() && i < top; ++i)
        out << QStringLiteral("%1 x%2").arg(sorted[i].second).arg(sorted[i].first);
    return out;
}

}  // namespace liveobjects
