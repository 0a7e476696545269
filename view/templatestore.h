#pragma once
// Template files of a camera and pass ("./cammer<c+1><p+1>/template<k>.bmp") as the ROI page
// manages them.
#include <QString>
#include <QStringList>

// The slot a new template takes when every slot of the pass is in use: the oldest template file
// of `folder` other than template 0 by modification time. Names whose slot is not a number are
// skipped; a slot at or beyond `slotCount` has its file deleted and gives the last slot, as does a
// folder without a usable file. Template 0 is never chosen (unless there is only one slot).
int oldestTemplateSlot(const QString& folder, int slotCount);

// Deletes every "template*" file of the folder (template 0 included); the paths of those that
// could not be deleted.
QStringList deleteTemplateFiles(const QString& folder);
