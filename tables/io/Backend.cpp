/*
 * Carries out the Backend interface on the real file system through POSIX calls, and keeps the
 * process-wide choice of the current backend. Each failure comes back as -errno, and calls
 * interrupted by EINTR are retried. backend() returns whatever a ScopedBackend put in place, or
 * the single PosixBackend when none did. errorText turns those errno values, of either sign, into
 * Portuguese text.
 */
#include "tables/io/Backend.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::io {

Backend::~Backend() = default;

namespace {

// Paths reach the system calls in the local 8-bit file-name encoding QFile uses, and list()
// decodes names back the same way.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

class PosixBackend : public Backend {
public:
    PosixBackend()
    {
        // A file-size limit (ulimit -f) must end in a write error the user can read, not in a
        // silent SIGXFSZ: with the signal ignored the write fails with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    int open(const QString& path, OpenMode mode, unsigned perms) override
    {
        const QByteArray name = native(path);
        // Never through a link, and without waiting on a pipe: whatever is not a regular file is
        // refused once it is open.
        int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        switch (mode) {
        case OpenMode::Read: flags |= O_RDONLY; break;
        case OpenMode::ReadWrite: flags |= O_RDWR; break;
        case OpenMode::Create: flags |= O_RDWR | O_CREAT; break;
        // Replace shares CreateNew's O_EXCL, so after the unlink anything that appears under the
        // name, a planted link included, fails the open with -EEXIST instead of being written
        // through.
        case OpenMode::Replace:
        case OpenMode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
        }
        if (mode == OpenMode::Replace && ::unlink(name.constData()) != 0 && errno != ENOENT)
            return -errno;
        int fd;
        // Only EINTR is retried; a link in the last part of the path fails here with -ELOOP.
        do
            fd = ::open(name.constData(), flags, mode_t(perms & 07777));
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return -errno;
        struct stat st {};
        // When fstat itself fails, st stays zeroed and the check reports -ESPIPE; a folder opened
        // read-only reports -EISDIR.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int err = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
            ::close(fd);
            return -err;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    void close(int handle) override { ::close(handle); }
    qint64 pread(int handle, char* buf, qint64 len, qint64 offset) override
    {
        // A short count is returned as it is, and File's readSome and writeThrough loop for the
        // rest.
        for (;;) {
            const ssize_t n = ::pread(handle, buf, size_t(len), off_t(offset));
            if (n >= 0)
                return n;
            if (errno != EINTR)
                return -errno;
        }
    }
    qint64 pwrite(int handle, const char* buf, qint64 len, qint64 offset) override
    {
        for (;;) {
            const ssize_t n = ::pwrite(handle, buf, size_t(len), off_t(offset));
            if (n >= 0)
                return n;
            if (errno != EINTR)
                return -errno;
        }
    }
    qint64 size(int handle) override
    {
        struct stat st {};
        if (::fstat(handle, &st) != 0)
            return -errno;
        return st.st_size;
    }
    int truncate(int handle, qint64 size) override
    {
        for (;;) {
            if (::ftruncate(handle, off_t(size)) == 0)
                return 0;
            if (errno != EINTR)
                return -errno;
        }
    }
    int sync(int handle) override { return ::fdatasync(handle) == 0 ? 0 : -errno; }
    int chmod(int handle, unsigned mode) override { return ::fchmod(handle, mode_t(mode)) == 0 ? 0 : -errno; }
    int setModified(int handle, qint64 mtimeNs) override
    {
        // Only the modification time changes, and UTIME_OMIT leaves the access time alone. For
        // example, 1500000000250 ns splits into 1500 s and 250 ns.
        struct timespec times[2] {};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(mtimeNs / 1000000000);
        times[1].tv_nsec = long(mtimeNs % 1000000000);
        return ::futimens(handle, times) == 0 ? 0 : -errno;
    }
    int lock(int handle, bool exclusive) override
    {
        for (;;) {
            // LOCK_NB keeps the call from waiting, so a conflicting lock on another open file
            // description fails at once with -EWOULDBLOCK.
            if (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
                return 0;
            if (errno != EINTR)
                return -errno;
        }
    }
    void unlock(int handle) override { ::flock(handle, LOCK_UN); }
    bool lockedElsewhere(const QString& path) override
    {
        // Any failure to open the file, or a file that is not regular, reads as not locked.
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        bool live = false;
        struct flock fl {};
        // The probe asks whether a whole-file write lock could be set: l_start and l_len are zero,
        // which covers the whole file. F_OFD_GETLK also sees locks of other open file descriptions
        // where the platform has it.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
#ifdef F_OFD_GETLK
        if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            live = true;
#else
        if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            live = true;
#endif
        // flock locks are separate from fcntl record locks, so a shared flock is also tried
        // without waiting. EWOULDBLOCK means another holder has an exclusive one, and a lock taken
        // here is dropped by the close.
        if (!live && ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            live = true;
        ::close(fd);
        return live;
    }
    FileStat stat(const QString& path) override
    {
        FileStat s;
        struct stat st {};
        const QByteArray name = native(path);
        // lstat reports the link itself. A failed lstat returns the default FileStat, with exists
        // false.
        if (::lstat(name.constData(), &st) != 0)
            return s;
        s.exists = true;
        s.isLink = S_ISLNK(st.st_mode);
        s.isRegular = S_ISREG(st.st_mode);
        struct stat target {};
        // Only for a link is the target looked up, and a dangling link gives isDir false.
        s.isDir = s.isLink ? ::stat(name.constData(), &target) == 0 && S_ISDIR(target.st_mode) : S_ISDIR(st.st_mode);
        s.device = quint64(st.st_dev);
        s.owner = unsigned(st.st_uid);
        s.size = st.st_size;
        // Seconds and nanoseconds join into one count: 12 s and 345 ns give 12000000345.
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.inode = st.st_ino;
        s.mode = st.st_mode & 07777;
        return s;
    }
    bool canWrite(const QString& path) override { return ::access(native(path).constData(), W_OK) == 0; }
    int rename(const QString& from, const QString& to) override
    {
        return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : -errno;
    }
    int remove(const QString& path) override { return ::unlink(native(path).constData()) == 0 ? 0 : -errno; }
    int syncFolder(const QString& folder) override
    {
        const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return 0;  // some file systems do not open folders; what was renamed stays renamed
        // EINVAL, from file systems that cannot sync a folder, also counts as success.
        const int rc = ::fsync(fd) == 0 || errno == EINVAL ? 0 : -errno;
        ::close(fd);
        return rc;
    }
    int makeFolders(const QString& folder) override
    {
        // cleanPath drops doubled slashes, dot parts and a trailing slash, so the split below
        // works on real components.
        const QString clean = QDir::cleanPath(folder);
        struct stat st {};
        if (::stat(native(clean).constData(), &st) == 0)
            return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
        // Parents are made first. For a/b/c with nothing present, the calls recurse to a, and
        // mkdir runs for a, then a/b, then a/b/c. For /x the slash sits at 0, so no parent call is
        // made.
        const int slash = clean.lastIndexOf(QLatin1Char('/'));
        if (slash > 0)
            if (const int rc = makeFolders(clean.left(slash)); rc < 0)
                return rc;
        // EEXIST is accepted, since the folder may have appeared between the stat and this mkdir.
        if (::mkdir(native(clean).constData(), 0700) != 0 && errno != EEXIST)
            return -errno;
        return 0;
    }
    QStringList list(const QString& folder) override
    {
        QStringList names;
        // An empty name lists the working folder. A folder that cannot be opened yields an empty
        // list, the same as an empty folder.
        DIR* dir = ::opendir(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
        if (!dir)
            return names;
        while (dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            names << QFile::decodeName(e->d_name);
        }
        ::closedir(dir);
        return names;
    }
};

Backend* current = nullptr;

}  // namespace

Backend& posixBackend()
{
    // Built on first use, so SIGXFSZ is ignored from the first call on and the instance lives to
    // program exit.
    static PosixBackend posix;
    return posix;
}

Backend& backend()
{
    return current ? *current : posixBackend();
}

// The constructor saves the pointer it replaces and the destructor restores it, so scopes must end
// in the reverse order of their creation.
ScopedBackend::ScopedBackend(Backend& replacement) : previous_(current)
{
    current = &replacement;
}

ScopedBackend::~ScopedBackend()
{
    current = previous_;
}

unsigned currentUser()
{
    return unsigned(::geteuid());
}

QString errorText(int err)
{
    // Accepts both -errno, as the backends return it, and a plain errno.
    if (err < 0)
        err = -err;
    switch (err) {
    case ENOSPC: return QStringLiteral("sem espaço em disco");
    case EDQUOT: return QStringLiteral("cota de disco esgotada");
    case EFBIG: return QStringLiteral("o arquivo passou do tamanho máximo permitido");
    case EIO: return QStringLiteral("erro de entrada e saída no disco");
    case EACCES:
    case EPERM: return QStringLiteral("permissão negada");
    case EROFS: return QStringLiteral("disco somente para leitura");
    case ENOENT: return QStringLiteral("arquivo não encontrado");
    case EISDIR: return QStringLiteral("é uma pasta, não um arquivo");
    case EWOULDBLOCK: return QStringLiteral("em uso por outro programa");
    case ELOOP: return QStringLiteral("é um link simbólico, que o Quillora não segue por segurança");
    case ESPIPE: return QStringLiteral("não é um arquivo comum");
    case EEXIST: return QStringLiteral("o arquivo já existe");
    case ENOTDIR: return QStringLiteral("parte do caminho não é uma pasta");
    case ENAMETOOLONG: return QStringLiteral("o nome do arquivo é longo demais");
    case EMFILE:
    case ENFILE: return QStringLiteral("arquivos abertos demais");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("o arquivo está ocupado");
    case ENOTEMPTY: return QStringLiteral("a pasta não está vazia");
    case EXDEV: return QStringLiteral("os arquivos estão em discos diferentes");
    case ENXIO:
    case ENODEV: return QStringLiteral("o dispositivo não existe");
    case EINVAL: return QStringLiteral("argumento inválido");
    case ENOMEM: return QStringLiteral("memória insuficiente");
    case ESTALE: return QStringLiteral("o arquivo não existe mais no servidor");
    case ETIMEDOUT: return QStringLiteral("o tempo de espera se esgotou");
    default: return QStringLiteral("erro %1 do sistema").arg(err);
    }
}

}  // namespace quillora::io
