#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A temporary working directory for one test function, optionally with the sample resources/
// tree of the source folder copied in.
class ModelTestFixture
{
public:
    ModelTestFixture() : oldCwd(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~ModelTestFixture() { QDir::setCurrent(oldCwd); }

    bool copySample()
    {
        const QString src = QStringLiteral(ZELMONT_SOURCE_DIR "/resources/");
        for (const QString &sub : {QStringLiteral("devices"), QStringLiteral("maps")}) {
            QDir().mkpath(QStringLiteral("resources/") + sub);
            const QDir from(src + sub);
            for (const QString &name : from.entryList(QDir::Files))
                if (!QFile::copy(from.filePath(name), QStringLiteral("resources/%1/%2").arg(sub, name)))
                    return false;
        }
        return true;
    }

    static bool writeFile(const QString &path, const QByteArray &contents)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(contents) == contents.size();
    }

    QTemporaryDir dir;
    QString oldCwd;
};
