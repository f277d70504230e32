#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

// Replacing a file's content so that a crash, a kill or a full disk leaves the old content or the
// new one, never a mix, and two writers never lose each other's changes. Paths are the file
// system's bytes; a link on the last component is followed as the kernel would follow it.
namespace safereplace {

// The largest file a replace takes on: it holds the old and the new content in memory.
constexpr qsizetype kMaxSize = qsizetype{16} * 1024 * 1024;

enum class Result {
    Written,    // the new content is in place
    Unchanged,  // the content already was the new one: the file was left alone
    Declined,   // the edit gave nothing to write: the file was left alone
    Busy,       // another writer kept the file past a short wait: its lock, or changes under it
    Refused,    // the path is not one to write: a link not to follow, not a plain file, nobody
                // may write it, too large, or a new file in a directory we may not write
    Failed,     // the write went wrong (no room, the directory gone): the old content stays
};

// Gives the content to put in place of old (empty when there is no file yet), or nothing to
// leave the file as it is. Called with the file locked; called again with the fresh content
// when the file changed under the write.
using Edit = std::function<std::optional<QByteArray>(QByteArrayView old)>;

// A file that can only be rewritten in place (it cannot be renamed over) takes a shorter content
// in two steps: the content grown to the old size, then the file cut. Padding does the growing:
// text to exactly size bytes that read as text does, so a kill between the steps leaves the new
// content. Without one, or when it gives nothing, text goes in as it is, and such a kill leaves
// the old tail after it.
using Padding = std::function<std::optional<QByteArray>(QByteArrayView text, qsizetype size)>;

// Puts change's answer in place of the file's content. An exception (out of memory, or out of
// change or padding) passes on and leaves the file as it was, and no temporary behind.
Result edit(const QByteArray& path, const Edit& change, const Padding& padding = {});

// Puts content in place of the file's, whatever it was.
Result replace(const QByteArray& path, QByteArrayView content, const Padding& padding = {});

}  // namespace safereplace
