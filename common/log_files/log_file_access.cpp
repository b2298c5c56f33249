#include "log_file_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openNoFollow(const QByteArray &path)
{
    int fd;
    do {
        fd = ::open(path.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QString whyNot(int error)
{
    // A link at the path: O_NOFOLLOW says ELOOP, which reads as a loop of links.
    if (error == ELOOP)
        return QStringLiteral("a symbolic link stands at the path");
    // A pipe with no reader.
    if (error == ENXIO)
        return QStringLiteral("a named pipe or device stands at the path");
    return qt_error_string(error);
}

} // namespace

QString LogFileAccess::openForAppend(QFile &file, const QString &path, bool makeFolder)
{
    if (file.isOpen())
        file.close();
    const QByteArray name = QFile::encodeName(path);
    int fd = openNoFollow(name);
    if (fd < 0 && errno == ENOENT && makeFolder && QDir().mkpath(QFileInfo(path).path()))
        fd = openNoFollow(name);
    if (fd < 0)
        return whyNot(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return qt_error_string(error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISFIFO(st.st_mode) ? QStringLiteral("a named pipe stands at the path")
                                    : QStringLiteral("what stands at the path is no regular file");
    }
    // Writes to a regular file never wait anyway; the flag was only for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return QString();
}

bool LogFileAccess::goneFromItsPath(const QFile &file, const QString &path)
{
    struct stat open;
    if (file.handle() < 0 || ::fstat(file.handle(), &open) != 0)
        return false;
    if (open.st_nlink == 0)
        return true;
    struct stat named;
    // lstat: a link put at the path is another file there, whatever it points to.
    if (::lstat(QFile::encodeName(path).constData(), &named) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
}
