#pragma once

#include <QString>

// Where the control center finds its resources: everything is relative to the working directory.
class ResourcePaths
{
public:
    static QString root() { return QStringLiteral("resources"); }
    static QString devicesDir() { return QStringLiteral("resources/devices/"); }
    static QString defaultMapFile() { return QStringLiteral("resources/maps/map.xml"); }
    static QString configFile() { return QStringLiteral("resources/telbus_config.xml"); }

    // A name from outside (a device model, a rack name, ...) made safe to use as one file name in
    // a folder of ours: letters, digits, '-', '_' and '.' are kept, anything else becomes '_';
    // names made only of dots become '_'. Never empty.
    static QString safeFileName(const QString &name);
    // safeFileName with its leading dots made '_' too, so the name is neither hidden nor "..".
    static QString visibleFileName(const QString &name);
};
