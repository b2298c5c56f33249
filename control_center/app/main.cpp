#include "control_center_app.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char **argv)
{
    QCoreApplication::addLibraryPath(QStringLiteral("."));
    // The style the operators know where there is one; Qt's default elsewhere.
    if (QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive))
        QApplication::setStyle(QStringLiteral("windowsvista"));
    QApplication app(argc, argv);
    ControlCenterApp controlCenter;
    if (!controlCenter.start(app.arguments()))
        return controlCenter.exitCode();
    return app.exec();
}
