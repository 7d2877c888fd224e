#include "maintenance/AutoDeletion.h"

#include "platform/FolderItem.h"
#include "platform/Trash.h"

#include <QDateTime>

namespace quillon::AutoDeletion {

void ResetTrashDates()
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const TrashDirectory& trash : AllTrashDirectories()) {
        const FolderItem& info = trash.info;
        for (const FolderItem& record : info.Children())
            (void)record.SetModificationDate(now);
    }
}

} // namespace quillon::AutoDeletion
