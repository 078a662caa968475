/*
 * Wraps another backend for tests. Each call that changes the disk first ticks a counter that can
 * kill the process at a chosen count. It then asks strike whether it is the one chosen call of the
 * selected kinds, which fails with the set error; every other call passes straight through.
 */
#include "tables/io/FaultyBackend.h"

#include <csignal>

#include <unistd.h>

namespace quillora::io {

void FaultyBackend::tick()
{
    // A killAt_ of 0 turns this off. With killAt(3), the third write, truncation, sync, rename or
    // removal dies before reaching the disk.
    if (killAt_ > 0 && ++changes_ == killAt_)
        ::kill(::getpid(), SIGKILL);
}

bool FaultyBackend::strike(Kind kind)
{
    // Calls of kinds not selected are not counted, and once the failure has fired nothing more is.
    if (!(kinds_ & kind) || fired_ || failAt_ <= 0)
        return false;
    if (++counted_ != failAt_)
        return false;
    fired_ = true;
    return true;
}

int FaultyBackend::open(const QString& path, OpenMode mode, unsigned perms)
{
    if (mode != OpenMode::Read && strike(Open))
        return -err_;
    return inner_.open(path, mode, perms);
}

qint64 FaultyBackend::pwrite(int handle, const char* buf, qint64 len, qint64 offset)
{
    tick();
    if (strike(Write)) {
        // A disk that fills up mid-write keeps part of it: the torn tail is what recovery meets.
        if (len > 1)
            inner_.pwrite(handle, buf, len / 2, offset);
        return -err_;
    }
    return inner_.pwrite(handle, buf, len, offset);
}

int FaultyBackend::truncate(int handle, qint64 size)
{
    tick();
    // Shrinking never counts as Grow, because strike is only asked when the new size is larger.
    if (size > inner_.size(handle) && strike(Grow))
        return -err_;
    return inner_.truncate(handle, size);
}

int FaultyBackend::sync(int handle)
{
    tick();
    return strike(Sync) ? -err_ : inner_.sync(handle);
}

int FaultyBackend::rename(const QString& from, const QString& to)
{
    tick();
    return strike(Rename) ? -err_ : inner_.rename(from, to);
}

int FaultyBackend::remove(const QString& path)
{
    tick();
    return strike(Rename) ? -err_ : inner_.remove(path);
}

int FaultyBackend::syncFolder(const QString& folder)
{
    tick();
    return strike(Sync) ? -err_ : inner_.syncFolder(folder);
}

}  // namespace quillora::io
