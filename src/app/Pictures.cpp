#include "app/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quillon::Pictures {
namespace {

// Installed programs find their pictures in share/quillon beside bin/; a
// program run from its build tree finds them in the source tree.
QPixmap load(const QString& fileName)
{
    const QString besideProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillon/") + fileName;
    const QStringList places = {besideProgram, QStringLiteral(QUILLON_RESOURCE_DIR "/") + fileName,
                                QStringLiteral(QUILLON_SOURCE_RESOURCE_DIR "/") + fileName};
    for (const QString& place : places) {
        if (QFileInfo::exists(place))
            return QPixmap(place);
    }
    return {};
}

} // namespace

const QPixmap& Quillon32()
{
    static const QPixmap picture = load(QStringLiteral("Quillon-32.png"));
    return picture;
}

const QPixmap& Quillon128()
{
    static const QPixmap picture = load(QStringLiteral("Quillon-128.png"));
    return picture;
}

const QPixmap& zovlogo()
{
    static const QPixmap picture = load(QStringLiteral("zovlogo.png"));
    return picture;
}

} // namespace quillon::Pictures
