#pragma once

#include "params/ui/DownloadCNS.h"

class QWidget;

// "Upload CNS File to Computer": asks where to save, reads the drive into a CNS file under
// "Task Progress" ("Upload to Computer", "Cancel Upload") and writes the file only when the
// upload completed, so a failed or cancelled upload leaves an existing file as it was.
void UploadCNSFileToComputer(const CnsWindowContext& context, QWidget* parent);
