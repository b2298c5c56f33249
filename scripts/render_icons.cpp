// Renders the drawn icon sources (*.svg) of a folder into the picture files the programs load:
// "zelmont_*.svg" become window icons (.ico), every other one a .png of the drawing's own size.
// Run by render-icons.sh when a drawing changes; the rendered files are committed, so a build
// needs neither this tool nor an SVG renderer.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: render_icons FOLDER\n";
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    int failures = 0;
    for (const QString &name : folder.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QSvgRenderer svg(folder.filePath(name));
        if (!svg.isValid()) {
            err << "cannot read " << name << "\n";
            ++failures;
            continue;
        }
        const bool windowIcon = name.startsWith(QLatin1String("zelmont_"));
        QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString base = QFileInfo(name).completeBaseName();
        const QString out =
            folder.filePath(base + (windowIcon ? QStringLiteral(".ico") : QStringLiteral(".png")));
        if (!image.save(out)) {
            err << "cannot render " << name << " to " << out << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
