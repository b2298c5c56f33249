#pragma once

// The sample resources/ tree of the source folder copied into a temporary working directory, with
// the data model and the satellite map loaded from it, as the control center and the satellite
// simulator load them.

#include "telbus_data_model.h"
#include "tree_model.h"

#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QTemporaryDir>

#include <functional>

class SampleResources
{
public:
    // `edit` may change the copied files before they are loaded.
    explicit SampleResources(const std::function<void()> &edit = {}) : oldCwd(QDir::currentPath())
    {
        QDir::setCurrent(dir.path());
        copied = copyTree(QStringLiteral(ZELMONT_SOURCE_DIR "/resources"),
                          dir.filePath(QStringLiteral("resources")));
        if (edit)
            edit();
        data.reset(new TelbusDataModel);
        data->loadAllDevices();
        tree.reset(new TreeModel(data.data(), {QStringLiteral("resources/maps/map.xml")}));
    }
    ~SampleResources()
    {
        tree.reset();
        data.reset();
        QDir::setCurrent(oldCwd);
    }
    SampleResources(const SampleResources &) = delete;
    SampleResources &operator=(const SampleResources &) = delete;

    static bool copyTree(const QString &from, const QString &to)
    {
        QDir src(from);
        if (!QDir().mkpath(to))
            return false;
        for (const QFileInfo &e : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = to + QLatin1Char('/') + e.fileName();
            if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target))
                return false;
        }
        return true;
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    static bool replaceIn(const QString &path, const QByteArray &from, const QByteArray &to)
    {
        QByteArray text = read(path);
        if (!text.contains(from))
            return false;
        text.replace(from, to);
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString oldCwd;
    bool copied = false;
    QScopedPointer<TelbusDataModel> data;
    QScopedPointer<TreeModel> tree;
};
