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

// A new file only: O_EXCL neither follows a link nor opens a pipe or anything else at the name.
int createExclusive(const QByteArray &path)
{
    int fd;
    do {
        fd = ::open(path.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// What stands at a name that is taken, for the line that says why the next one was used.
QString whatStands(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("gone again");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("a file");
    return QStringLiteral("a device or socket");
}

// Enough for every start in one second; a folder that takes more is filled on purpose.
constexpr int MaxSuffix = 999;

} // namespace

LogFileAccess::NewFiles LogFileAccess::createNew(const QList<QFile *> &files, const QString &stem,
                                                 const QStringList &endings, Suffixes suffixes)
{
    Q_ASSERT(files.size() == endings.size());
    NewFiles result;
    QString firstTaken;
    for (QFile *file : files)
        if (file->isOpen())
            file->close();
    const int lastSuffix = suffixes == Suffixes::None ? 0 : MaxSuffix;
    for (int suffix = 0; suffix <= lastSuffix; ++suffix) {
        const QString named = stem + (suffix ? QStringLiteral("-%1").arg(suffix) : QString());
        QStringList paths;
        QString taken;
        QString failure;
        for (int i = 0; i < files.size(); ++i) {
            const QString path = named + endings.at(i);
            const int fd = createExclusive(QFile::encodeName(path));
            if (fd < 0) {
                const int error = errno;
                if (error == EEXIST)
                    taken = path;
                else
                    failure = path + QStringLiteral(": ") + whyNot(error);
                break;
            }
            // Made just now, so a regular file: writes never wait; the flag was only for the open.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            if (!files.at(i)->open(fd, QIODevice::WriteOnly | QIODevice::Append,
                                   QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                ::unlink(QFile::encodeName(path).constData());
                failure = path + QStringLiteral(": ") + files.at(i)->errorString();
                break;
            }
            paths << path;
        }
        if (paths.size() == files.size()) {
            result.paths = paths;
            if (suffix == 2)
                firstTaken += QStringLiteral(", and so is the name after it");
            else if (suffix > 2)
                firstTaken += QStringLiteral(", and so are the %1 names after it").arg(suffix - 1);
            result.notFirst = firstTaken;
            return result;
        }
        // The names made under this suffix go again, unless something else took their place since.
        for (int i = 0; i < paths.size(); ++i) {
            if (!goneFromItsPath(*files.at(i), paths.at(i)))
                ::unlink(QFile::encodeName(paths.at(i)).constData());
            files.at(i)->close();
        }
        if (!failure.isEmpty()) {
            result.failure = failure;
            return result;
        }
        if (suffix == 0)
            firstTaken = QStringLiteral("%1 is taken (%2)").arg(taken, whatStands(taken));
    }
    result.failure = suffixes == Suffixes::None ? firstTaken
                                                : QStringLiteral("%1 and the next %2 names are taken")
                                                      .arg(stem + endings.value(0))
                                                      .arg(MaxSuffix);
    return result;
}

LogFileAccess::NewFiles LogFileAccess::createNew(QFile &file, const QString &path, Suffixes suffixes)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int at = dot > slash + 1 ? dot : path.size();
    return createNew({&file}, path.left(at), {path.mid(at)}, suffixes);
}

QString LogFileAccess::openForAppend(QFile &file, const QString &path, bool makeFolder)
{
    if (file.isOpen())
        file.close();
    const QByteArray name = QFile::encodeName(path);
    int fd = openNoFollow(name);
    // A folder missing, or something else where it should be (ENOTDIR): made, else said what is
    // in the way rather than "No such file or directory".
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR) && makeFolder) {
        const QString why = LogFileAccess::makeFolder(QFileInfo(path).path());
        if (!why.isEmpty())
            return why;
        fd = openNoFollow(name);
    }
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

QString LogFileAccess::makeFolder(const QString &dir)
{
    if (QDir().mkpath(dir))
        return QString();
    // mkpath does not say why: the first part of the path that is no folder or cannot be made
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(dir));
    QString prefix;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(prefix);
        struct stat st;
        if (::stat(name.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            return QStringLiteral("%1 is %2, not a folder").arg(prefix, whatStands(prefix));
        }
        const int error = errno;
        // A link to nothing: mkdir then says EEXIST and the folder is still not there.
        struct stat link;
        if (error == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("%1 is a symbolic link to %2 that does not exist")
                .arg(prefix, QFile::symLinkTarget(prefix));
        if (error != ENOENT)
            return prefix + QStringLiteral(": ") + qt_error_string(error);
        if (::mkdir(name.constData(), 0777) != 0 && errno != EEXIST)
            return prefix + QStringLiteral(": ") + qt_error_string(errno);
    }
    return QStringLiteral("%1 could not be made").arg(path);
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

bool LogFileAccess::appendAll(int fd, const QByteArray &bytes, qint64 *start, qint64 *written)
{
    qint64 done = 0;
    if (written)
        *written = 0;
    *start = ::lseek(fd, 0, SEEK_END);
    if (*start < 0)
        return false;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            break;
        done += n;
        if (written)
            *written = done;
    }
    return done == bytes.size();
}

void LogFileAccess::takeBack(int fd, qint64 start)
{
    const int saved = errno;
    if (start >= 0 && ::ftruncate(fd, off_t(start)) == 0)
        ::lseek(fd, off_t(start), SEEK_SET);
    errno = saved;
}

QString LogFileAccess::appendWhole(QFile &file, const QByteArray &bytes)
{
    const int fd = file.handle();
    if (fd < 0)
        return QStringLiteral("the file is not open");
    qint64 start = -1;
    if (appendAll(fd, bytes, &start))
        return QString();
    const int error = errno;
    takeBack(fd, start);
    return qt_error_string(error);
}
